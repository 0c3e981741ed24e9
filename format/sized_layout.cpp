// The layout rules for new volumes of any size (see sized_layout.h).
#include "format/sized_layout.h"

namespace ferry {

namespace {

// Turns a sector count into a MediumLayout. The three fixed sizes are answered first with ready
// layouts. Other sizes pass the range checks, then get block size and bitmap, trees and desktop
// files in that order, since each step uses the numbers before it. The result is built in a local
// layout and reaches the caller only once layout_is_consistent accepts it.
constexpr std::uint32_t kMaxBlocks = 0xFFFF;
constexpr std::uint32_t kMaxSectorsPerBlock = 128;  // 64 KiB blocks
constexpr std::uint32_t kBlocksPerBitmapSector = kSectorSize * 8;
constexpr std::uint32_t kTreeShare = 128;           // each tree takes 1/128 of the blocks
constexpr std::uint32_t kMinTreeBlocks = 4;
constexpr std::uint32_t kMaxTreeNodes = 2048;       // the header node's map
constexpr std::uint16_t kDefaultClumpBlocks = 4;
constexpr std::uint32_t kSmallVolumeSectors = 4096; // under 2 MiB: the old "Desktop" file
constexpr std::uint32_t kDesktopDbBytes = 4096;
constexpr std::uint32_t kDesktopDfBytes = 65536;

// Rounds up to whole blocks, and gives 1 even for 0 bytes: 65,536 bytes in 1,536-byte blocks take
// 43.
std::uint32_t blocks_for(std::uint32_t bytes, std::uint32_t block_size) {
  std::uint32_t n = (bytes + block_size - 1) / block_size;
  return n == 0 ? 1 : n;
}

}  // namespace

SizeVerdict sized_layout(std::uint64_t sectors, bool device, MediumLayout& out,
                         std::uint32_t device_start) {
  // A device image of this size goes on to the rules, because the diskette layout has no partition
  // map.
  if (sectors == kDisketteSectors && !device) {
    out = kDisketteLayout;
    return SizeVerdict::ok;
  }
  if (sectors == kCartridge44Sectors) {
    out = kCartridge44Layout;
    return SizeVerdict::ok;
  }
  if (sectors == kCartridge88Sectors) {
    out = kCartridge88Layout;
    return SizeVerdict::ok;
  }
  const std::uint32_t start = device ? device_start : 0;
  // Must come before the subtraction below, which would wrap for a medium smaller than its start.
  if (sectors < std::uint64_t{start} + kMinVolumeSectors) return SizeVerdict::too_small;
  if (sectors - start > kMaxVolumeSectors) return SizeVerdict::too_large;
  const std::uint32_t volume = static_cast<std::uint32_t>(sectors - start);

  // Boot blocks 0-1, the master block 2, the bitmap from 3, and the alternate master
  // block and the last sector after the blocks.
  std::uint32_t spb = 1;
  std::uint32_t bitmap = 1;
  std::uint32_t total = 0;
  for (;; ++spb) {
    if (spb > kMaxSectorsPerBlock) return SizeVerdict::too_large;
    // The estimate leaves out the bitmap's own sectors, so it is never below the final count and
    // the bitmap cannot come out short. For 200,000 sectors, 3 sectors per block still give 66,659
    // blocks; 4 give 13 bitmap sectors and 49,995 blocks.
    const std::uint32_t estimate = (volume - 5) / spb;
    bitmap = (estimate + kBlocksPerBitmapSector - 1) / kBlocksPerBitmapSector;
    if (bitmap == 0) bitmap = 1;
    // Keep in step with MediumLayout::total_blocks(), which works the count out again for the
    // master block.
    total = (volume - 2 - 3 - bitmap) / spb;
    if (total <= kMaxBlocks) break;
  }
  const std::uint32_t block_size = spb * static_cast<std::uint32_t>(kSectorSize);

  std::uint32_t tree = total / kTreeShare;
  if (tree < kMinTreeBlocks) tree = kMinTreeBlocks;
  // A node is one sector: 511 blocks of 8 sectors would be 4,088 nodes, so the tree is cut to 256
  // blocks.
  if (tree * spb > kMaxTreeNodes) tree = kMaxTreeNodes / spb;

  MediumLayout m{};
  m.type = kLayoutSized;
  m.medium_sectors = static_cast<std::uint32_t>(sectors);
  m.partitioned = device;
  m.volume_start = start;
  m.block_size = block_size;
  m.bitmap_sectors = static_cast<std::uint16_t>(bitmap);
  m.extents_file = {0, static_cast<std::uint16_t>(tree)};
  m.catalog_file = {static_cast<std::uint16_t>(tree), static_cast<std::uint16_t>(tree)};
  const std::uint16_t desktop_first = static_cast<std::uint16_t>(2 * tree);
  if (volume < kSmallVolumeSectors) {
    // The copy keeps the resource_fork flag, by which build_structure_image picks the resource
    // file image.
    DesktopFileLayout d = kDisketteLayout.desktop[0];
    const std::uint32_t bytes = kDisketteLayout.physical_length(d);
    d.blocks = {desktop_first, static_cast<std::uint16_t>(blocks_for(bytes, block_size))};
    m.desktop[0] = d;
    m.desktop_count = 1;
  } else {
    const std::uint16_t db = static_cast<std::uint16_t>(blocks_for(kDesktopDbBytes, block_size));
    const std::uint16_t df = static_cast<std::uint16_t>(blocks_for(kDesktopDfBytes, block_size));
    // The length covers the whole blocks, as the header node's total node count is derived from
    // it.
    m.desktop[0] = {"Desktop DB", kFirstUserId + 1, false, {desktop_first, db}, db * block_size};
    m.desktop[1] = {"Desktop DF", kFirstUserId, false,
                    {static_cast<std::uint16_t>(desktop_first + db), df}, 0};
    m.desktop_count = 2;
  }
  m.default_clump_blocks = kDefaultClumpBlocks;
  m.tree_clump_blocks = static_cast<std::uint16_t>(tree);
  if (!layout_is_consistent(m)) return SizeVerdict::too_small;
  out = m;
  return SizeVerdict::ok;
}

// Keep in step with kMinVolumeSectors and kMaxVolumeSectors, times 512.
std::string sized_layout_limits() {
  return "from 400K (409,600 bytes) to 4G (4,294,967,296 bytes) of volume, in whole "
         "512-byte sectors";
}

}  // namespace ferry

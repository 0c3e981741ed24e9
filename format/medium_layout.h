// Where every structure of a new volume lies on each of the three media: the one
// description that the structure images, the catalog leaf and the layouts are built from.
#pragma once

#include <cstdint>

#include "volume/hfs_format.h"

namespace ferry {

// Layout types, as the format operation hands them to the volume creation.
inline constexpr int kLayoutDiskette = 0;
inline constexpr int kLayoutCartridge44 = 1;
inline constexpr int kLayoutCartridge88 = 2;

inline constexpr std::uint32_t kDisketteSectors = 2880;
inline constexpr std::uint32_t kCartridge44Sectors = 86700;
inline constexpr std::uint32_t kCartridge88Sectors = 173456;

// A run of allocation blocks, as one extent descriptor holds it.
struct BlockRun {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
  constexpr std::uint32_t end() const { return std::uint32_t{first} + count; }
};

// A desktop file of the new volume: its fork, where the fork lies, its lengths.
struct DesktopFileLayout {
  const char* name = "";
  std::uint32_t file_id = 0;
  bool resource_fork = false;     // "Desktop" keeps everything in its resource fork
  BlockRun blocks;
  std::uint32_t logical_length = 0;
};

// One medium. Sector numbers are absolute on the drive unless named volume-relative.
struct MediumLayout {
  int type = kLayoutDiskette;
  std::uint32_t medium_sectors = 0;
  bool partitioned = false;             // cartridges carry an Apple partition map
  std::uint32_t volume_start = 0;       // the HFS partition's first sector
  std::uint32_t block_size = 0;         // allocation block size in bytes
  std::uint16_t bitmap_sectors = 0;     // from volume sector 3
  BlockRun extents_file;
  BlockRun catalog_file;
  DesktopFileLayout desktop[2];
  int desktop_count = 0;
  // Clump sizes in allocation blocks: the default (the buffer of a copy to the volume)
  // and the growth step of each tree file.
  std::uint16_t default_clump_blocks = 0;
  std::uint16_t tree_clump_blocks = 0;

  // Derived facts.
  constexpr std::uint32_t volume_sectors() const { return medium_sectors - volume_start; }
  constexpr std::uint32_t sectors_per_block() const {
    return block_size / static_cast<std::uint32_t>(kSectorSize);
  }
  constexpr std::uint32_t master_block_sector() const {
    return volume_start + kMasterBlockSector;
  }
  constexpr std::uint16_t bitmap_start() const { return kMasterBlockSector + 1; }  // volume-relative
  // Volume-relative sector of allocation block 0: right after the bitmap.
  constexpr std::uint16_t first_block_sector() const {
    return static_cast<std::uint16_t>(bitmap_start() + bitmap_sectors);
  }
  constexpr std::uint32_t block_sector(std::uint32_t block) const {
    return volume_start + first_block_sector() + block * sectors_per_block();
  }
  // The alternate master block lies in the volume's second-to-last sector; the blocks
  // end before it.
  constexpr std::uint32_t alternate_master_sector() const {
    return volume_start + volume_sectors() - 2;
  }
  constexpr std::uint32_t total_blocks() const {
    return (volume_sectors() - 2 - first_block_sector()) / sectors_per_block();
  }
  // Every structure lies in one run from block 0: the two trees, then the desktop files.
  constexpr std::uint32_t used_blocks() const {
    return desktop[desktop_count - 1].blocks.end();
  }
  constexpr std::uint32_t free_blocks() const { return total_blocks() - used_blocks(); }
  constexpr std::uint32_t tree_nodes(BlockRun file) const {
    return file.count * sectors_per_block();
  }
  constexpr std::uint32_t tree_bytes(BlockRun file) const { return file.count * block_size; }
  constexpr std::uint32_t physical_length(const DesktopFileLayout& f) const {
    return f.blocks.count * block_size;
  }
  // Catalog node IDs in use: 1 to 4 and one per desktop file from 16.
  constexpr std::uint32_t next_catalog_id() const {
    return kFirstUserId + static_cast<std::uint32_t>(desktop_count);
  }
};

// The diskette: no partition map, 512-byte blocks from sector 4. The desktop is the
// old single "Desktop" resource file.
inline constexpr MediumLayout kDisketteLayout = {
    .type = kLayoutDiskette,
    .medium_sectors = kDisketteSectors,
    .partitioned = false,
    .volume_start = 0,
    .block_size = 512,
    .bitmap_sectors = 1,
    .extents_file = {0, 22},
    .catalog_file = {22, 22},
    .desktop = {{"Desktop", kFirstUserId, true, {44, 23}, 321}, {}},
    .desktop_count = 1,
    .default_clump_blocks = 4,
    .tree_clump_blocks = 22,
};

// The 44 MB cartridge: partition map in sectors 1-3, the volume from sector 96 to the
// end, 1024-byte blocks, the desktop database pair.
inline constexpr MediumLayout kCartridge44Layout = {
    .type = kLayoutCartridge44,
    .medium_sectors = kCartridge44Sectors,
    .partitioned = true,
    .volume_start = 96,
    .block_size = 1024,
    .bitmap_sectors = 11,
    .extents_file = {0, 338},
    .catalog_file = {338, 338},
    .desktop = {{"Desktop DB", kFirstUserId + 1, false, {676, 4}, 4096},
                {"Desktop DF", kFirstUserId, false, {680, 64}, 0}},
    .desktop_count = 2,
    .default_clump_blocks = 4,
    .tree_clump_blocks = 338,
};

// The 88 MB cartridge: the volume from sector 100, 1536-byte blocks.
inline constexpr MediumLayout kCartridge88Layout = {
    .type = kLayoutCartridge88,
    .medium_sectors = kCartridge88Sectors,
    .partitioned = true,
    .volume_start = 100,
    .block_size = 1536,
    .bitmap_sectors = 15,
    .extents_file = {0, 452},
    .catalog_file = {452, 452},
    .desktop = {{"Desktop DB", kFirstUserId + 1, false, {904, 4}, 6144},
                {"Desktop DF", kFirstUserId, false, {908, 43}, 0}},
    .desktop_count = 2,
    .default_clump_blocks = 4,
    .tree_clump_blocks = 452,
};

// The layout of a type, or null for a type that has none.
constexpr const MediumLayout* medium_layout(int type) {
  switch (type) {
    case kLayoutDiskette: return &kDisketteLayout;
    case kLayoutCartridge44: return &kCartridge44Layout;
    case kLayoutCartridge88: return &kCartridge88Layout;
    default: return nullptr;
  }
}

// The structures must tile the start of the volume without gaps or overlaps and fit
// the bitmap; a wrong number above fails the build here rather than on a Mac.
constexpr bool layout_is_consistent(const MediumLayout& m) {
  if (m.block_size == 0 || m.block_size % kSectorSize != 0) return false;
  if (m.extents_file.first != 0) return false;
  if (m.catalog_file.first != m.extents_file.end()) return false;
  std::uint32_t next = m.catalog_file.end();
  for (int i = 0; i < m.desktop_count; ++i) {
    if (m.desktop[i].blocks.first != next) return false;
    if (m.desktop[i].logical_length > m.physical_length(m.desktop[i])) return false;
    next = m.desktop[i].blocks.end();
  }
  if (m.total_blocks() > 0xFFFF) return false;
  if (m.total_blocks() > m.bitmap_sectors * kSectorSize * 8) return false;
  // Every tree node fits the 2,048 bits of the header node's map.
  if (m.tree_nodes(m.catalog_file) > 2048 || m.tree_nodes(m.extents_file) > 2048) return false;
  return m.used_blocks() < m.total_blocks();
}

static_assert(layout_is_consistent(kDisketteLayout));
static_assert(layout_is_consistent(kCartridge44Layout));
static_assert(layout_is_consistent(kCartridge88Layout));
// The sector numbers the layouts write by.
static_assert(kDisketteLayout.block_sector(0) == 4 && kDisketteLayout.alternate_master_sector() == 2878);
static_assert(kDisketteLayout.total_blocks() == 2874);
static_assert(kCartridge44Layout.block_sector(0) == 110 &&
              kCartridge44Layout.block_sector(kCartridge44Layout.catalog_file.first) == 786 &&
              kCartridge44Layout.block_sector(676) == 1462 &&
              kCartridge44Layout.alternate_master_sector() == 86698);
static_assert(kCartridge88Layout.block_sector(0) == 118 &&
              kCartridge88Layout.block_sector(kCartridge88Layout.catalog_file.first) == 1474 &&
              kCartridge88Layout.block_sector(904) == 2830 &&
              kCartridge88Layout.alternate_master_sector() == 173454);

}  // namespace ferry

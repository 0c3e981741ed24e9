// Builds the structure images of the new-volume layouts at compile time from the
// medium descriptions and keeps them complemented.
#include "format/structure_images.h"

#include <cstring>

#include "format/medium_layout.h"
#include "volume/bytes.h"

namespace ferry {

namespace {

// Master block attribute: the volume was unmounted cleanly, so a Mac mounts it without
// a repair pass.
constexpr std::uint16_t kVolumeCleanlyUnmounted = 0x0100;

// B-tree header node: where its three records begin and its free space, for 512-byte
// nodes: the header record (106 bytes), a reserved record (128) and the node map (256).
constexpr std::size_t kHeaderRecordOffset = 14;
constexpr std::size_t kReservedRecordOffset = 120;
constexpr std::size_t kMapRecordOffset = 248;
constexpr std::size_t kHeaderFreeOffset = 504;
constexpr std::uint8_t kExtentsMaxKeyLength = 7;
constexpr std::uint8_t kCatalogMaxKeyLength = 37;
// Keys of the desktop database are the catalog's size; nothing reads them before the
// Finder's desktop manager fills the file.
constexpr std::uint8_t kDesktopDbMaxKeyLength = 37;

// Resource file: the header, the reserved area behind it, the data from 256; the map
// header before its type list.
constexpr std::uint32_t kResourceDataOffset = 256;
constexpr std::uint16_t kResourceMapHeaderSize = 28;
constexpr std::uint16_t kResourceTypeEntrySize = 8;
constexpr std::uint16_t kResourceRefEntrySize = 12;
constexpr std::uint16_t kResourceNoName = 0xFFFF;

// Driver descriptor and partition map entry fields.
constexpr std::size_t kDdBlockSize = 2;
constexpr std::size_t kDdBlockCount = 4;
constexpr std::size_t kPmDataCount = 84;
constexpr std::size_t kPmStatus = 88;
// Valid, allocated, in use, readable, writable.
constexpr std::uint32_t kPartitionInUse = 0x37;

constexpr void put_text(std::uint8_t* at, const char* text) {
  for (std::size_t i = 0; text[i] != '\0'; ++i) at[i] = static_cast<std::uint8_t>(text[i]);
}
constexpr std::size_t text_length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
constexpr void put_extent(std::uint8_t* at, BlockRun run) {
  put_be16(at, run.first);
  put_be16(at + 2, run.count);
}

constexpr SectorImage master_block_image(const MediumLayout& m) {
  SectorImage s{};
  std::uint8_t* p = s.data();
  put_be16(p + mdb::kSignature, kSignatureHfs);
  put_be16(p + mdb::kAttributes, kVolumeCleanlyUnmounted);
  put_be16(p + mdb::kRootFileCount, static_cast<std::uint16_t>(m.desktop_count));
  put_be16(p + mdb::kBitmapStart, m.bitmap_start());
  put_be16(p + mdb::kAllocPtr, static_cast<std::uint16_t>(m.used_blocks()));
  put_be16(p + mdb::kTotalBlocks, static_cast<std::uint16_t>(m.total_blocks()));
  put_be32(p + mdb::kBlockSize, m.block_size);
  put_be32(p + mdb::kClumpSize, m.default_clump_blocks * m.block_size);
  put_be16(p + mdb::kFirstBlockSector, m.first_block_sector());
  put_be32(p + mdb::kNextId, m.next_catalog_id());
  put_be16(p + mdb::kFreeBlocks, static_cast<std::uint16_t>(m.free_blocks()));
  put_be32(p + mdb::kExtentsClump, m.tree_clump_blocks * m.block_size);
  put_be32(p + mdb::kCatalogClump, m.tree_clump_blocks * m.block_size);
  put_be32(p + mdb::kFileCount, static_cast<std::uint32_t>(m.desktop_count));
  put_be32(p + mdb::kExtentsSize, m.tree_bytes(m.extents_file));
  put_extent(p + mdb::kExtentsExtents, m.extents_file);
  put_be32(p + mdb::kCatalogSize, m.tree_bytes(m.catalog_file));
  put_extent(p + mdb::kCatalogExtents, m.catalog_file);
  return s;
}

// The blocks of the structures form one run from block 0.
constexpr SectorImage bitmap_image(const MediumLayout& m) {
  SectorImage s{};
  for (std::uint32_t b = 0; b < m.used_blocks(); ++b)
    s[b / 8] = static_cast<std::uint8_t>(s[b / 8] | (0x80u >> (b % 8)));
  return s;
}

struct TreeHeader {
  std::uint32_t total_nodes = 0;
  std::uint32_t used_nodes = 0;  // nodes 0 .. used-1 are in use
  std::uint16_t depth = 0;
  std::uint32_t root = 0;        // also the first and last leaf of a one-leaf tree
  std::uint32_t leaf_records = 0;
  std::uint8_t max_key_length = 0;
};

constexpr SectorImage header_node_image(const TreeHeader& h) {
  SectorImage s{};
  std::uint8_t* p = s.data();
  p[node::kKind] = node::kKindHeader;
  put_be16(p + node::kRecordCount, 3);
  put_be16(p + header::kDepth, h.depth);
  put_be32(p + header::kRoot, h.root);
  put_be32(p + header::kLeafRecords, h.leaf_records);
  put_be32(p + header::kFirstLeaf, h.root);
  put_be32(p + header::kLastLeaf, h.root);
  put_be16(p + header::kNodeSize, static_cast<std::uint16_t>(kNodeSize));
  put_be16(p + header::kMaxKeyLength, h.max_key_length);
  put_be32(p + header::kTotalNodes, h.total_nodes);
  put_be32(p + header::kFreeNodes, h.total_nodes - h.used_nodes);
  for (std::uint32_t n = 0; n < h.used_nodes; ++n)
    p[kMapRecordOffset + n / 8] = static_cast<std::uint8_t>(p[kMapRecordOffset + n / 8] | (0x80u >> (n % 8)));
  put_be16(p + kNodeSize - 2, kHeaderRecordOffset);
  put_be16(p + kNodeSize - 4, kReservedRecordOffset);
  put_be16(p + kNodeSize - 6, kMapRecordOffset);
  put_be16(p + kNodeSize - 8, kHeaderFreeOffset);
  return s;
}

// The extents tree starts empty: no root, no leaf, only the header node in use.
constexpr SectorImage extents_header_image(const MediumLayout& m) {
  return header_node_image({.total_nodes = m.tree_nodes(m.extents_file),
                            .used_nodes = 1,
                            .max_key_length = kExtentsMaxKeyLength});
}

// The catalog: node 1 is the root and only leaf, holding the root directory, its thread
// and one record per desktop file.
constexpr SectorImage catalog_header_image(const MediumLayout& m) {
  return header_node_image({.total_nodes = m.tree_nodes(m.catalog_file),
                            .used_nodes = 2,
                            .depth = 1,
                            .root = 1,
                            .leaf_records = 2 + static_cast<std::uint32_t>(m.desktop_count),
                            .max_key_length = kCatalogMaxKeyLength});
}

// "Desktop": a resource file holding one resource, 'STR ' 0 with the Finder version
// that made it. Header, data at 256, then the map with one type and one reference.
constexpr SectorImage desktop_resource_image() {
  SectorImage s{};
  std::uint8_t* p = s.data();
  const std::size_t text = text_length(kFinderVersionText);
  const std::uint32_t data_length = 4 + 1 + static_cast<std::uint32_t>(text);
  const std::uint32_t map_offset = kResourceDataOffset + data_length;
  const std::uint16_t type_list = kResourceMapHeaderSize;
  const std::uint16_t map_length = type_list + 2 + kResourceTypeEntrySize + kResourceRefEntrySize;
  put_be32(p + 0, kResourceDataOffset);
  put_be32(p + 4, map_offset);
  put_be32(p + 8, data_length);
  put_be32(p + 12, map_length);
  // The resource's data: its length, then the Pascal string.
  std::uint8_t* d = p + kResourceDataOffset;
  put_be32(d, data_length - 4);
  d[4] = static_cast<std::uint8_t>(text);
  put_text(d + 5, kFinderVersionText);
  // The map: a copy of the header, then the type list and name list offsets.
  std::uint8_t* map = p + map_offset;
  for (int i = 0; i < 16; ++i) map[i] = p[i];
  put_be16(map + 24, type_list);
  put_be16(map + 26, map_length);  // no names: the name list is empty, at the map's end
  std::uint8_t* types = map + type_list;
  put_be16(types, 0);               // one type, stored as count - 1
  put_text(types + 2, kDesktopResourceType);
  put_be16(types + 6, 0);           // one resource of the type
  put_be16(types + 8, 2 + kResourceTypeEntrySize);  // its reference list, from the type list
  std::uint8_t* ref = types + 2 + kResourceTypeEntrySize;
  put_be16(ref, 0);                 // resource ID 0
  put_be16(ref + 2, kResourceNoName);
  // Attributes 0 and data offset 0 (the first resource), handle 0: already zero.
  return s;
}

// "Desktop DB": a B-tree file of 512-byte nodes, empty, its header node in use.
constexpr SectorImage desktop_db_image(const MediumLayout& m) {
  const DesktopFileLayout& db = m.desktop[0];
  return header_node_image({.total_nodes = db.logical_length / static_cast<std::uint32_t>(kNodeSize),
                            .used_nodes = 1,
                            .max_key_length = kDesktopDbMaxKeyLength});
}

constexpr SectorImage driver_descriptor_image(const MediumLayout& m) {
  SectorImage s{};
  put_be16(s.data(), apm::kSignatureDriver);
  put_be16(s.data() + kDdBlockSize, static_cast<std::uint16_t>(kSectorSize));
  put_be32(s.data() + kDdBlockCount, m.medium_sectors);
  // Device type and ID, and the driver count: 0, the cartridge carries no driver.
  return s;
}

constexpr SectorImage map_entry_image(std::uint32_t entries, std::uint32_t start, std::uint32_t size,
                                      const char* name, const char* type, std::uint32_t status) {
  SectorImage s{};
  std::uint8_t* p = s.data();
  put_be16(p, apm::kSignatureMap);
  put_be32(p + apm::kMapEntries, entries);
  put_be32(p + apm::kStart, start);
  put_be32(p + apm::kSize, size);
  put_text(p + apm::kName, name);
  put_text(p + apm::kType, type);
  put_be32(p + kPmDataCount, size);
  put_be32(p + kPmStatus, status);
  return s;
}

// The map: the HFS partition first (partition 1), then the map's own entry, then the
// free sectors between the map and the volume. Together they cover sectors 1 to the end.
constexpr SectorImage map_entry(const MediumLayout& m, int index) {
  constexpr std::uint32_t kEntries = 3;
  const std::uint32_t free_start = 1 + kMapReservedSectors;
  switch (index) {
    case 1:
      return map_entry_image(kEntries, m.volume_start, m.volume_sectors(), kHfsPartitionName,
                             kHfsPartitionType, kPartitionInUse);
    case 2:
      return map_entry_image(kEntries, 1, kMapReservedSectors, kMapPartitionName,
                             kMapPartitionType, kPartitionInUse);
    default:
      return map_entry_image(kEntries, free_start, m.volume_start - free_start,
                             kFreePartitionName, kFreePartitionType, 0);
  }
}

constexpr SectorImage complemented(SectorImage s) {
  for (auto& b : s) b = static_cast<std::uint8_t>(~b);
  return s;
}

struct StoredImages {
  std::array<SectorImage, kStructureImageKinds> image{};
  std::array<bool, kStructureImageKinds> present{};
};

constexpr void store(StoredImages& st, StructureImage which, const SectorImage& s) {
  st.image[static_cast<std::size_t>(which)] = complemented(s);
  st.present[static_cast<std::size_t>(which)] = true;
}

constexpr StoredImages stored_images(const MediumLayout& m) {
  StoredImages st;
  store(st, StructureImage::master_block, master_block_image(m));
  store(st, StructureImage::bitmap, bitmap_image(m));
  store(st, StructureImage::extents_header, extents_header_image(m));
  store(st, StructureImage::catalog_header, catalog_header_image(m));
  if (!m.partitioned) {
    store(st, StructureImage::desktop_first, desktop_resource_image());
    return st;
  }
  store(st, StructureImage::desktop_first, desktop_db_image(m));
  store(st, StructureImage::driver_descriptor, driver_descriptor_image(m));
  store(st, StructureImage::map_entry_1, map_entry(m, 1));
  store(st, StructureImage::map_entry_2, map_entry(m, 2));
  store(st, StructureImage::map_entry_3, map_entry(m, 3));
  if (m.type == kLayoutCartridge88) store(st, StructureImage::cleared_tail, SectorImage{});
  return st;
}

constexpr StoredImages kDisketteImages = stored_images(kDisketteLayout);
constexpr StoredImages kCartridge44Images = stored_images(kCartridge44Layout);
constexpr StoredImages kCartridge88Images = stored_images(kCartridge88Layout);

// The "Desktop" resource file is exactly as long as its catalog record says.
constexpr std::uint32_t resource_file_length(const SectorImage& stored) {
  SectorImage s = complemented(stored);
  return be32(s.data() + 4) + be32(s.data() + 12);
}
static_assert(resource_file_length(kDisketteImages.image[static_cast<int>(StructureImage::desktop_first)]) ==
              kDisketteLayout.desktop[0].logical_length);

const StoredImages* images_of(int type) {
  switch (type) {
    case kLayoutDiskette: return &kDisketteImages;
    case kLayoutCartridge44: return &kCartridge44Images;
    case kLayoutCartridge88: return &kCartridge88Images;
    default: return nullptr;
  }
}

}  // namespace

const SectorImage* stored_structure_image(int type, StructureImage which) {
  const StoredImages* st = images_of(type);
  int i = static_cast<int>(which);
  if (st == nullptr || i < 0 || i >= kStructureImageKinds || !st->present[static_cast<std::size_t>(i)]) return nullptr;
  return &st->image[static_cast<std::size_t>(i)];
}

int build_structure_image(const MediumLayout& m, StructureImage which, std::uint8_t* sector) {
  if (sector == nullptr) return -1;
  SectorImage s{};
  switch (which) {
    case StructureImage::master_block: s = master_block_image(m); break;
    case StructureImage::bitmap: s = bitmap_image(m); break;
    case StructureImage::extents_header: s = extents_header_image(m); break;
    case StructureImage::catalog_header: s = catalog_header_image(m); break;
    case StructureImage::desktop_first:
      s = m.desktop[0].resource_fork ? desktop_resource_image() : desktop_db_image(m);
      break;
    case StructureImage::driver_descriptor:
      if (!m.partitioned) return -1;
      s = driver_descriptor_image(m);
      break;
    case StructureImage::map_entry_1:
    case StructureImage::map_entry_2:
    case StructureImage::map_entry_3:
      if (!m.partitioned) return -1;
      s = map_entry(m, 1 + static_cast<int>(which) - static_cast<int>(StructureImage::map_entry_1));
      break;
    case StructureImage::cleared_tail: break;
  }
  std::memcpy(sector, s.data(), kSectorSize);
  return 0;
}

int load_structure_image(int type, StructureImage which, std::uint8_t* sector) {
  const SectorImage* stored = stored_structure_image(type, which);
  if (stored == nullptr || sector == nullptr) return -1;
  for (std::size_t i = 0; i < kSectorSize; ++i) sector[i] = static_cast<std::uint8_t>(~(*stored)[i]);
  return 0;
}

}  // namespace ferry

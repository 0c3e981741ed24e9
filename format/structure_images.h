// The fixed structure sectors of the three new-volume layouts: master block, first bitmap
// sector, tree header nodes, the first sector of the desktop file, and on cartridges the
// driver descriptor and the partition map. Each is built at compile time from the medium's
// description (medium_layout.h) and kept with every byte complemented; it is complemented
// back only when a layout copies it into the sector it writes.
#pragma once

#include <array>
#include <cstdint>

#include "volume/hfs_format.h"

namespace ferry {

using SectorImage = std::array<std::uint8_t, kSectorSize>;

enum class StructureImage {
  master_block,        // both copies; the dates and the name are stamped on each
  bitmap,              // the first volume bitmap sector
  extents_header,      // node 0 of the extents tree
  catalog_header,      // node 0 of the catalog tree
  desktop_first,       // first sector of "Desktop"'s resource fork / of "Desktop DB"
  driver_descriptor,   // cartridges: sector 0
  map_entry_1,         // cartridges: sectors 1 to 3
  map_entry_2,
  map_entry_3,
  cleared_tail,        // 88 MB cartridge: sector 3486, closing the cleared run
};
inline constexpr int kStructureImageKinds = 10;

// Copies the stored image `which` of layout `type` into `sector` (512 bytes) and
// complements every byte back. Returns 0, or -1 when the layout has no such image
// (the sector is then unchanged).
int load_structure_image(int type, StructureImage which, std::uint8_t* sector);

// Builds image `which` for any layout, also one of the sized layouts that have no stored
// images, into `sector` (plain, not complemented). The map images need a partitioned
// layout. Returns 0, or -1 when the layout has no such image.
struct MediumLayout;
int build_structure_image(const MediumLayout& m, StructureImage which, std::uint8_t* sector);

// The stored (complemented) form of an image, for inspection; null when there is none.
const SectorImage* stored_structure_image(int type, StructureImage which);

// Names of the desktop files and the partitions, as the images and the leaf write them.
inline constexpr const char kDesktopResourceType[] = "STR ";
inline constexpr const char kFinderVersionText[] = "Finder 1.0";
inline constexpr const char kHfsPartitionName[] = "MacOS";
inline constexpr const char kHfsPartitionType[] = "Apple_HFS";
inline constexpr const char kMapPartitionName[] = "Apple";
inline constexpr const char kMapPartitionType[] = "Apple_partition_map";
inline constexpr const char kFreePartitionName[] = "Extra";
inline constexpr const char kFreePartitionType[] = "Apple_Free";
// Sectors the partition map reserves for itself (1 to 63); the rest up to the volume is
// described as free.
inline constexpr std::uint32_t kMapReservedSectors = 63;

}  // namespace ferry

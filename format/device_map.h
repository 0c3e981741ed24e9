// The head of a device image: sector 0's driver descriptor map and the Apple partition
// map from sector 1, for a volume of a given size, with or without driver partitions
// taken over from another device image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/hfs_format.h"

namespace ferry {

using MapSector = std::array<std::uint8_t, kSectorSize>;

// A driver partition of a device image: its map entry, where it lay, and its sectors.
struct DriverPartition {
  MapSector entry{};
  std::uint32_t start = 0;  // where it lay in the image it came from
  std::vector<std::uint8_t> data;  // its sectors
  std::uint32_t sectors() const { return static_cast<std::uint32_t>(data.size() / kSectorSize); }
};

// The driver partitions of a device image (types beginning "Apple_Driver") and its
// driver descriptor map.
struct DriverSet {
  MapSector descriptor{};
  std::vector<DriverPartition> partitions;
  std::uint32_t sectors() const {
    std::uint32_t n = 0;
    for (const DriverPartition& p : partitions) n += p.sectors();
    return n;
  }
};

// Where the map reserves its own sectors (1 to 63), and where drivers begin.
inline constexpr std::uint32_t kDeviceMapSectors = 63;
inline constexpr std::uint32_t kDeviceDriversStart = 1 + kDeviceMapSectors;

// Where the volume starts on a device image with `drivers` (none: the cartridges' 96).
std::uint32_t device_volume_start(const DriverSet* drivers);

// Sectors 0 to device_volume_start() - 1 of a device image whose volume has
// `volume_sectors` sectors: without drivers the cartridges' head (descriptor without
// drivers; the HFS partition, the map, the free sectors 64-95); with drivers, the
// source's descriptor with its driver entries moved to the drivers' new place, and the
// entries: the HFS partition, the map, then each driver partition at its new place
// followed by its sectors.
std::vector<std::uint8_t> device_head(std::uint32_t volume_sectors, const DriverSet* drivers);

// Takes the driver partitions and the descriptor map out of a device image of
// `image_sectors` sectors, read through `read(context, first, count, buffer)`. Returns an
// empty string, or why it holds no drivers to take (no descriptor map, no partition map,
// no Apple_Driver partition, a driver outside the image, a read that failed).
using SectorReader = bool (*)(void* context, std::uint32_t first, std::uint32_t count, std::uint8_t* buffer);
std::string read_drivers(SectorReader read, void* context, std::uint32_t image_sectors, DriverSet& out);

}  // namespace ferry

// Building the head of a device image and taking the drivers out of another one.
#include "format/device_map.h"

#include <cstring>

#include "format/medium_layout.h"
#include "format/sized_layout.h"
#include "format/structure_images.h"
#include "volume/bytes.h"

namespace ferry {

namespace {

// Driver descriptor map: block count at 4, driver count at 16, then 8-byte entries of
// first sector (4), sectors (2) and system type (2).
constexpr std::size_t kDdBlockCount = 4;
constexpr std::size_t kDdDriverCount = 16;
constexpr std::size_t kDdFirstDriver = 18;
constexpr std::size_t kDdDriverEntrySize = 8;
// (512 - 18) / 8 is 61.75, so a 62nd entry would cross the sector's end.
constexpr std::uint16_t kDdMaxDrivers = 61;  // what fits the sector
constexpr std::uint32_t kMaxMapEntries = 256;
constexpr std::uint32_t kMaxDriverSectors = 65536;  // 32 MiB: no driver is larger
constexpr char kDriverTypePrefix[] = "Apple_Driver";

// Sets the three fields a partition map depends on and leaves the rest zero. The medium's size
// includes the head: a volume of 1000 sectors starting at 96 gives 1096.
MediumLayout head_layout(std::uint32_t volume_start, std::uint32_t volume_sectors) {
  MediumLayout m{};
  m.partitioned = true;
  m.volume_start = volume_start;
  m.medium_sectors = volume_start + volume_sectors;
  return m;
}

MapSector sector_of(const MediumLayout& m, StructureImage which) {
  MapSector s{};
  build_structure_image(m, which, s.data());
  return s;
}

}  // namespace

// An empty set counts as no set. Otherwise the volume follows the last driver directly: drivers of
// 32 and 20 sectors put it at 64 + 52 = 116.
std::uint32_t device_volume_start(const DriverSet* drivers) {
  if (drivers == nullptr || drivers->partitions.empty()) return kDeviceVolumeStart;
  return kDeviceDriversStart + drivers->sectors();
}

// The buffer ends where the volume begins, and sectors not placed stay zero. Drivers are laid end
// to end in the order of the set, so the last one ends exactly at `start`.
std::vector<std::uint8_t> device_head(std::uint32_t volume_sectors, const DriverSet* drivers) {
  const std::uint32_t start = device_volume_start(drivers);
  const MediumLayout m = head_layout(start, volume_sectors);
  std::vector<std::uint8_t> head(std::size_t{start} * kSectorSize, 0);
  auto place = [&](std::uint32_t sector, const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(head.data() + std::size_t{sector} * kSectorSize, bytes, n);
  };
  if (drivers == nullptr || drivers->partitions.empty()) {
    place(0, sector_of(m, StructureImage::driver_descriptor).data(), kSectorSize);
    place(1, sector_of(m, StructureImage::map_entry_1).data(), kSectorSize);
    place(2, sector_of(m, StructureImage::map_entry_2).data(), kSectorSize);
    place(3, sector_of(m, StructureImage::map_entry_3).data(), kSectorSize);
    return head;
  }
  // The HFS partition and the map itself, plus one entry per driver; each map entry written below
  // carries this total.
  const std::uint32_t entries = 2 + static_cast<std::uint32_t>(drivers->partitions.size());
  // The descriptor: the source's, with the medium's size and the drivers moved.
  MapSector dd = drivers->descriptor;
  put_be32(dd.data() + kDdBlockCount, m.medium_sectors);
  const std::uint16_t count = be16(dd.data() + kDdDriverCount);
  // The count comes from the source image, so the second bound keeps the loop inside the sector.
  for (std::uint16_t i = 0; i < count && i < kDdMaxDrivers; ++i) {
    std::uint8_t* e = dd.data() + kDdFirstDriver + i * kDdDriverEntrySize;
    std::uint32_t at = be32(e);
    // Adds up the sizes of the partitions passed over, in the order they are placed below. With a
    // 32-sector driver first and one from old sector 100 second, an entry at 105 becomes 64 + 32 +
    // 5 = 101. An entry inside none of the partitions keeps its number.
    std::uint32_t moved_to = kDeviceDriversStart;
    for (const DriverPartition& p : drivers->partitions) {
      if (at >= p.start && at < p.start + p.sectors()) {
        at = moved_to + (at - p.start);
        break;
      }
      moved_to += p.sectors();
    }
    put_be32(e, at);
  }
  place(0, dd.data(), kSectorSize);
  MapSector hfs = sector_of(m, StructureImage::map_entry_1);
  MapSector map = sector_of(m, StructureImage::map_entry_2);
  // The layout carries no drivers, so the count in both built entries has to be replaced.
  put_be32(hfs.data() + apm::kMapEntries, entries);
  put_be32(map.data() + apm::kMapEntries, entries);
  place(1, hfs.data(), kSectorSize);
  place(2, map.data(), kSectorSize);
  std::uint32_t at = kDeviceDriversStart;
  std::uint32_t slot = 3;
  for (const DriverPartition& p : drivers->partitions) {
    // The source's entry keeps its type and size; only the total and the start depend on the new
    // map.
    MapSector e = p.entry;
    put_be32(e.data() + apm::kMapEntries, entries);
    put_be32(e.data() + apm::kStart, at);
    place(slot++, e.data(), kSectorSize);
    place(at, p.data.data(), p.data.size());
    at += p.sectors();
  }
  return head;
}

// `out` is cleared first and filled on the way, so after an error it can hold the descriptor and
// some partitions: go by the returned string, not by the contents.
std::string read_drivers(SectorReader read, void* context, std::uint32_t image_sectors, DriverSet& out) {
  out = DriverSet{};
  MapSector s{};
  if (image_sectors < 2 || !read(context, 0, 1, out.descriptor.data())) return "its first sectors cannot be read";
  if (be16(out.descriptor.data()) != apm::kSignatureDriver) return "it has no driver descriptor map in sector 0";
  if (!read(context, 1, 1, s.data()) || be16(s.data()) != apm::kSignatureMap)
    return "it has no Apple partition map";
  std::uint32_t entries = be32(s.data() + apm::kMapEntries);
  if (entries > kMaxMapEntries) entries = kMaxMapEntries;
  for (std::uint32_t i = 1; i <= entries; ++i) {
    // Entry 1 is still in `s` from the signature check. A later sector that fails to read or lacks
    // the signature ends the scan without an error, keeping the drivers found so far.
    if (i > 1 && (!read(context, i, 1, s.data()) || be16(s.data()) != apm::kSignatureMap)) break;
    // The terminating zero is left out of the comparison, so longer types that begin with the
    // prefix match too.
    if (std::strncmp(reinterpret_cast<const char*>(s.data() + apm::kType), kDriverTypePrefix,
                     sizeof kDriverTypePrefix - 1) != 0)
      continue;
    DriverPartition p;
    p.entry = s;
    p.start = be32(s.data() + apm::kStart);
    const std::uint32_t size = be32(s.data() + apm::kSize);
    // The start is tested before the subtraction, which therefore cannot wrap, whereas start +
    // size could. Passing this also bounds the allocation below.
    if (size == 0 || size > kMaxDriverSectors || p.start >= image_sectors || size > image_sectors - p.start)
      return "its driver partition " + std::to_string(i) + " lies outside the image";
    p.data.resize(std::size_t{size} * kSectorSize);
    if (!read(context, p.start, size, p.data.data())) return "its driver partition cannot be read";
    out.partitions.push_back(std::move(p));
  }
  if (out.partitions.empty()) return "it has no Apple_Driver partition";
  return {};
}

}  // namespace ferry

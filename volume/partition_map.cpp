// Finding an HFS partition on a drive: the Apple partition map ("PM", one entry per
// sector from sector 1) and the older map ("TS", 12-byte entries in sector 1).
#include "volume/partition_map.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

constexpr std::uint32_t kMapFirstSector = 1;
constexpr char kHfsPartitionType[] = "Apple_HFS";
// The old map: 12-byte entries from offset 2 (first sector, size, file-system ID).
constexpr std::size_t kOldMapFirstEntry = 2;
constexpr std::size_t kOldMapEntrySize = 12;
constexpr int kOldMapMaxEntries = static_cast<int>((kSectorSize - kOldMapFirstEntry) / kOldMapEntrySize);
// No map has more entries than this; a larger count is taken as damage.
constexpr std::uint32_t kMaxMapEntries = 4096;

using Sector = std::array<std::uint8_t, kSectorSize>;

bool read_map_sector(VolumeState& vs, std::uint32_t n, Sector& s) {
  return disk_io(vs, 1, n, 1, s.data()) == static_cast<std::int32_t>(kSectorSize);
}

// A 32-byte text field of an entry, up to its first NUL.
bool field_equals(const std::uint8_t* field, const char* text) {
  return std::strncmp(reinterpret_cast<const char*>(field), text, apm::kFieldLength) == 0;
}

void copy_field(const std::uint8_t* field, char* dest) {
  std::size_t n = 0;
  while (n < apm::kFieldLength && field[n] != 0) ++n;
  std::memcpy(dest, field, n);
  dest[n] = '\0';
}

int find_in_map(VolumeState& vs, Sector& s, char* name, std::uint32_t* start, std::uint32_t* size,
                int wanted) {
  int found = 0;
  for (std::uint32_t i = kMapFirstSector;; ++i) {
    const std::uint32_t entries = be32(s.data() + apm::kMapEntries);
    if (field_equals(s.data() + apm::kType, kHfsPartitionType)) ++found;
    if (found == wanted) {
      const std::uint32_t part_size = be32(s.data() + apm::kSize);
      if (name) copy_field(s.data() + apm::kName, name);
      if (start) *start = be32(s.data() + apm::kStart);
      if (size) *size = part_size;
      return entries > i || part_size != 0 ? 1 : 0;
    }
    if (entries <= i || i >= kMaxMapEntries) return 0;
    if (!read_map_sector(vs, i + 1, s)) return -1;
    if (be16(s.data()) != apm::kSignatureMap) return 0;
  }
}

int find_in_old_map(const Sector& s, char* name, std::uint32_t* start, std::uint32_t* size,
                    int wanted) {
  if (wanted > kOldMapMaxEntries) return 0;
  for (int k = 0; k < wanted; ++k) {
    const std::uint8_t* e = s.data() + kOldMapFirstEntry + kOldMapEntrySize * static_cast<std::size_t>(k);
    if (be32(e) == 0 && be32(e + 4) == 0) return 0;
  }
  const std::uint8_t* e = s.data() + kOldMapFirstEntry + kOldMapEntrySize * static_cast<std::size_t>(wanted - 1);
  if (name) std::snprintf(name, kCommandNameSize, "Partition %d", wanted);
  if (start) *start = be32(e);
  if (size) *size = be32(e + 4);
  return 1;
}

}  // namespace

int partition_find(VolumeState& vs, char* name, std::uint32_t* start, std::uint32_t* size,
                   int wanted) {
  if (start) *start = 0;
  if (wanted < 1) return 0;
  Sector s{};
  if (!read_map_sector(vs, kMapFirstSector, s)) return -1;
  const std::uint16_t signature = be16(s.data());
  if (signature == apm::kSignatureMap) return find_in_map(vs, s, name, start, size, wanted);
  if (signature == apm::kSignatureOldMap) return find_in_old_map(s, name, start, size, wanted);
  return 0;
}

}  // namespace ferry

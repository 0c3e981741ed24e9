// Recognising the file systems and maps that are not an HFS volume by their signatures.
#include "volume/foreign_medium.h"

#include <array>
#include <cstring>

#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

constexpr std::uint16_t kSignatureMfs = 0xD2D7;
constexpr std::uint16_t kSignatureHfsPlus = 0x482B;  // "H+"
constexpr std::uint16_t kSignatureHfsx = 0x4858;     // "HX"
// The HFS Plus volume header lies where the HFS master block does: volume sector 2.
constexpr std::uint32_t kVolumeHeaderSector = 2;
// The master block's embedded signature: "H+" when the volume wraps an HFS Plus volume.
constexpr std::size_t kEmbedSignature = 0x7C;
// ISO 9660: the first volume descriptor at byte 32768, "CD001" after its type byte.
constexpr std::uint32_t kIsoDescriptorSector = 64;
constexpr std::uint32_t kMaxListedEntries = 64;

using Sector = std::array<std::uint8_t, kSectorSize>;

bool read_sector(VolumeState& vs, std::uint32_t n, Sector& s) {
  return disk_io(vs, 1, n, 1, s.data()) == static_cast<std::int32_t>(kSectorSize);
}

std::string field_text(const std::uint8_t* field) {
  std::size_t n = 0;
  while (n < apm::kFieldLength && field[n] != 0) ++n;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(field[i]);
    out += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return out;
}

// The file system whose signature lies in volume sector 2 of a volume from `start` in a
// container of `sectors` sectors; a container too short for that sector holds none.
std::string volume_signature_text(VolumeState& vs, std::uint32_t start, std::uint32_t sectors,
                                  const std::string& where) {
  Sector s{};
  if (sectors <= kVolumeHeaderSector) return {};
  if (!read_sector(vs, start + kVolumeHeaderSector, s)) return {};
  switch (be16(s.data())) {
    case kSignatureMfs:
      return where + "an MFS volume (the flat Macintosh File System of the first Macs' 400K "
                     "diskettes), not HFS; ferry reads HFS volumes only";
    case kSignatureHfsPlus:
      return where + "an HFS Plus volume (Mac OS Extended), not HFS (Mac OS Standard); ferry "
                     "reads HFS volumes only";
    case kSignatureHfsx:
      return where + "an HFSX volume (case-sensitive Mac OS Extended), not HFS; ferry reads "
                     "HFS volumes only";
    default: return {};
  }
}

// The entries of an Apple partition map from sector 1, listed; "" when sector 1 holds
// no map. `has_hfs` tells whether one of them is an HFS partition.
std::string map_entries(VolumeState& vs, bool& has_hfs, std::uint32_t& first_hfs_start,
                        std::uint32_t& first_hfs_size) {
  has_hfs = false;
  Sector s{};
  if (!read_sector(vs, 1, s) || be16(s.data()) != apm::kSignatureMap) return {};
  std::uint32_t count = be32(s.data() + apm::kMapEntries);
  if (count > kMaxListedEntries) count = kMaxListedEntries;
  std::string list;
  for (std::uint32_t i = 1; i <= count; ++i) {
    if (i > 1 && (!read_sector(vs, i, s) || be16(s.data()) != apm::kSignatureMap)) break;
    const std::string type = field_text(s.data() + apm::kType);
    if (type == "Apple_HFS" && !has_hfs) {
      has_hfs = true;
      first_hfs_start = be32(s.data() + apm::kStart);
      first_hfs_size = be32(s.data() + apm::kSize);
    }
    if (!list.empty()) list += ", ";
    list += std::to_string(i) + " \"" + field_text(s.data() + apm::kName) + "\" (" + type + ", " +
            std::to_string(be32(s.data() + apm::kSize)) + " sectors)";
  }
  return list.empty() ? " (none)" : list;
}

}  // namespace

std::string foreign_medium_text(VolumeState& vs) {
  bool has_hfs = false;
  std::uint32_t hfs_start = 0;
  std::uint32_t hfs_size = 0;
  const std::string entries = map_entries(vs, has_hfs, hfs_start, hfs_size);
  if (!entries.empty()) {
    if (!has_hfs) {
      std::string text = "This disk has an Apple partition map but no HFS partition; its "
                         "partitions: " + entries;
      Sector iso{};
      if (read_sector(vs, kIsoDescriptorSector, iso) && std::memcmp(iso.data() + 1, "CD001", 5) == 0)
        text += "; it is also an ISO 9660 disc";
      return text;
    }
    return volume_signature_text(vs, hfs_start, hfs_size, "Its HFS partition holds ");
  }
  std::string text = volume_signature_text(vs, 0, kNoContainerBound, "This is ");
  if (!text.empty()) return text;
  Sector iso{};
  if (read_sector(vs, kIsoDescriptorSector, iso) && std::memcmp(iso.data() + 1, "CD001", 5) == 0)
    return "This is an ISO 9660 disc without an HFS part; ferry reads HFS volumes only";
  return {};
}

bool hfs_wraps_hfs_plus(const VolumeState& vs) {
  return be16(vs.mdb.data() + kEmbedSignature) == kSignatureHfsPlus;
}

}  // namespace ferry

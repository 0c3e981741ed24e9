// Disk services over bytes held in memory.
#include "fuzz/memory_disk.h"

#include "host/drives.h"
#include <algorithm>
#include <cstring>

namespace ferry {

namespace {
// Serves sector requests for a single drive from a byte vector that may be shorter than the
// medium. Reads, writes and verifies first go through locate, which turns the cylinder, head and
// sector into a linear sector number and rejects what leaves the medium. Reads supply zeros beyond
// the held bytes, while writes extend the vector when needed.
constexpr std::uint16_t kSectorsPerTrack = 18;
constexpr std::uint16_t kHeads = 2;
constexpr std::size_t kSector = 512;
constexpr std::uint8_t kDisketteDriveType = 4;

BiosResult ok() { return BiosResult{false, 0}; }
BiosResult fail(std::uint8_t status) { return BiosResult{true, status}; }
}  // namespace

MemoryDisk::MemoryDisk(std::uint16_t drive, const std::uint8_t* data, std::size_t size,
                       std::uint32_t sectors, bool write_protected)
    : drive_(drive), bytes_(data, data + size), sectors_(sectors), write_protected_(write_protected) {}

bool MemoryDisk::locate(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                        std::uint64_t& first) const {
  if (drive != drive_ || at.sector < 1 || at.sector > kSectorsPerTrack || at.head >= kHeads)
    return false;
  // Sectors count from 1, cylinders and heads from 0: cylinder 1, head 0, sector 1 gives (1 * 2 +
  // 0) * 18 + 0 = 36.
  first = (std::uint64_t{at.cylinder} * kHeads + at.head) * kSectorsPerTrack + (at.sector - 1);
  return first + count <= sectors_;
}

BiosResult MemoryDisk::reset(std::uint16_t drive) {
  return drive == drive_ ? ok() : fail(kBiosStatusBadCommand);
}

BiosResult MemoryDisk::read(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                            std::uint8_t* buffer) {
  std::uint64_t first = 0;
  if (!locate(drive, at, count, first)) return fail(kBiosStatusSectorNotFound);
  const std::uint64_t from = first * kSector;
  const std::uint64_t n = std::uint64_t{count} * kSector;
  // Clearing the whole buffer first covers the part with no held bytes: with 700 bytes held,
  // reading sector 1 copies 188 and leaves 324 zeros.
  std::memset(buffer, 0, n);
  if (from < bytes_.size()) {
    const std::uint64_t have = std::min<std::uint64_t>(n, bytes_.size() - from);
    std::memcpy(buffer, bytes_.data() + from, have);
  }
  return ok();
}

BiosResult MemoryDisk::write(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                             const std::uint8_t* buffer) {
  std::uint64_t first = 0;
  if (!locate(drive, at, count, first)) return fail(kBiosStatusSectorNotFound);
  // Tested after the range, so a write outside a protected medium reports a missing sector, not
  // write protection.
  if (write_protected_) return fail(kBiosStatusWriteProtected);
  // locate has bounded the range, so growth can't pass sectors_ * 512 bytes.
  const std::uint64_t from = first * kSector;
  const std::uint64_t n = std::uint64_t{count} * kSector;
  // A write past the held bytes grows them.
  if (from + n > bytes_.size()) bytes_.resize(from + n, 0);
  std::memcpy(bytes_.data() + from, buffer, n);
  return ok();
}

BiosResult MemoryDisk::verify(std::uint16_t drive, ChsAddress at, std::uint32_t count) {
  std::uint64_t first = 0;
  return locate(drive, at, count, first) ? ok() : fail(kBiosStatusSectorNotFound);
}

BiosResult MemoryDisk::format_track(std::uint16_t, std::uint32_t, std::uint16_t, std::uint8_t,
                                    const AddressField*) {
  return fail(kBiosStatusBadCommand);
}

BiosResult MemoryDisk::get_params(std::uint16_t drive, BiosDriveParams& out) {
  if (drive != drive_) return fail(kBiosStatusBadCommand);
  out.drive_type = !is_cartridge_drive(drive) ? kDisketteDriveType : 0;
  out.sectors_per_track = kSectorsPerTrack;
  out.max_head = kHeads - 1;
  const std::uint32_t per_cylinder = kSectorsPerTrack * kHeads;
  // The highest cylinder index, with a partial cylinder counted: 2880 sectors give 79, 2881 give
  // 80. Without the test for zero, the unsigned subtraction would wrap.
  out.max_cylinder = sectors_ == 0 ? 0 : (sectors_ + per_cylinder - 1) / per_cylinder - 1;
  return ok();
}

BiosResult MemoryDisk::media_change(std::uint16_t drive) {
  return drive == drive_ ? ok() : fail(kBiosStatusTimeout);
}

// Accepts whatever geometry is asked for and changes nothing. The table handed out belongs to this
// object, so the pointer must not outlive it.
BiosResult MemoryDisk::set_media(std::uint16_t, std::uint32_t, std::uint8_t, DisketteParamTable** table) {
  if (table) *table = &table_;
  return ok();
}

}  // namespace ferry

// The sector device: sector runs by absolute number over the disk services, resets,
// geometry, the change line, the write probe and the disk state messages.
#include "volume/disk_io.h"

#include <array>

#include "volume/drives.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {

namespace {

constexpr int kTries = 3;
// Sectors per call on a hard-disk drive: 64 KiB, the most one BIOS call moves, unless
// the back end takes longer runs. There is no conventional-memory buffer in between, so
// the one-sector unit does not apply.
constexpr std::uint32_t kHardDiskRun = 128;
constexpr std::uint32_t kProbeSector = 1;
constexpr std::uint8_t kDriveTypeMask = 0x0F;
constexpr std::uint8_t kSectorsMask = 0x3F;
constexpr std::uint8_t kDriveType288 = 6;
constexpr std::uint8_t kSectors288 = 36;
constexpr std::uint8_t kDriveType144 = 4;
constexpr std::uint8_t kSectors144 = 18;
constexpr int kCheckPresent = 1;
constexpr int kCheckMacVolume = 2;
constexpr int kCheckWritable = 4;

// Whether the activity indicator turns during transfers: while the start screen is up
// and while a remount is pending.
bool ticks_during_transfer(const VolumeState& vs) {
  return vs.report != nullptr && (!vs.report->main_window_ready || vs.remount_needed != 0);
}

// One BIOS transfer of `run` sectors at `at`, judged as success or failure.
bool transfer_once(VolumeState& vs, int read, ChsAddress at, std::uint32_t run,
                   std::uint8_t* buffer) {
  if (read) {
    BiosResult r = vs.disk->read(vs.drive, at, run, buffer);
    // A hard disk that reports a media change has still delivered the data.
    return r.ok() || (is_cartridge_drive(vs.drive) && r.status == kBiosStatusMediaChanged);
  }
  return vs.disk->write(vs.drive, at, run, buffer).ok();
}

}  // namespace

ChsAddress disk_chs(const DriveGeometry& g, std::uint32_t sector) {
  ChsAddress at;
  std::uint32_t spt = g.sectors_per_track;
  std::uint32_t heads = g.heads;
  if (spt == 0 || heads == 0) return at;
  std::uint32_t track = sector / spt;
  at.sector = static_cast<std::uint16_t>(sector % spt + 1);
  at.cylinder = track / heads;
  at.head = static_cast<std::uint16_t>(track % heads);
  return at;
}

std::int32_t disk_io(VolumeState& vs, int read, std::uint32_t first, std::uint32_t count,
                     std::uint8_t* buffer) {
  if (count == 0) return 0;
  if (vs.disk == nullptr || buffer == nullptr) return -1;
  if (vs.geometry.sectors_per_track == 0 || vs.geometry.heads == 0) return -1;
  // The byte count must fit the 32-bit result.
  if (count > static_cast<std::uint32_t>(INT32_MAX) / kSectorSize) return -1;

  std::uint32_t sector = first;
  std::uint32_t remaining = count;
  std::uint8_t* at_buffer = buffer;
  while (remaining > 0) {
    ChsAddress at = disk_chs(vs.geometry, sector);
    std::uint32_t run = vs.geometry.sectors_per_track - at.sector + 1u;
    if (is_cartridge_drive(vs.drive)) {
      const std::uint32_t longest = vs.disk->longest_run(vs.drive);
      run = longest != 0 ? longest : kHardDiskRun;
    }
    if (run > remaining) run = remaining;

    bool done = false;
    for (int attempt = 0; attempt < kTries && !done; ++attempt) {
      if (ticks_during_transfer(vs)) activity_tick(vs.report, 1);
      done = transfer_once(vs, read, at, run, at_buffer);
      if (!done) disk_reset(vs);
    }
    if (!done) return -1;

    remaining -= run;
    sector += run;
    at_buffer += static_cast<std::size_t>(run) * kSectorSize;
  }
  return static_cast<std::int32_t>(count * kSectorSize);
}

int disk_reset(VolumeState& vs) {
  if (vs.disk == nullptr) return -1;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (vs.disk->reset(vs.drive).ok()) return 0;
  }
  return -1;
}

int disk_get_params(VolumeState& vs, std::uint16_t drive) {
  BiosDriveParams params;
  bool got = false;
  for (int attempt = 0; attempt < kTries && !got && vs.disk != nullptr; ++attempt) {
    BiosResult r = vs.disk->get_params(drive, params);
    got = r.ok() && r.status == kBiosStatusOk;
  }
  if (!got) {
    message_box(vs.report, "Disk read parameter error.  Cannot detect proper drives.",
                MsgButtons::ok, MsgIcon::exclamation);
    return -1;
  }
  DriveGeometry g;
  g.drive_type = params.drive_type & kDriveTypeMask;
  g.sectors_per_track = params.sectors_per_track & kSectorsMask;
  g.heads = static_cast<std::uint16_t>(params.max_head + 1);
  // A 2.88 MB drive is driven as a 1.44 MB drive.
  if (g.drive_type == kDriveType288 && g.sectors_per_track == kSectors288) {
    g.drive_type = kDriveType144;
    g.sectors_per_track = kSectors144;
  }
  vs.geometry = g;
  return 0;
}

int disk_change_line(VolumeState& vs) {
  if (vs.disk == nullptr) return -1;
  BiosResult r = vs.disk->media_change(vs.drive);
  if (r.ok()) return 0;
  return r.status == kBiosStatusMediaChanged ? 1 : -1;
}

int disk_change_test(VolumeState& vs) {
  if (is_cartridge_drive(vs.drive)) return 0;
  int changed = disk_change_line(vs);
  if (changed == 1) vs.remount_needed = 1;
  return changed;
}

int disk_write_probe(VolumeState& vs) {
  // A back end that knows is asked; the others have a sector read and written back.
  if (vs.disk != nullptr) {
    const int known = vs.disk->write_protection(vs.drive);
    if (known >= 0) return known;
  }
  std::array<std::uint8_t, kSectorSize> sector{};
  if (disk_io(vs, 1, kProbeSector, 1, sector.data()) != static_cast<std::int32_t>(kSectorSize))
    return -1;
  if (disk_io(vs, 0, kProbeSector, 1, sector.data()) != static_cast<std::int32_t>(kSectorSize))
    return 1;
  return 0;
}

int disk_check_write_protect(VolumeState& vs) {
  int probe = disk_write_probe(vs);
  if (probe == 0) vs.marks.write_protect = false;
  if (probe == 1) vs.marks.write_protect = true;
  return probe;
}

int disk_state_message(VolumeState& vs, int show, int checks) {
  const bool cartridge = !is_diskette_drive(vs.drive);
  auto warn = [&](const std::string& text) {
    if (show) message_box(vs.report, text, MsgButtons::ok, MsgIcon::exclamation);
  };
  if ((checks & kCheckPresent) && vs.marks.no_disk) {
    warn(cartridge ? format_message("No cartridge in the drive NO. %x ", vs.drive)
                   : format_message("No diskette in the drive: %c ", 'a' + vs.drive));
    return -1;
  }
  if ((checks & kCheckMacVolume) && !vs.marks.mac_volume) {
    warn(cartridge ? format_message("Need a pre-formated cartridge in the drive NO. %x ", vs.drive)
                   : format_message("Not a 1.44 MB MAC formatted diskette in drive %c: ",
                                    'A' + vs.drive));
    return 1;
  }
  if ((checks & kCheckWritable) && vs.marks.write_protect) {
    warn(cartridge ? format_message("The cartridge in drive 0x%x is write protected", vs.drive)
                   : format_message("The diskette in drive %c: is write protected", vs.drive == 1 ? 'B' : 'A'));
    return 2;
  }
  return 0;
}

}  // namespace ferry

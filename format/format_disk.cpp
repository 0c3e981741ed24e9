// The format operation: medium classification, the preparation of a diskette or a
// cartridge, and the volume creation on it.
#include "format/format_disk.h"

#include <array>
#include <string>

#include "format/medium_layout.h"
#include "format/sized_layout.h"
#include "format/sized_volume.h"
#include "format/volume_create.h"
#include "volume/disk_io.h"
#include "volume/drives.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {

namespace {

constexpr std::uint8_t kTrackSectors = 18;

// A single-sector read that delivered anything counts as readable.
bool sector_readable(VolumeState& vs, std::uint32_t sector) {
  std::array<std::uint8_t, kSectorSize> buffer{};
  return disk_io(vs, 1, sector, 1, buffer.data()) > 0;
}

int layout_type(MediumClass c) {
  switch (c) {
    case MediumClass::cartridge_44: return kLayoutCartridge44;
    case MediumClass::cartridge_88: return kLayoutCartridge88;
    default: return kLayoutDiskette;
  }
}

// A cartridge is never formatted physically: its first track must verify and its
// first sector be writable. Both checks run; each failure shows its message.
bool prepare_cartridge(VolumeState& vs, const AddressField* fields) {
  bool ok = true;
  disk_reset(vs);
  if (fd_verify_track(vs, fields, kTrackSectors, 1, 0, 0) != 0) {
    message_box(vs.report,
                "This program only does 88M or 44M cartridge logical format, Please do physical "
                "format first",
                MsgButtons::ok, MsgIcon::information);
    ok = false;
  }
  std::array<std::uint8_t, kSectorSize> sector0{};
  if (disk_io(vs, 1, 0, 1, sector0.data()) != static_cast<std::int32_t>(kSectorSize) ||
      disk_io(vs, 0, 0, 1, sector0.data()) != static_cast<std::int32_t>(kSectorSize)) {
    message_box(vs.report, "Disk unwritable", MsgButtons::ok, MsgIcon::stop);
    ok = false;
  }
  return ok;
}

}  // namespace

MediumClass format_classify_medium(VolumeState& vs) {
  if (disk_get_params(vs, vs.drive) != 0) return MediumClass::not_ready;
  if (!is_cartridge_drive(vs.drive)) return MediumClass::diskette;
  if (!sector_readable(vs, 0)) return MediumClass::not_ready;
  // The last readable sector tells the size: one past a known size is a larger medium.
  if (sector_readable(vs, kCartridge88Sectors)) return MediumClass::unsupported;
  if (sector_readable(vs, kCartridge88Sectors - 1)) return MediumClass::cartridge_88;
  if (sector_readable(vs, kCartridge44Sectors)) return MediumClass::unsupported;
  if (sector_readable(vs, kCartridge44Sectors - 1)) return MediumClass::cartridge_44;
  return MediumClass::unsupported;
}

std::uint32_t format_medium_sectors(VolumeState& vs) {
  if (!sector_readable(vs, 0)) return 0;
  // Sector `low` reads; sector `high` does not (or is past 32-bit sector numbers).
  std::uint64_t low = 0;
  std::uint64_t high = 1;
  while (high <= 0xFFFFFFFFu && sector_readable(vs, static_cast<std::uint32_t>(high))) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    const std::uint64_t mid = low + (high - low) / 2;
    if (mid <= 0xFFFFFFFFu && sector_readable(vs, static_cast<std::uint32_t>(mid))) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return static_cast<std::uint32_t>(low + 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : low + 1);
}

int format_mac_disk(VolumeState& vs, const char* name, const FormatChoice& choice) {
  MediumClass medium = format_classify_medium(vs);
  // A hard-disk medium of another size, or one that is to get a partition map: laid out
  // by the sizing rules at the size it has.
  MediumLayout sized{};
  bool use_sized = false;
  // A diskette drive that holds a smaller medium that reads (the image of a 400K or 800K
  // diskette) gets a volume at that size instead of a physical format to 1.44 MB.
  if (medium == MediumClass::diskette && sector_readable(vs, 0) &&
      !sector_readable(vs, kDisketteSectors - 1)) {
    const std::uint32_t sectors = format_medium_sectors(vs);
    if (sized_layout(sectors, false, sized) == SizeVerdict::ok && sized.type == kLayoutSized) {
      use_sized = true;
    } else {
      message_box(vs.report,
                  format_message("Format is not supported on this device: a medium of %lu sectors "
                                 "is too small for a Mac volume (%s)",
                                 static_cast<unsigned long>(sectors), sized_layout_limits().c_str()),
                  MsgButtons::ok, MsgIcon::stop);
      return -1;
    }
  }
  if (is_cartridge_drive(vs.drive) &&
      (medium == MediumClass::unsupported || (choice.device && medium != MediumClass::not_ready))) {
    const std::uint32_t sectors = format_medium_sectors(vs);
    const SizeVerdict verdict = sized_layout(sectors, choice.device, sized, choice.device_start);
    if (verdict != SizeVerdict::ok) {
      message_box(vs.report,
                  format_message("Format is not supported on this device: a medium of %lu sectors "
                                 "is %s for a Mac volume (%s)",
                                 static_cast<unsigned long>(sectors),
                                 verdict == SizeVerdict::too_small ? "too small" : "too large",
                                 sized_layout_limits().c_str()),
                  MsgButtons::ok, MsgIcon::stop);
      return -1;
    }
    use_sized = sized.type == kLayoutSized;
    medium = sized.type == kLayoutCartridge88   ? MediumClass::cartridge_88
             : sized.type == kLayoutCartridge44 ? MediumClass::cartridge_44
                                                : medium;
  }
  if (medium == MediumClass::not_ready) {
    message_box(vs.report, "Disk not ready or physically unformatted", MsgButtons::ok, MsgIcon::stop);
    return -1;
  }
  if (medium == MediumClass::unsupported && !use_sized) {
    message_box(vs.report, "Format is not supported on this device", MsgButtons::ok, MsgIcon::stop);
    return -1;
  }

  std::array<AddressField, kTrackSectors> fields{};
  fd_build_address_fields(fields.data(), kTrackSectors, 0, 0);
  bool prepared = true;
  if (!is_diskette_drive(vs.drive)) {
    prepared = prepare_cartridge(vs, fields.data());
  } else if (use_sized) {
    // A smaller diskette's image has its tracks already.
  } else if (format_diskette_tracks(vs) != 0) {
    message_box(vs.report,
                format_message("Can not Format the diskette in drive %c:", vs.drive == 1 ? 'B' : 'A'),
                MsgButtons::ok, MsgIcon::none);
    prepared = false;
  }
  if (!prepared) return -1;

  const int created = use_sized ? hfs_create_sized_volume(vs, sized, name)
                                : hfs_create_volume(vs, layout_type(medium), name);
  if (created != 0) return -1;
  vs.marks.no_disk = false;
  vs.marks.mac_volume = true;
  return 0;
}

int format_with_label(VolumeState& vs, const char* label, const FormatChoice& choice) {
  std::string name = label == nullptr ? "" : label;
  if (name.size() > kFormatLabelMax) name.resize(kFormatLabelMax);
  if (format_mac_disk(vs, name.c_str(), choice) != 0) return -1;
  vs.remount_needed = 1;
  return 0;
}

}  // namespace ferry

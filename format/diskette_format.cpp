// The physical format of a 1.44 MB diskette through the disk services: set media type,
// the format parameter table in vector 1Eh for the duration, 160 tracks from their
// address fields, both tracks of cylinder 0 verified.
#include <array>

#include "format/format_disk.h"
#include "volume/disk_io.h"
#include "volume/report.h"

namespace ferry {

namespace {

// The set-media, format and verify calls share one pattern: up to kTries attempts on the current
// drive, a reset after each failed one, then 0 or a nonzero code. The track loop at the end drives
// them. Setting the media type comes first because it yields the parameter table that must be
// installed while tracks are formatted. The first failure stops the loop, and the previous table
// is restored after it.
constexpr int kTries = 3;
constexpr std::uint32_t kMaxCylinder = 79;
constexpr std::uint8_t kSectorsPerTrack = 18;
constexpr std::uint16_t kHeads = 2;
constexpr std::uint8_t kSizeCode512 = 2;

}  // namespace

void fd_build_address_fields(AddressField* fields, std::uint8_t sectors, std::uint32_t cylinder,
                             std::uint16_t head) {
  // Rounded up, because the even slots outnumber the odd ones when the count is odd: with 9
  // sectors half is 5, slots 0, 2, 4, 6, 8 take sectors 1 to 5 and slots 1, 3, 5, 7 take 6 to 9.
  const unsigned half = (sectors + 1u) / 2u;
  for (unsigned i = 0; i < sectors; ++i) {
    fields[i].cylinder = static_cast<std::uint8_t>(cylinder);
    fields[i].head = static_cast<std::uint8_t>(head);
    fields[i].sector = static_cast<std::uint8_t>(i % 2 == 0 ? 1 + i / 2 : half + 1 + i / 2);
    fields[i].size_code = kSizeCode512;
  }
}

int fd_set_media(VolumeState& vs, std::uint32_t max_cylinder, std::uint8_t sectors,
                 DisketteParamTable** table) {
  if (vs.disk == nullptr) return -1;
  BiosResult r;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    DisketteParamTable* got = nullptr;
    r = vs.disk->set_media(vs.drive, max_cylinder, sectors, &got);
    if (r.ok() && r.status == kBiosStatusOk) {
      // The caller's pointer is written only on success and is left alone when all tries fail.
      if (table != nullptr) *table = got;
      return 0;
    }
    disk_reset(vs);
  }
  // A failed try can still carry status 0, which the caller would take for success; -1 stands in
  // for it.
  return r.status != 0 ? r.status : -1;
}

int fd_format_track(VolumeState& vs, const AddressField* fields, std::uint8_t sectors,
                    std::uint32_t cylinder, std::uint16_t head) {
  if (vs.disk == nullptr) return -1;
  BiosResult r;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    r = vs.disk->format_track(vs.drive, cylinder, head, sectors, fields);
    if (r.ok()) return 0;
    disk_reset(vs);
  }
  return r.status != 0 ? r.status : -1;
}

int fd_verify_track(VolumeState& vs, const AddressField* /*fields*/, std::uint8_t sectors,
                    std::uint16_t first_sector, std::uint32_t cylinder, std::uint16_t head) {
  if (vs.disk == nullptr) return -1;
  ChsAddress at{cylinder, head, first_sector};
  BiosResult r;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    r = vs.disk->verify(vs.drive, at, sectors);
    if (r.ok() && r.status == kBiosStatusOk) return 0;
    disk_reset(vs);
  }
  return r.status != 0 ? r.status : -1;
}

int format_diskette_tracks(VolumeState& vs) {
  ReportState* rs = vs.report;
  if (rs != nullptr) rs->fork_selector = ForkSelector::percentage;
  activity_reset(rs);
  progress_report(rs, 0);

  DisketteParamTable* table = nullptr;
  if (fd_set_media(vs, kMaxCylinder, kSectorsPerTrack, &table) != 0) {
    message_box(rs, "Set media error,Invalid media", MsgButtons::ok, MsgIcon::exclamation);
    return -1;
  }
  // Read before the new table goes in, since it is what gets restored at the end. The return above
  // needs no restoring: nothing has been installed by then.
  DisketteParamTable* saved = vs.disk->parameter_vector();
  vs.disk->set_parameter_vector(table);

  int result = 0;
  std::array<AddressField, kSectorsPerTrack> fields{};
  for (std::uint32_t c = 0; c <= kMaxCylinder && result == 0; ++c) {
    for (std::uint16_t h = 0; h < kHeads && result == 0; ++h) {
      activity_tick(rs, 1);
      progress_report(rs, c + 1);
      fd_build_address_fields(fields.data(), kSectorsPerTrack, c, h);
      if (fd_format_track(vs, fields.data(), kSectorsPerTrack, c, h) != 0) {
        message_box(rs, "Failed to format this diskette!", MsgButtons::ok, MsgIcon::exclamation);
        result = -1;
        // Leaves the head loop only; the nonzero result then ends the cylinder loop as well.
        break;
      }
      // Only cylinder 0 goes on to the verify, once for each head and before the next track is
      // formatted.
      if (c != 0) continue;
      fd_build_address_fields(fields.data(), kSectorsPerTrack, 0, h);
      disk_reset(vs);
      if (fd_verify_track(vs, fields.data(), kSectorsPerTrack, 1, 0, h) != 0) {
        message_box(rs, "Invalid media track 0 bad!", MsgButtons::ok, MsgIcon::exclamation);
        result = -1;
      }
    }
  }
  // Every path that installed the format's table puts the old one back.
  vs.disk->set_parameter_vector(saved);
  return result;
}

}  // namespace ferry

// The format operation: finds out what medium the current drive holds, prepares it
// (a physical format for a diskette, a verify and write check for a cartridge), and
// lays a new HFS volume on it.
#pragma once

#include <cstdint>

#include "volume/disk_services.h"
#include "volume/volume_state.h"

namespace ferry {

// What the medium in the current drive is, for the format.
enum class MediumClass { diskette, cartridge_44, cartridge_88, not_ready, unsupported };

// What the caller asks of the format beyond the name.
struct FormatChoice {
  bool device = false;  // a hard-disk medium gets a partition map (the cartridges have one)
  std::uint32_t device_start = 96;  // where the volume of such a map starts
};

// Formats the current drive (vs.drive) as a Mac volume named `name` (the dialog hands at
// most 26 characters). A diskette drive holds a 1.44 MB diskette; a hard-disk medium of
// a cartridge's size gets the cartridge's layout, one of any other size a volume laid
// out by the sizing rules (sized_layout.h) at the size it has, bare or with a partition
// map as `choice` says. On success clears the no-disk mark and sets the Mac-volume
// mark. Returns 0, or -1 after the failure's messages.
int format_mac_disk(VolumeState& vs, const char* name, const FormatChoice& choice = {});

// What the format dialog and the command line run with the label the user gave: the
// label cut to the kFormatLabelMax characters the dialog takes, format_mac_disk, and on
// success the remount-needed flag, so that the next command mounts the new volume.
// Returns 0, or -1 after the failure's messages.
inline constexpr std::size_t kFormatLabelMax = 26;
int format_with_label(VolumeState& vs, const char* label, const FormatChoice& choice = {});

// The sectors of the medium in the current hard-disk drive: one past the last sector a
// single-sector read delivers, found by doubling and halving. 0 when sector 0 does not
// read. Needs the drive's geometry queried.
std::uint32_t format_medium_sectors(VolumeState& vs);

// Classifies the current drive's medium: a diskette drive holds a diskette; on a hard
// disk, sector 0 must read and the last readable of the probe sectors 173456, 173455,
// 86700, 86699 decides. Queries the geometry first (a failure is "not ready").
MediumClass format_classify_medium(VolumeState& vs);

// The physical format of a 1.44 MB diskette: 80 cylinders of 2 heads, 18 sectors each,
// under the format parameter table, cylinder 0 verified. Progress 1 to 80 per cent.
// Returns 0, or -1 after a message.
int format_diskette_tracks(VolumeState& vs);

// Set media type for format (max cylinder, sectors per track), up to 3 tries with a
// reset after each failure. Returns 0 with the parameter table's address in *table, or
// the failing status.
int fd_set_media(VolumeState& vs, std::uint32_t max_cylinder, std::uint8_t sectors,
                 DisketteParamTable** table);

// Formats one track from its address fields, up to 3 tries with a reset after each
// failure. Returns the BIOS status of the last try, 0 on success.
int fd_format_track(VolumeState& vs, const AddressField* fields, std::uint8_t sectors,
                    std::uint32_t cylinder, std::uint16_t head);

// Verifies `sectors` sectors from `first_sector` of a track, up to 3 tries with a reset
// after each failure. Returns 0 on success, else the last status (nonzero).
int fd_verify_track(VolumeState& vs, const AddressField* fields, std::uint8_t sectors,
                    std::uint16_t first_sector, std::uint32_t cylinder, std::uint16_t head);

// Fills `fields` with the address fields of a track, interleaved 1, 10, 2, 11, ... 9, 18
// for 18 sectors: entry i carries sector 1 + i/2 when i is even, and
// (sectors + 1) / 2 + 1 + i/2 when odd.
void fd_build_address_fields(AddressField* fields, std::uint8_t sectors, std::uint32_t cylinder,
                             std::uint16_t head);

}  // namespace ferry

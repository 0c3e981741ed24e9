// Lays an empty HFS volume on a prepared medium: boot area, partition map (cartridges),
// master block and its alternate, bitmap, the two tree files and the desktop files,
// written sector by sector by absolute sector number.
#pragma once

#include <cstdint>

#include "format/medium_layout.h"
#include "volume/volume_state.h"

namespace ferry {

// Shows "Creating Mac diskette logical structure..." in the format dialog's message
// line ("cartridge" for the two cartridges), then runs the layout of `type` (0 diskette, 1 44 MB, 2 88 MB) with `name`
// ("Untitled" when empty). Returns 0, or -1 after "Can not transfer system" (also for
// an unknown type).
int hfs_create_volume(VolumeState& vs, int type, const char* name);

// The three layouts: their fixed list of sector writes with the progress in per cent
// (fork selector 3 while they run, put back on success). The name is made an HFS name
// and cut to 27 characters. Return 0, or -1 at the first failed write (what was written
// stays, the fork selector keeps 3).
int layout_diskette(VolumeState& vs, const char* name);
int layout_cartridge_44(VolumeState& vs, const char* name);
int layout_cartridge_88(VolumeState& vs, const char* name);

// Stamps a master block image in `buffer` (512 bytes): the clock's HFS date as creation
// and modification date, and `name` (at most 27 characters) as the volume name.
void stamp_master_block(std::uint8_t* buffer, const char* name);

// The name a layout gives the volume for the name it was handed: an HFS name (':' as
// '_') of at most 27 characters, "Untitled" when nothing is left. `out` needs 32 bytes.
void layout_volume_name(const char* name, char* out);

}  // namespace ferry

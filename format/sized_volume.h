// Writes a new volume laid out by the sizing rules (sized_layout.h): the partition map
// of a device image, the boot blocks, master block and its alternate, bitmap, the two
// tree files and the desktop files, by absolute sector number.
#pragma once

#include "format/medium_layout.h"
#include "volume/volume_state.h"

namespace ferry {

// Lays the volume of `m` on the current drive with `name` (made an HFS name of at most
// 27 characters, "Untitled" when empty). Every sector of the structures is written: the
// map area, the boot blocks, the whole bitmap, every tree node and the desktop files;
// the rest of the volume is left as it is. Progress in per cent (fork selector 3 while
// it runs, put back on success). Returns 0, or -1 at the first failed write.
int layout_sized(VolumeState& vs, const MediumLayout& m, const char* name);

// What hfs_create_volume is for the fixed media: the status line, the default name, and
// "Can not transfer system" on failure. Returns 0 or -1.
int hfs_create_sized_volume(VolumeState& vs, const MediumLayout& m, const char* name);

}  // namespace ferry

// Mounting a volume: partition map, master block, tree file extents, caches, and the
// current directory.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// Releases, probes the drive, finds the partition, loads the volume and makes the root
// current. Returns 0, -1 drive not usable, -2 no valid HFS volume.
int volume_mount(VolumeState& vs);
// Drops caches and extent lists without writing; sets remount_needed.
void volume_release(VolumeState& vs);
// Geometry query and write probe into vs.write_protected: 0, 1, or -1.
int volume_probe_drive(VolumeState& vs);
// Master block, block size, caches, extent lists. Returns 0 or -1.
int volume_load(VolumeState& vs);
// Makes directory `id` current. Returns 0, or -3 (current directory unchanged).
int dir_set_current(VolumeState& vs, std::uint32_t id);

// The current directory's own ID, its parent's ID, its valence.
std::uint32_t current_dir_id(const VolumeState& vs);
std::uint32_t current_parent_id(const VolumeState& vs);
std::uint16_t current_valence(const VolumeState& vs);

}  // namespace ferry

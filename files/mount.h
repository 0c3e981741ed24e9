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

// The check before an operation on the volume: the change line, then a mount when one is
// needed. *mounted (may be null) becomes 1 after a mount and 0 when none was needed; a
// failing change line leaves it. After a failure the volume is released and partition 1
// selected again. Returns 0, ERR_DISK from the change line, or the mount's negative result.
std::int16_t volume_mount_check(VolumeState& vs, std::int16_t* mounted);

// The current directory's own ID, its parent's ID, its valence.
std::uint32_t current_dir_id(const VolumeState& vs);
std::uint32_t current_parent_id(const VolumeState& vs);
std::uint16_t current_valence(const VolumeState& vs);

}  // namespace ferry

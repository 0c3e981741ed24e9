// Placeholder until the real implementation lands: every operation fails.
#include "volume/mount.h"
namespace ferry {
int volume_mount(VolumeState&) { return -1; }
// Changes nothing but the flag, so repeated calls are harmless.
void volume_release(VolumeState& vs) { vs.remount_needed = 1; }
int volume_probe_drive(VolumeState&) { return -1; }
// The output pointers are not written on -1, so a caller must not read them afterwards.
int partition_find(VolumeState&, char*, std::uint32_t*, std::uint32_t*, int) { return -1; }
int volume_load(VolumeState&) { return -1; }
// Leaves the state untouched, which keeps the current directory unchanged on -3.
int dir_set_current(VolumeState&, std::uint32_t) { return -3; }
std::uint32_t current_dir_id(const VolumeState&) { return 0; }
std::uint32_t current_parent_id(const VolumeState&) { return 0; }
std::uint16_t current_valence(const VolumeState&) { return 0; }
}  // namespace ferry

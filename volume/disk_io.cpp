// Placeholder until the real implementation lands: every operation fails.
#include "volume/disk_io.h"
namespace ferry {
std::int32_t disk_io(VolumeState&, int, std::uint32_t, std::uint32_t, std::uint8_t*) { return -1; }
int disk_reset(VolumeState&) { return -1; }
int disk_get_params(VolumeState&, std::uint16_t) { return -1; }
int disk_change_line(VolumeState&) { return -1; }
int disk_change_test(VolumeState&) { return -1; }
int disk_write_probe(VolumeState&) { return -1; }
int disk_check_write_protect(VolumeState&) { return -1; }
int disk_state_message(VolumeState&, int, int) { return -1; }
ChsAddress disk_chs(const DriveGeometry&, std::uint32_t) { return {}; }
}  // namespace ferry

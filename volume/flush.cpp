// Placeholder until the real implementation lands: every operation fails.
#include "volume/flush.h"
namespace ferry {
int volume_flush(VolumeState&) { return -1; }
void volume_next_id(VolumeState&) {}
}  // namespace ferry

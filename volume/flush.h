// Writing a mounted volume back: the master block copy, then every changed cached block.
#pragma once

#include "volume/volume_state.h"

namespace ferry {

// Returns 0 (also when write-protected: nothing is written), or -1 when the master block
// write failed or a changed node lies beyond its tree file's extents.
int volume_flush(VolumeState& vs);
// Advances the next catalog node ID in the master block copy (all ones wraps to 33).
void volume_next_id(VolumeState& vs);

}  // namespace ferry

// Writing a mounted volume back: the master block copy, then every changed cached block.
#pragma once

#include "volume/volume_state.h"

namespace ferry {

// Returns 0 (also when write-protected: nothing is written), or -1 when the master block
// write failed (then nothing else is written), a block write failed (that block stays
// changed) or a changed node lies beyond its tree file's extents.
int volume_flush(VolumeState& vs);
// Whether volume_flush would write anything the disk does not hold already: a writable
// volume with a changed cached block, or a master block copy other than the one the last
// flush wrote to the same place.
bool volume_flush_pending(const VolumeState& vs);
// Advances the next catalog node ID in the master block copy (all ones wraps to 33).
void volume_next_id(VolumeState& vs);

}  // namespace ferry

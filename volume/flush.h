// Writing a mounted volume back: the master block copy, then every changed cached block;
// and batches of commands that write back together.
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
// The end of one change to the volume: flushes at once, or, while a batch is open,
// only when the cache is crowded (cache_crowded), so that the next change need not
// write a block on its own. Returns what volume_flush returns, or 0.
int volume_settle(VolumeState& vs);
// Opens a batch: the changing commands leave their changes in the cache for the batch's
// end, flushing part way only when the cache gets crowded or a change needs it.
void volume_batch_begin(VolumeState& vs);
// Closes the batch and flushes what it left. Returns 0, or -1 when that flush failed or
// changes of the batch were dropped unwritten (the volume was released in between).
int volume_batch_end(VolumeState& vs);
// Advances the next catalog node ID in the master block copy (all ones wraps to 33).
void volume_next_id(VolumeState& vs);

}  // namespace ferry

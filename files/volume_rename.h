// The volume's name: in the master block, in the root directory's record and in its
// thread, which must agree.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// Results of volume_rename besides the catalog_move results it passes on.
inline constexpr int kRenameDone = 0;
inline constexpr int kRenameBadName = -9;  // empty, longer than 27 characters, or with ':'

// Names the volume `name` (1 to 27 characters, no ':'): the master block's name, the root
// directory's key and the root's thread record; the volume is flushed. Returns 0, or a
// negative MoveResult of catalog_move.h (kMoveWriteProtected, kMoveFailed, kRenameBadName).
int volume_rename(VolumeState& vs, const char* name);

}  // namespace ferry

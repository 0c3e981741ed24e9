// The volume bitmap: first-fit runs of free allocation blocks, marking runs used or free.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// First run of `count` free blocks from the allocation search start. 0 found, -1 none/failure.
int alloc_find_run(VolumeState& vs, std::uint32_t count, std::uint32_t& first);
// Marks (mode > 0) or frees (mode <= 0) a run and adjusts the free-block count. 0 or -1.
int alloc_mark_run(VolumeState& vs, std::uint32_t first, std::uint32_t count, int mode);

}  // namespace ferry

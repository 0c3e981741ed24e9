// The volume bitmap: first-fit runs of free allocation blocks, marking runs used or free.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// First run of `count` free blocks from the allocation search start. 0 found, -1 none/failure.
int alloc_find_run(VolumeState& vs, std::uint32_t count, std::uint32_t& first);
// Marks (mode > 0) or frees (mode <= 0) a run and adjusts the free-block count. 0 or -1.
int alloc_mark_run(VolumeState& vs, std::uint32_t first, std::uint32_t count, int mode);

// The run to take for `wanted` blocks when free space may lie in holes: the first run of
// `wanted` free blocks from the allocation search start (as alloc_find_run), else the
// longest free run there is (the first met from the search start among equals). Nothing
// is marked. Returns 0 with first and count (1 <= count <= wanted), or -1 when no block
// is free or a bitmap block cannot be read.
int alloc_find_some_run(VolumeState& vs, std::uint32_t wanted, std::uint32_t& first,
                        std::uint32_t& count);

// Allocation blocks that can still be handed out, every one of them usable by a fork or
// a tree file however the free space is split: the free blocks of the bitmap, no more
// than the master block's free-block count (which every marking lowers). Returns 0 with
// count, or -1 when a bitmap block cannot be read.
int alloc_usable_blocks(VolumeState& vs, std::uint32_t& count);

}  // namespace ferry

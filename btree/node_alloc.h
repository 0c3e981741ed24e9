// Node allocation with growth of the tree files, and appending runs to a fork's extents.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// A free node of tree code 0 or 1, marked in use. When none is free the tree file grows:
//  - by one clump: the tree's clump size rounded up to whole allocation blocks, at least
//    one (two nodes' worth when the growth must begin with a new map node), or by all
//    the free blocks when fewer than that are free;
//  - over as many runs as the free space offers: a run of the whole clump when there is
//    one, else the longest holes in turn;
//  - the catalog file records its runs in its master block record, then in overflow
//    records of the extents tree (file ID 4); the extents file takes only runs its
//    master block record can hold (its three descriptors, the last one widened by a
//    run that continues it), and its growth ends at the first run it cannot hold.
// A growth keeps every run it took even when it ends short. Returns 0 with node set, or
// -1 (nothing changed when no block is free or none can be recorded).
int bt_alloc_node(VolumeState& vs, int code, std::uint32_t& node);

// Allocation blocks tree code 0 or 1 would take from the free space before `nodes`
// more of its nodes could be handed out: 0 while it has that many free nodes, else
// whole clumps (each counted as handing out one node less, for a map node). Returns 0
// with blocks, or -1 when the header cannot be read.
int bt_growth_blocks(VolumeState& vs, int code, std::uint32_t nodes, std::uint32_t& blocks);

// Appends run (e, f) to a fork of d blocks: into the caller's 12-byte first extent record
// or the extents overflow tree. Returns 0, or -1. Never touches the bitmap.
int fork_add_extent(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id, std::uint32_t d,
                    std::uint32_t e, std::uint32_t f, std::uint8_t* extent_record);

}  // namespace ferry

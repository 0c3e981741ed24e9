// Node allocation with growth of the tree files, and appending runs to a fork's extents.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// A free node of tree code 0 or 1, marked in use; grows the tree file by a clump when
// none is free (the tree's clump size rounded up to whole allocation blocks, at least
// one; a new map node when the maps cannot describe the new nodes). The extents file
// grows only while its master block record can take the run. Returns 0 with node set,
// or -1 (nothing changed when the volume has no room for a clump).
int bt_alloc_node(VolumeState& vs, int code, std::uint32_t& node);

// Appends run (e, f) to a fork of d blocks: into the caller's 12-byte first extent record
// or the extents overflow tree. Returns 0, or -1. Never touches the bitmap.
int fork_add_extent(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id, std::uint32_t d,
                    std::uint32_t e, std::uint32_t f, std::uint8_t* extent_record);

}  // namespace ferry

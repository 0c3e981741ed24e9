// Record deletion, release of emptied nodes, and release of a file fork's blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "volume/volume_state.h"

namespace ferry {

// Deletes the record (parent, name) of exactly `type` at `level` (callers use 1).
// Nodes never merge: a node that empties is unlinked, freed and its parent entry
// deleted in turn; the tree becomes empty when its root empties.
// Returns 0 deleted (or level above the depth), -1 failure (nothing changed when the
// record is not there or a node on the way is damaged).
int cat_delete(VolumeState& vs, int level, std::uint32_t parent, const char* name,
               std::uint8_t type);
int ext_delete(VolumeState& vs, int level, std::uint8_t fork, std::uint32_t file_id,
               std::uint32_t start_block);

// Gives back every allocation block of a fork (data_fork nonzero: data, zero: resource),
// removes its overflow extent records and clears its sizes in the catalog record.
// pname is length-prefixed. Returns 1 released, 0 the fork had no blocks, -1 failure.
// A fork whose extents do not cover its physical length is refused unchanged.
int fork_release(VolumeState& vs, std::uint32_t parent, const std::uint8_t* pname, int data_fork);
// The same for the file record at index `idx` of catalog leaf `leaf`, as a search found
// it; with `key` (length byte first) the record there must have that key, else -1.
int fork_release_at(VolumeState& vs, std::uint32_t leaf, int idx, const std::uint8_t* key,
                    int data_fork);

// A run of allocation blocks of a fork.
struct ForkRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};
// The runs of one fork of a file record (a catalog file record, 102 bytes) in fork order,
// and the start blocks of its overflow records, found and checked without any change.
// Returns 0, or -1 when its extents do not cover its physical length.
int fork_map(VolumeState& vs, const std::uint8_t* file_record, int data_fork, std::vector<ForkRun>& runs,
             std::vector<std::uint32_t>& overflow_starts);
// Gives back a fork fork_map found that no catalog record names any more: its overflow
// records leave the extents tree and its runs the bitmap. Returns 0, or -1 when a
// record or a run could not be given back (the rest still is).
int fork_give_back(VolumeState& vs, std::uint8_t fork_type, std::uint32_t file_id, const std::vector<ForkRun>& runs,
                   const std::vector<std::uint32_t>& overflow_starts);

}  // namespace ferry

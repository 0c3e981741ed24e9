// Key orders of the catalog and extents trees, the root-to-leaf search, the node map.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// 1 search name greater, 0 equal, -1 smaller; only a-z fold.
int cat_compare_name(const char* search, const std::uint8_t* record_name);

// Searches the catalog at height `level` (1 = leaf) for key (parent, name). At level 1
// `type` is the record type expected (1 directory, 2 file, 3 thread).
// Returns 1 found, 0 not found, -2 found at level 1 with another type, -1 failure.
// node/index: the node reached and the equal record, or the last smaller one (-1: none).
int cat_search(VolumeState& vs, int level, std::uint32_t parent, const char* name,
               std::uint8_t type, std::uint32_t& node, int& index);

// The same for the extents tree key (fork, file, start block).
int ext_search(VolumeState& vs, int level, std::uint8_t fork, std::uint32_t file_id,
               std::uint32_t start_block, std::uint32_t& node, int& index);

// Marks node n of tree code 0 or 1 used or free in the node map and adjusts the
// header's free-node count. Returns 0, or -1 refused or failed.
int bt_map_set(VolumeState& vs, int code, std::uint32_t n, bool in_use);

// Nodes of a tree: its file size / 512.
std::uint32_t bt_node_count(const VolumeState& vs, int code);

}  // namespace ferry

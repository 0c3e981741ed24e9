// Record insertion with rotation to the left sibling, node split and root growth.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// Inserts at height `level`. At level 1 `record` is a catalog key (length byte first)
// and `data` the catalog record (its first byte the type: 70, 46 or 102 bytes by type);
// above level 1 `record` is a whole 42-byte index record and data is null.
// A record that becomes the first of its node carries its key into the parent entries.
// Returns 0 inserted (or level above the depth: nothing to do), -1 failure (also when
// the key exists at level 1, whatever its type, and when the catalog is empty). A split that cannot have the nodes it
// needs fails before any node changes; a read or write failing later is reported as -1.
int cat_insert(VolumeState& vs, int level, const std::uint8_t* record, const std::uint8_t* data);

// Extents tree: at level 1 the record holds the extent (first, count), above it `child`.
// Start block, first block and count must fit in 16 bits (-1 otherwise). An empty tree
// takes no record (0): its first record is made by fork_add_extent.
int ext_insert(VolumeState& vs, int level, std::uint8_t fork, std::uint32_t file_id,
               std::uint32_t start_block, std::uint32_t ext_first, std::uint32_t ext_count,
               std::uint32_t child);

// Inserts a whole overflow record keyed (fork, file, start block): `extent_record` is its
// 12 bytes, three extent descriptors. Returns 0, or -1 (also when the key exists or the
// tree is empty).
int ext_insert_record(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id, std::uint32_t start_block,
                      const std::uint8_t* extent_record);

// Changes the index record found at `level` under the old key to the new key and child;
// repeats one level up while it is the first record of its node. 0, or -1.
int cat_replace_index_key(VolumeState& vs, int level, std::uint32_t old_parent,
                          const char* old_name, std::uint32_t new_parent, const char* new_name,
                          std::uint32_t child);
int ext_replace_index_key(VolumeState& vs, int level, std::uint8_t old_fork,
                          std::uint32_t old_file, std::uint32_t old_start, std::uint8_t new_fork,
                          std::uint32_t new_file, std::uint32_t new_start, std::uint32_t child);

}  // namespace ferry

// What the changing B-tree operations share across both trees: a key taken from a record,
// index records built from a key, the search by such a key, and node reads that check
// the node before it is used.
#pragma once

#include <array>
#include <cstdint>

#include "volume/hfs_format.h"
#include "volume/volume_state.h"

namespace ferry {

using NodeBuffer = std::array<std::uint8_t, kNodeSize>;

// A key of either tree. Catalog: id is the parent directory ID and name the record name
// (NUL-terminated, at most 31 characters). Extents: id is the file ID, with fork and the
// 16-bit start block.
struct BtKey {
  std::uint32_t id = 0;
  std::uint8_t fork = 0;
  std::uint32_t start = 0;
  std::array<char, kMaxNameLength + 1> name{};
};

// The key of record i of a node of tree code `code`. Returns 0, or -1 when the record is
// too short for the key it claims or the name is longer than 31 characters.
int bt_key_of(int code, const std::uint8_t* node, int i, BtKey& key);

// Catalog key from a parent ID and a NUL-terminated name (cut at 31 characters).
BtKey bt_catalog_key(std::uint32_t parent, const char* name);
// Extents key; the start block keeps its low 16 bits, as on disk.
BtKey bt_extents_key(std::uint8_t fork, std::uint32_t file_id, std::uint32_t start);

// Size of an index record of the tree: 42 (catalog) or 12 (extents).
int bt_index_record_size(int code);
// Writes the index record for key and child into out (bt_index_record_size bytes).
void bt_build_index_record(int code, const BtKey& key, std::uint32_t child, std::uint8_t* out);
// Overwrites index record i of node with key and child. Returns 0, or -1 when the record
// is not an index record of the tree's size.
int bt_rewrite_index_record(int code, std::uint8_t* node, int i, const BtKey& key,
                            std::uint32_t child);

// cat_search or ext_search for key at level (type matters at level 1 of the catalog).
int bt_search_key(VolumeState& vs, int code, int level, const BtKey& key, std::uint8_t type,
                  std::uint32_t& node, int& index);

// Reads the header node of a tree (bt_read_header of btree/search.h without the decoded
// fields). Returns 0 or -1.
int bt_read_header_node(VolumeState& vs, int code, std::uint8_t* buf);
// Reads node n and checks that it is a tree node of the given height (leaf at 1, index
// above) with a sound record layout. Returns 0 or -1.
int bt_read_tree_node(VolumeState& vs, int code, std::uint32_t n, int height, std::uint8_t* buf);

// Header record fields.
std::uint16_t bt_depth(const std::uint8_t* header);
std::uint32_t bt_root(const std::uint8_t* header);

// Catalog file ID 4 or extents file ID 3 for a tree code.
std::uint32_t bt_file_id(int code);

}  // namespace ferry

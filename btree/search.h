// Key orders of the catalog and extents trees, the root-to-leaf search, the node map.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// Compares a search name with a catalog record's name in the Macintosh catalog order
// (case folded, accents significant). search: NUL-terminated; record_name: length byte,
// then the characters (a length above 31 reads as 31).
// Returns 1 search name greater, 0 equal, -1 smaller.
int cat_compare_name(const char* search, const std::uint8_t* record_name);

// Compares two catalog keys in place (parent ID, then name). Both keys must have passed
// cat_key_sane. Returns 1 a greater, 0 equal, -1 smaller.
int cat_compare_keys(const std::uint8_t* a, const std::uint8_t* b);

// Compares two extents keys in place (file ID, fork type, start block). Both keys must
// have passed ext_key_sane. Returns 1 a greater, 0 equal, -1 smaller.
int ext_compare_keys(const std::uint8_t* a, const std::uint8_t* b);

// Searches the catalog at height `level` (1 = leaf) for key (parent, name). At level 1
// `type` is the record type expected (1 directory, 2 file, 3 thread).
// Returns 1 found, 0 not found, -2 found at level 1 with another type, -1 failure.
// node/index: the node reached and the equal record, or the last smaller one (-1: none).
// A malformed node on the path, a node number outside the tree file, or a name longer
// than 31 characters gives -1; node and index are then unchanged.
int cat_search(VolumeState& vs, int level, std::uint32_t parent, const char* name,
               std::uint8_t type, std::uint32_t& node, int& index);

// Declares that the catalog writes made since vs.catalog_changes was `before` kept
// every key and record type where it was (a record's data changed in place): the
// searches made before them keep their answers.
void cat_search_answers_hold(VolumeState& vs, std::uint64_t before);

// Declares that the leaf record (parent, name) of `type` is record `index` of leaf `node`
// as the catalog now stands (an insertion just put it there): a search for that key
// before the catalog changes again takes this answer.
void cat_search_found_at(VolumeState& vs, std::uint32_t parent, const char* name, std::uint8_t type,
                         std::uint32_t node, int index);

// The same for the extents tree key (fork, file, start block). An empty extents tree
// gives 0 with node 0 and index -1.
int ext_search(VolumeState& vs, int level, std::uint8_t fork, std::uint32_t file_id,
               std::uint32_t start_block, std::uint32_t& node, int& index);

// Marks node n of tree code 0 or 1 used or free in the node map and adjusts the
// header's free-node count. Returns 0, or -1 refused or failed (n outside the tree, no
// free node left to mark, a broken map chain, a read or write failure).
int bt_map_set(VolumeState& vs, int code, std::uint32_t n, bool in_use);

// Nodes of a tree: its file size / 512.
std::uint32_t bt_node_count(const VolumeState& vs, int code);

// The fields of a tree's header record.
struct TreeHeader {
  std::uint16_t depth = 0;
  std::uint32_t root = 0;
  std::uint32_t leaf_records = 0;
  std::uint32_t first_leaf = 0;
  std::uint32_t last_leaf = 0;
  std::uint32_t total_nodes = 0;
  std::uint32_t free_nodes = 0;
};

// Reads node `n` of tree code 0 or 1 into buf (512 bytes) and checks its offset table:
// n inside the tree file, the read succeeded and bt_node_sane holds. Returns 0 or -1.
int bt_read_node(VolumeState& vs, int code, std::uint32_t n, std::uint8_t* buf);

// Reads the header node into buf and decodes it: a sane node of kind 0x01 whose header
// record holds the fields. Returns 0 or -1.
int bt_read_header(VolumeState& vs, int code, std::uint8_t* buf, TreeHeader& header);

}  // namespace ferry

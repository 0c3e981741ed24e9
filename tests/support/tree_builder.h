// Trees laid out by hand for the tests of the tree operations: records of both trees built
// from their fields, single nodes, whole trees written through the cache with the header
// and node map to match, nodes read back as lists of records, and a walk of the leaves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "volume/volume_state.h"

namespace ferry::test {

using Bytes = std::vector<std::uint8_t>;
using Node = std::array<std::uint8_t, 512>;

// A catalog leaf record: key (6 + name length, parent, name), padded to even, then
// `data_size` data bytes whose first byte is the type (0: the size of the type).
Bytes cat_leaf(std::uint32_t parent, const std::string& name, std::uint8_t type,
               std::size_t data_size = 0);
// The key of a catalog leaf record (length byte first), as cat_insert takes it.
Bytes cat_key(std::uint32_t parent, const std::string& name);
// A catalog record's data of its type's size, type byte first.
Bytes cat_data(std::uint8_t type);
// A catalog index record (42 bytes) and an extents index record (12 bytes).
Bytes cat_index(std::uint32_t parent, const std::string& name, std::uint32_t child);
Bytes ext_index(std::uint8_t fork, std::uint32_t file, std::uint16_t start, std::uint32_t child);
// An extents leaf record (20 bytes) with up to three descriptors (first, count).
Bytes ext_leaf(std::uint8_t fork, std::uint32_t file, std::uint16_t start,
               std::vector<std::pair<std::uint16_t, std::uint16_t>> extents);

// A directory record under (parent, name) for directory `id` holding `valence` entries.
Bytes cat_dir(std::uint32_t parent, const std::string& name, std::uint32_t id,
              std::uint16_t valence = 0);
// The thread record of directory `id`, whose record is (parent, name).
Bytes cat_thread(std::uint32_t id, std::uint32_t parent, const std::string& name);

// A node of the given kind and height holding the records packed from byte 14 (a test
// failure when they do not fit).
Node make_node(std::uint8_t kind, std::uint8_t height, const std::vector<Bytes>& records,
               std::uint32_t forward = 0, std::uint32_t backward = 0);
Node leaf(const std::vector<Bytes>& records, std::uint32_t forward = 0, std::uint32_t backward = 0);
Node index_node(std::uint8_t height, const std::vector<Bytes>& records, std::uint32_t forward = 0,
                std::uint32_t backward = 0);

// Node n of a tree, through the cache (a test failure when it cannot be read or written).
Node read_node(VolumeState& vs, int code, std::uint32_t n);
void write_node(VolumeState& vs, int code, std::uint32_t n, const Node& buf);

// Replaces the header's depth, root, leaf count and leaf ends; marks `used` nodes in use
// in the header map (the others free) and sets the free count to match.
void set_tree(VolumeState& vs, int code, std::uint16_t depth, std::uint32_t root,
              std::uint32_t leaf_records, std::uint32_t first_leaf, std::uint32_t last_leaf,
              const std::vector<std::uint32_t>& used);

struct NodeLayout {
  std::uint32_t number = 0;
  std::uint8_t kind = 0xFF;
  std::uint8_t height = 1;
  std::uint32_t forward = 0;
  std::uint32_t backward = 0;
  std::vector<Bytes> records;
};

struct TreeLayout {
  std::uint16_t depth = 0;
  std::uint32_t root = 0;
  std::uint32_t first_leaf = 0;
  std::uint32_t last_leaf = 0;
  std::uint32_t leaf_records = 0;
  std::vector<NodeLayout> nodes;
};

// Writes the nodes through the cache and sets the header's depth, root, leaf ends and
// leaf-record count; the node map marks node 0 and exactly these nodes in use and the
// free count matches. Returns false when a node does not fit or a transfer failed.
bool write_tree(VolumeState& vs, int code, const TreeLayout& layout);

// A node as read back.
struct NodeView {
  std::uint8_t kind = 0;
  std::uint8_t height = 0;
  std::uint32_t forward = 0;
  std::uint32_t backward = 0;
  std::vector<Bytes> records;
};
bool read_node(VolumeState& vs, int code, std::uint32_t n, NodeView& out);

// Header fields, read through the cache.
struct HeaderView {
  std::uint16_t depth = 0;
  std::uint32_t root = 0, leaf_records = 0, first_leaf = 0, last_leaf = 0, total = 0, free = 0;
};
bool read_header(VolumeState& vs, int code, HeaderView& out);

// Whether node n is marked in use in the tree's node map (header map and map nodes).
bool node_in_use(VolumeState& vs, int code, std::uint32_t n);

// The leaf records of a tree in order along the leaf chain from the header's first leaf.
bool leaf_records(VolumeState& vs, int code, std::vector<Bytes>& out);

// One leaf record as the walk saw it.
struct LeafEntry {
  std::uint32_t node = 0;
  int index = 0;
  Bytes key;
  std::uint8_t type = 0;  // first data byte
};

// Every record of a tree's leaves, following the forward links from the first leaf
// (through the engine's node reader; a test failure at an unreadable node or record).
std::vector<LeafEntry> walk_leaves(VolumeState& vs, int code);

// The name and the parent of a catalog key.
std::string key_name(const Bytes& key);
std::uint32_t key_parent(const Bytes& key);

// The key part of a record as text for messages: "parent:name" or "file/fork/start".
std::string describe_key(int code, const Bytes& record);

}  // namespace ferry::test

// Checked views of the records of a B-tree node held in a 512-byte buffer: the node's
// offset table and a record's key and data are validated before any field is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferry {

// Where record i of a node lies: the key at node + key_offset (its length byte first),
// the data from data_offset up to (not including) end.
struct NodeRecord {
  std::size_t key_offset = 0;
  std::size_t key_length = 0;   // bytes after the length byte
  std::size_t data_offset = 0;
  std::size_t end = 0;
  std::size_t data_size() const { return end - data_offset; }
};

// True when the node's record count and offset table describe records inside the
// node, in rising order, from byte 14 to the free space, below the offset table.
bool node_layout_sane(const std::uint8_t* node);

// Locates record i of a sane node. Returns false when i is not a record of the node or
// the key does not leave room for its data inside the record.
bool node_record(const std::uint8_t* node, int i, NodeRecord& out);

// A catalog key inside a record: parent ID and the name (length-prefixed, at most 31).
// Returns false when the key is too short for its name or the name is longer than 31.
bool catalog_key_fields(const std::uint8_t* node, const NodeRecord& rec, std::uint32_t& parent,
                        const std::uint8_t*& pname);

}  // namespace ferry

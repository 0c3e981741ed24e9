// B-tree node layout: records packed from byte 14 upward, the offset table growing down
// from byte 511. Node bytes come from disk: the checked helpers validate before use.
#pragma once

#include <cstdint>

#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {

// Offset of record i (the table entry at 510 - 2i); i = record count gives free space.
// REQUIRES: 0 <= i <= 255, so that the entry lies inside the node.
inline std::uint16_t bt_offset(const std::uint8_t* node, int i) { return be16(node + 510 - 2 * i); }
inline std::uint16_t bt_count(const std::uint8_t* node) { return be16(node + node::kRecordCount); }

// The most records a node can describe: the table of n + 1 entries and n records of at
// least one byte each must fit beside the descriptor.
inline constexpr int kMaxRecordsPerNode = (512 - 14 - 2) / 3;

// True when the node's record count and offset table describe records that lie inside
// the node, in increasing order, from byte 14 to the free space, with the free space
// ending before the table.
bool bt_node_sane(const std::uint8_t* node);

// Room rule: a record of s bytes fits when free + s + 2 * (n + 2) <= 512.
// The node must be sane; a record size below 1 never fits.
bool bt_has_room(const std::uint8_t* node, int record_size);

// Bounds of record i of a node without looking inside it (header and map records):
// i below the record count and both table entries inside the node and rising.
bool bt_record_bounds(const std::uint8_t* node, int i, std::uint16_t& start, std::uint16_t& end);

// Where record i lies, as offsets from the start of the node.
struct RecordSpan {
  std::uint16_t start = 0;  // the key length byte
  std::uint16_t data = 0;   // first even offset after the key
  std::uint16_t end = 0;    // where the next record begins
  std::uint8_t key_length = 0;
};

// Record i of a node, checked: i below the record count, its two table entries inside
// the node and rising, the key (its length byte and key_length bytes) inside the record
// and the data start not past the record's end. Returns false for any violation.
bool bt_record_span(const std::uint8_t* node, int i, RecordSpan& out);

// A catalog key of `room` bytes (its length byte included) is well formed: key length at
// least 6, a name of at most 31 characters that lies inside the key. The name is the
// length-prefixed string at key + 6.
bool cat_key_sane(const std::uint8_t* key, std::size_t room);

// An extents key of `room` bytes is well formed: key length at least 7 and inside room.
bool ext_key_sane(const std::uint8_t* key, std::size_t room);

// Data bytes of a checked record.
inline std::size_t bt_data_size(const RecordSpan& s) { return static_cast<std::size_t>(s.end - s.data); }

}  // namespace ferry

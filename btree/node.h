// B-tree node layout: records packed from byte 14 upward, the offset table growing down
// from byte 511. Node bytes come from disk: the checked helpers validate before use.
#pragma once

#include <cstdint>

#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {

struct RecordRef {
  std::uint8_t* key = nullptr;
  std::uint8_t* data = nullptr;
};

// Offset of record i (the table entry at 510 - 2i); i = record count gives free space.
inline std::uint16_t bt_offset(const std::uint8_t* node, int i) { return be16(node + 510 - 2 * i); }
inline std::uint16_t bt_count(const std::uint8_t* node) { return be16(node + node::kRecordCount); }

// Key and data of record i; the data starts at the first even offset after the key.
// No range check.
RecordRef bt_record_at(std::uint8_t* node, int i);

// True when the node's record count and offset table describe records that lie inside
// the node, in increasing order, from byte 14 to the free space.
bool bt_node_sane(const std::uint8_t* node);

// Room rule: a record of s bytes fits when free + s + 2 * (n + 2) <= 512.
bool bt_has_room(const std::uint8_t* node, int record_size);

}  // namespace ferry

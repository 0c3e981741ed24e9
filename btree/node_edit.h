// Editing the records of one B-tree node inside a 512-byte buffer: records are moved with
// overlap-safe copies and the offset table is kept in step. The node's layout must have
// been checked with bt_node_sane before the first edit; the edits keep it sound.
#pragma once

#include <cstdint>

namespace ferry {

// Size in bytes of record i (0 <= i < count).
int node_record_size(const std::uint8_t* node, int i);

// Offset where the node's free space begins (the entry after the last record's).
int node_free_offset(const std::uint8_t* node);

// Inserts the s bytes at rec as record pos (0 <= pos <= count), moving the records from
// pos upward. REQUIRES: bt_has_room(node, s).
void node_insert_record(std::uint8_t* node, int pos, const std::uint8_t* rec, int s);

// Removes records first .. first + count - 1, moving the later records down.
void node_remove_records(std::uint8_t* node, int first, int count);

// Zeroes the free space and the table entries beyond the free-space entry, so that a
// node never carries the remains of records it gave away.
void node_clear_free_space(std::uint8_t* node);

// Makes node a zeroed node of the given kind and height with no records.
void node_init(std::uint8_t* node, std::uint8_t kind, std::uint8_t height);

}  // namespace ferry

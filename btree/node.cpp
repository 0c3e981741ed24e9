// Record layout inside a node and the checks that guard every access to node bytes read
// from a disk.
#include "btree/node.h"

namespace ferry {
namespace {

constexpr int kNodeEnd = static_cast<int>(kNodeSize);
constexpr int kFirstRecord = static_cast<int>(node::kDescriptorSize);

// Data of a key at offset `start` with key length k: the first even offset after the key.
int data_offset(int start, int k) {
  const int after = start + k + 1;
  return (after & 1) ? after + 1 : after;
}

// Lowest offset the table of n records (n + 1 entries) occupies.
int table_start(int n) { return kNodeEnd - 2 * (n + 1); }

}  // namespace

bool bt_node_sane(const std::uint8_t* node) {
  const int n = bt_count(node);
  if (n > kMaxRecordsPerNode) return false;
  if (bt_offset(node, 0) != kFirstRecord) return false;
  int previous = kFirstRecord;
  for (int i = 1; i <= n; ++i) {
    const int offset = bt_offset(node, i);
    if (offset <= previous) return false;
    previous = offset;
  }
  // The free space begins at or before the table.
  return previous <= table_start(n);
}

bool bt_has_room(const std::uint8_t* node, int record_size) {
  if (record_size < 1) return false;
  const int n = bt_count(node);
  if (n > kMaxRecordsPerNode) return false;
  const int free_start = bt_offset(node, n);
  return free_start + record_size + 2 * (n + 2) <= kNodeEnd;
}

bool bt_record_bounds(const std::uint8_t* node, int i, std::uint16_t& start, std::uint16_t& end) {
  const int n = bt_count(node);
  if (i < 0 || i >= n || n > kMaxRecordsPerNode) return false;
  const int s = bt_offset(node, i);
  const int e = bt_offset(node, i + 1);
  if (s < kFirstRecord || e <= s || e > table_start(n)) return false;
  start = static_cast<std::uint16_t>(s);
  end = static_cast<std::uint16_t>(e);
  return true;
}

bool bt_record_span(const std::uint8_t* node, int i, RecordSpan& out) {
  std::uint16_t s = 0, e = 0;
  if (!bt_record_bounds(node, i, s, e)) return false;
  const int start = s;
  const int end = e;
  const int k = node[start];
  if (start + 1 + k > end) return false;
  const int data = data_offset(start, k);
  if (data > end) return false;
  out.start = static_cast<std::uint16_t>(start);
  out.data = static_cast<std::uint16_t>(data);
  out.end = static_cast<std::uint16_t>(end);
  out.key_length = static_cast<std::uint8_t>(k);
  return true;
}

bool cat_key_sane(const std::uint8_t* key, std::size_t room) {
  if (room < 7) return false;
  const std::size_t k = key[0];
  if (k < 6 || k + 1 > room) return false;
  const std::size_t name_length = key[6];
  return name_length <= kMaxNameLength && 6 + name_length <= k;
}

bool ext_key_sane(const std::uint8_t* key, std::size_t room) {
  const std::size_t k = room > 0 ? key[0] : 0;
  return k >= kExtentsKeySize - 1 && k + 1 <= room;
}

}  // namespace ferry

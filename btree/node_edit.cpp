// Record insertion and removal inside a node buffer.
#include "btree/node_edit.h"

#include <cstring>

#include "btree/node.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

// Insertion and removal shift the record bytes first, then rewrite the offset table to match and
// store the new count. Neither checks its arguments against the node, so callers must pass
// positions and sizes that fit.
constexpr int kTableEnd = 510;  // entry i lives at bytes kTableEnd - 2i, kTableEnd - 2i + 1
constexpr int kFirstRecord = static_cast<int>(node::kDescriptorSize);

void set_offset(std::uint8_t* n, int i, int off) {
  put_be16(n + kTableEnd - 2 * i, static_cast<std::uint16_t>(off));
}

}  // namespace

int node_record_size(const std::uint8_t* node, int i) {
  return bt_offset(node, i + 1) - bt_offset(node, i);
}

int node_free_offset(const std::uint8_t* node) { return bt_offset(node, bt_count(node)); }

void node_insert_record(std::uint8_t* node, int pos, const std::uint8_t* rec, int s) {
  const int n = bt_count(node);
  const int at = bt_offset(node, pos);
  const int free = bt_offset(node, n);
  std::memmove(node + at + s, node + at, static_cast<std::size_t>(free - at));
  // Runs downward because entry j + 1 is written from entry j, which must still hold its old
  // value. With offsets 14, 24, 40, inserting 10 bytes at pos 1 gives 14, 24, 34, 50.
  for (int j = n; j >= pos; --j) set_offset(node, j + 1, bt_offset(node, j) + s);
  std::memcpy(node + at, rec, static_cast<std::size_t>(s));
  put_be16(node + node::kRecordCount, static_cast<std::uint16_t>(n + 1));
}

void node_remove_records(std::uint8_t* node, int first, int count) {
  if (count <= 0) return;
  const int n = bt_count(node);
  // first + count may not exceed n, or free - from below goes wrong as a copy size.
  const int from = bt_offset(node, first + count);
  const int to = bt_offset(node, first);
  const int free = bt_offset(node, n);
  const int z = from - to;
  std::memmove(node + to, node + from, static_cast<std::size_t>(free - from));
  // Runs upward, reading ahead of the entries it overwrites; the last step carries the free-space
  // entry down.
  for (int j = first; j <= n - count; ++j) set_offset(node, j, bt_offset(node, j + count) - z);
  put_be16(node + node::kRecordCount, static_cast<std::uint16_t>(n - count));
  // Must follow the count update, which locates the new free-space entry.
  node_clear_free_space(node);
}

void node_clear_free_space(std::uint8_t* node) {
  const int n = bt_count(node);
  const int free = bt_offset(node, n);
  const int table = kTableEnd - 2 * n;  // the free-space entry's first byte
  if (table > free) std::memset(node + free, 0, static_cast<std::size_t>(table - free));
}

void node_init(std::uint8_t* node, std::uint8_t kind, std::uint8_t height) {
  std::memset(node, 0, kNodeSize);
  node[node::kKind] = kind;
  node[node::kHeight] = height;
  // With a count of zero, entry 0 is the free-space entry.
  set_offset(node, 0, kFirstRecord);
}

}  // namespace ferry

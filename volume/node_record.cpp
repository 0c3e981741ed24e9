// Checked views of the records of a node buffer.
#include "volume/node_record.h"

#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {
// Catalog key: length byte, reserved byte, parent ID (4), name length byte.
constexpr std::size_t kCatalogKeyParent = 2;
constexpr std::size_t kCatalogKeyName = 6;
constexpr std::size_t kCatalogKeyMinLength = 6;  // bytes after the length byte, empty name

std::size_t table_entry(const std::uint8_t* node, int i) { return be16(node + 510 - 2 * i); }
}  // namespace

bool node_layout_sane(const std::uint8_t* node) {
  const int n = be16(node + node::kRecordCount);
  // The table holds n + 1 entries (the last one the free-space offset) at the node's end.
  if (2 * static_cast<std::size_t>(n + 1) > kNodeSize - node::kDescriptorSize) return false;
  const std::size_t table_start = kNodeSize - 2 * static_cast<std::size_t>(n + 1);
  std::size_t prev = table_entry(node, 0);
  if (prev != node::kDescriptorSize) return false;
  for (int i = 1; i <= n; ++i) {
    const std::size_t off = table_entry(node, i);
    if (off <= prev || off > table_start) return false;
    prev = off;
  }
  return true;
}

bool node_record(const std::uint8_t* node, int i, NodeRecord& out) {
  if (i < 0 || i >= be16(node + node::kRecordCount)) return false;
  // Entries i and i + 1 of the offset table must lie above the node descriptor.
  if (2 * static_cast<std::size_t>(i + 2) > kNodeSize - node::kDescriptorSize) return false;
  const std::size_t start = table_entry(node, i);
  const std::size_t end = table_entry(node, i + 1);
  if (start < node::kDescriptorSize || end <= start || end > kNodeSize) return false;
  const std::size_t k = node[start];
  // The data starts at the first even offset after the key.
  std::size_t data = start + k + 1;
  if (data % 2 != 0) ++data;
  if (data > end) return false;
  out.key_offset = start;
  out.key_length = k;
  out.data_offset = data;
  out.end = end;
  return true;
}

bool catalog_key_fields(const std::uint8_t* node, const NodeRecord& rec, std::uint32_t& parent,
                        const std::uint8_t*& pname) {
  if (rec.key_length < kCatalogKeyMinLength) return false;
  const std::uint8_t* key = node + rec.key_offset;
  const std::size_t name_length = key[kCatalogKeyName];
  // The name's bytes must lie inside the key, whose length counts the bytes after its
  // length byte.
  if (name_length > kMaxNameLength || kCatalogKeyName + name_length > rec.key_length) return false;
  parent = be32(key + kCatalogKeyParent);
  pname = key + kCatalogKeyName;
  return true;
}

}  // namespace ferry

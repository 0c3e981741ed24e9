// Keys, index records, checked node reads and the keyed search shared by insertion,
// deletion and node allocation.
#include "btree/tree_ops.h"

#include <cstring>

#include "btree/node.h"
#include "btree/node_edit.h"
#include "btree/search.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_names.h"

namespace ferry {
namespace {

// Converts between the on-disk records of the two trees and one key form, BtKey, so callers can
// handle either tree through its tree code. Keys come from a record, a name or an extent position;
// they go on to the keyed search or into index records that point at a child node. The key and
// index-record functions treat any code other than kTreeCatalog as the extents tree. Nothing is
// kept between calls, and edits touch only the caller's buffer.
constexpr std::size_t kCatKeyParent = 2;
constexpr std::size_t kCatKeyName = 6;
constexpr std::size_t kCatIndexChild = 38;
constexpr std::size_t kExtKeyFork = 1;
constexpr std::size_t kExtKeyFile = 2;
constexpr std::size_t kExtKeyStart = 6;
constexpr std::size_t kExtIndexChild = 8;
constexpr std::uint8_t kExtKeyLength = 7;

}  // namespace

int bt_key_of(int code, const std::uint8_t* node, int i, BtKey& key) {
  if (i < 0 || i >= bt_count(node)) return -1;
  const std::uint8_t* rec = node + bt_offset(node, i);
  const int size = node_record_size(node, i);
  // Clearing the key first leaves the other tree's fields zero and the name zero-filled; a record
  // refused below therefore yields a blank key, while a bad index leaves the caller's key
  // untouched.
  key = BtKey{};
  if (code == kTreeCatalog) {
    const int keylen = rec[0];
    // The key length does not count its own byte, hence the + 1.
    if (size < static_cast<int>(kCatKeyName) + 1 || keylen + 1 > size) return -1;
    const int namelen = rec[kCatKeyName];
    // The name's last character sits at offset 6 + namelen and must lie within the key: a
    // 5-character name needs a key length of at least 11.
    if (namelen > static_cast<int>(kMaxNameLength) || static_cast<int>(kCatKeyName) + namelen > keylen)
      return -1;
    key.id = be32(rec + kCatKeyParent);
    std::memcpy(key.name.data(), rec + kCatKeyName + 1, static_cast<std::size_t>(namelen));
    key.name[static_cast<std::size_t>(namelen)] = '\0';
    return 0;
  }
  if (size < static_cast<int>(kExtentsKeySize) || rec[0] != kExtKeyLength) return -1;
  key.fork = rec[kExtKeyFork];
  key.id = be32(rec + kExtKeyFile);
  key.start = be16(rec + kExtKeyStart);
  return 0;
}

BtKey bt_catalog_key(std::uint32_t parent, const char* name) {
  BtKey key;
  key.id = parent;
  if (name != nullptr) {
    const std::size_t n = strnlen(name, kMaxNameLength);
    std::memcpy(key.name.data(), name, n);
    key.name[n] = '\0';
  }
  return key;
}

BtKey bt_extents_key(std::uint8_t fork, std::uint32_t file_id, std::uint32_t start) {
  BtKey key;
  key.fork = fork;
  key.id = file_id;
  // Keys read from records hold 16 bits, so a wider start must wrap to match them: 70000 becomes
  // 4464.
  key.start = start & 0xFFFFu;
  return key;
}

int bt_index_record_size(int code) {
  return code == kTreeCatalog ? static_cast<int>(kCatalogIndexRecordSize)
                              : static_cast<int>(kExtentsIndexRecordSize);
}

void bt_build_index_record(int code, const BtKey& key, std::uint32_t child, std::uint8_t* out) {
  // Zeroing first gives the bytes after a short name a fixed value; the name field fills offsets 6
  // to 37, right up to the child number.
  std::memset(out, 0, static_cast<std::size_t>(bt_index_record_size(code)));
  if (code == kTreeCatalog) {
    out[0] = kCatalogIndexKeyLength;
    put_be32(out + kCatKeyParent, key.id);
    cstr_to_pstr(key.name.data(), out + kCatKeyName, kMaxNameLength + 1);
    put_be32(out + kCatIndexChild, child);
    return;
  }
  out[0] = kExtKeyLength;
  out[kExtKeyFork] = key.fork;
  put_be32(out + kExtKeyFile, key.id);
  put_be16(out + kExtKeyStart, static_cast<std::uint16_t>(key.start));
  put_be32(out + kExtIndexChild, child);
}

int bt_rewrite_index_record(int code, std::uint8_t* node, int i, const BtKey& key,
                            std::uint32_t child) {
  if (i < 0 || i >= bt_count(node)) return -1;
  const int size = bt_index_record_size(code);
  // Equal size lets the record be replaced in place without moving its neighbours or changing the
  // offset table. The node's kind is not tested here.
  if (node_record_size(node, i) != size) return -1;
  bt_build_index_record(code, key, child, node + bt_offset(node, i));
  return 0;
}

int bt_search_key(VolumeState& vs, int code, int level, const BtKey& key, std::uint8_t type,
                  std::uint32_t& node, int& index) {
  if (code == kTreeCatalog) return cat_search(vs, level, key.id, key.name.data(), type, node, index);
  return ext_search(vs, level, key.fork, key.id, key.start, node, index);
}

int bt_read_header_node(VolumeState& vs, int code, std::uint8_t* buf) {
  TreeHeader fields;
  return bt_read_header(vs, code, buf, fields);
}

int bt_read_tree_node(VolumeState& vs, int code, std::uint32_t n, int height, std::uint8_t* buf) {
  // Node 0 is the header node, so a zero link is refused before any read.
  if (n == 0 || bt_read_node(vs, code, n, buf) != 0) return -1;
  const std::uint8_t kind = height == 1 ? node::kKindLeaf : node::kKindIndex;
  return buf[node::kKind] == kind && buf[node::kHeight] == height ? 0 : -1;
}

std::uint16_t bt_depth(const std::uint8_t* header) { return be16(header + header::kDepth); }
std::uint32_t bt_root(const std::uint8_t* header) { return be32(header + header::kRoot); }

std::uint32_t bt_file_id(int code) { return code == kTreeCatalog ? kCatalogFileId : kExtentsFileId; }

}  // namespace ferry

// Record insertion for both trees: plain insert, rotation of a node's first record into
// its left sibling, split with the new node to the left, root growth, and the upward
// replacement of index keys when a node's first record changes.
//
// A split may split every level above it in turn and end in a new root. The nodes all of
// that could need are taken from the node map before the first node changes, so that a
// split never stops half way for want of a node; those not used are given back at the end.
#include "btree/insert.h"

#include <cstring>
#include <vector>

#include "btree/node.h"
#include "btree/node_alloc.h"
#include "btree/node_edit.h"
#include "btree/search.h"
#include "btree/tree_ops.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

constexpr std::size_t kMaxRecordSize = 160;  // a catalog leaf record is at most 38 + 102

struct NewRecord {
  std::array<std::uint8_t, kMaxRecordSize> bytes{};
  int size = 0;
  BtKey key;
  std::uint8_t type = 0;  // catalog leaf: the record type the duplicate check looks for
};

// Where an insertion put its leaf record: node and record index (-1: not known).
struct Placed {
  std::uint32_t node = 0;
  int index = -1;
};

// Nodes taken from the map ahead of a split, used in the order they were taken.
struct NodeReserve {
  std::vector<std::uint32_t> nodes;
};

int take_reserve(VolumeState& vs, int code, NodeReserve& res, std::size_t wanted) {
  while (res.nodes.size() < wanted) {
    std::uint32_t n = 0;
    if (bt_alloc_node(vs, code, n) != 0) return -1;
    res.nodes.push_back(n);
  }
  return 0;
}

// Gives back the reserved nodes no split used. Returns 0, or -1 when one could not be freed.
int return_reserve(VolumeState& vs, int code, NodeReserve& res) {
  int result = 0;
  for (std::uint32_t n : res.nodes) {
    if (bt_map_set(vs, code, n, false) != 0) result = -1;
  }
  res.nodes.clear();
  return result;
}

std::uint32_t pop_reserve(NodeReserve& res) {
  const std::uint32_t n = res.nodes.front();
  res.nodes.erase(res.nodes.begin());
  return n;
}

// Adds to the header's leaf-record count and moves its first leaf from `from` to `to`
// (from = 0: no move).
int header_after_leaf_insert(VolumeState& vs, int code, std::uint32_t from, std::uint32_t to) {
  NodeBuffer hdr;
  if (bt_read_header_node(vs, code, hdr.data()) != 0) return -1;
  put_be32(hdr.data() + header::kLeafRecords, be32(hdr.data() + header::kLeafRecords) + 1);
  if (from != 0 && be32(hdr.data() + header::kFirstLeaf) == from)
    put_be32(hdr.data() + header::kFirstLeaf, to);
  return cache_write(vs, code, 0, hdr.data());
}

int replace_index_key(VolumeState& vs, int code, int level, const BtKey& old_key,
                      const BtKey& new_key, std::uint32_t child) {
  for (;; ++level) {
    NodeBuffer hdr;
    if (bt_read_header_node(vs, code, hdr.data()) != 0) return -1;
    if (bt_depth(hdr.data()) < level) return 0;
    std::uint32_t x = 0;
    int idx = -1;
    if (bt_search_key(vs, code, level, old_key, 0, x, idx) != 1) return -1;
    NodeBuffer buf;
    if (bt_read_tree_node(vs, code, x, level, buf.data()) != 0) return -1;
    if (bt_rewrite_index_record(code, buf.data(), idx, new_key, child) != 0) return -1;
    if (cache_write(vs, code, x, buf.data()) != 0) return -1;
    if (idx != 0) return 0;
    child = x;
  }
}

// After the first record of node c changed from old_key, its parent's entry follows.
int parent_follows_first(VolumeState& vs, int code, int level, const BtKey& old_key,
                         const std::uint8_t* c_buf, std::uint32_t c) {
  BtKey first;
  if (bt_key_of(code, c_buf, 0, first) != 0) return -1;
  return replace_index_key(vs, code, level + 1, old_key, first, c);
}

int insert_level(VolumeState& vs, int code, int level, const NewRecord& r, NodeReserve& res,
                 bool first = false, Placed* placed = nullptr);

// Puts r at position p of node c (it has room) and keeps the parent's key when p = 0.
int plain_insert(VolumeState& vs, int code, int level, std::uint8_t* c_buf, std::uint32_t c,
                 int p, const NewRecord& r, Placed* placed) {
  BtKey old_first;
  const bool becomes_first = p == 0;
  if (becomes_first && bt_key_of(code, c_buf, 0, old_first) != 0) return -1;
  node_insert_record(c_buf, p, r.bytes.data(), r.size);
  if (placed != nullptr) *placed = {c, p};
  if (cache_write(vs, code, c, c_buf) != 0) return -1;
  if (level == 1 && header_after_leaf_insert(vs, code, 0, 0) != 0) return -1;
  if (becomes_first) return replace_index_key(vs, code, level + 1, old_first, r.key, c);
  return 0;
}

// Writes node q as a new root of the given height above two nodes.
int write_new_root(VolumeState& vs, int code, int height, std::uint32_t q, const BtKey& left_key,
                   std::uint32_t left, const BtKey& right_key, std::uint32_t right) {
  NodeBuffer q_buf;
  node_init(q_buf.data(), node::kKindIndex, static_cast<std::uint8_t>(height));
  std::array<std::uint8_t, kCatalogIndexRecordSize> idx{};
  const int isize = bt_index_record_size(code);
  bt_build_index_record(code, left_key, left, idx.data());
  node_insert_record(q_buf.data(), 0, idx.data(), isize);
  bt_build_index_record(code, right_key, right, idx.data());
  node_insert_record(q_buf.data(), 1, idx.data(), isize);
  return cache_write(vs, code, q, q_buf.data());
}

// Splits full node c (in c_buf) at the given level of a tree of depth d, r going to
// position p. The new node takes the lower half and goes to the left of c.
int split(VolumeState& vs, int code, int level, int d, std::uint8_t* c_buf, std::uint32_t c,
          int p, const NewRecord& r, NodeReserve& res, Placed* placed) {
  const bool root = level == d;
  if (res.nodes.size() < (root ? 2u : 1u)) return -1;
  const std::uint32_t prev = be32(c_buf + node::kBackwardLink);
  NodeBuffer p_buf;
  if (prev != 0 && bt_read_tree_node(vs, code, prev, level, p_buf.data()) != 0) return -1;
  BtKey old_first;
  if (bt_key_of(code, c_buf, 0, old_first) != 0) return -1;

  // Divide by count: the new node keeps m2 - 1 records when r goes into it, else m2.
  const int m = bt_count(c_buf);
  const int m2 = (m + 1) / 2;
  const int keep = p < m2 ? m2 - 1 : m2;
  NodeBuffer n_buf;
  std::memcpy(n_buf.data(), c_buf, kNodeSize);
  node_remove_records(n_buf.data(), keep, m - keep);
  NodeBuffer c_new;
  std::memcpy(c_new.data(), c_buf, kNodeSize);
  node_remove_records(c_new.data(), 0, keep);
  std::uint8_t* target = p < m2 ? n_buf.data() : c_new.data();
  const int at = p < m2 ? p : p - m2;
  if (!bt_has_room(target, r.size)) return -1;
  node_insert_record(target, at, r.bytes.data(), r.size);
  BtKey n_first, c_first;
  if (bt_key_of(code, n_buf.data(), 0, n_first) != 0 || bt_key_of(code, c_new.data(), 0, c_first) != 0)
    return -1;

  // Every check is done; from here on nodes change. The new node first, while nothing
  // leads to it yet, then the links to it, then the parent level.
  const std::uint32_t n = pop_reserve(res);
  if (placed != nullptr) *placed = {p < m2 ? n : c, at};
  put_be32(n_buf.data() + node::kForwardLink, c);
  put_be32(c_new.data() + node::kBackwardLink, n);
  if (cache_write(vs, code, n, n_buf.data()) != 0) return -1;
  if (prev != 0) {
    put_be32(p_buf.data() + node::kForwardLink, n);
    if (cache_write(vs, code, prev, p_buf.data()) != 0) return -1;
  }
  if (cache_write(vs, code, c, c_new.data()) != 0) return -1;
  cache_note_move(vs, code, c, n);

  NodeBuffer hdr;
  if (bt_read_header_node(vs, code, hdr.data()) != 0) return -1;
  if (level == 1) {
    put_be32(hdr.data() + header::kLeafRecords, be32(hdr.data() + header::kLeafRecords) + 1);
    if (be32(hdr.data() + header::kFirstLeaf) == c) put_be32(hdr.data() + header::kFirstLeaf, n);
  }
  if (root) {
    const std::uint32_t q = pop_reserve(res);
    if (write_new_root(vs, code, d + 1, q, n_first, n, c_first, c) != 0) return -1;
    put_be16(hdr.data() + header::kDepth, static_cast<std::uint16_t>(d + 1));
    put_be32(hdr.data() + header::kRoot, q);
    return cache_write(vs, code, 0, hdr.data());
  }
  if (level == 1 && cache_write(vs, code, 0, hdr.data()) != 0) return -1;

  // The parent's entry under c's old first key now leads to the new node, which begins
  // with that key (or with r when r went in front of it); c gets an entry of its own.
  if (replace_index_key(vs, code, level + 1, old_first, n_first, n) != 0) return -1;
  NewRecord up;
  up.size = bt_index_record_size(code);
  up.key = c_first;
  bt_build_index_record(code, c_first, c, up.bytes.data());
  return insert_level(vs, code, level + 1, up, res);
}

// C is full, its left sibling s (s_buf) has room for C's first record: that record moves
// left. When r then fits, it goes into C; otherwise C splits.
int rotate(VolumeState& vs, int code, int level, int d, std::uint8_t* c_buf, std::uint32_t c,
           std::uint8_t* s_buf, std::uint32_t s, int p, bool then_split, const NewRecord& r,
           NodeReserve& res, Placed* placed) {
  BtKey old_first;
  if (bt_key_of(code, c_buf, 0, old_first) != 0) return -1;
  const int w = node_record_size(c_buf, 0);
  node_insert_record(s_buf, bt_count(s_buf), c_buf + bt_offset(c_buf, 0), w);
  node_remove_records(c_buf, 0, 1);
  --p;
  if (!then_split) {
    node_insert_record(c_buf, p, r.bytes.data(), r.size);
    if (placed != nullptr) *placed = {c, p};
  }
  if (cache_write(vs, code, s, s_buf) != 0) return -1;
  if (cache_write(vs, code, c, c_buf) != 0) return -1;
  cache_note_move(vs, code, c, s);
  if (!then_split && level == 1 && header_after_leaf_insert(vs, code, 0, 0) != 0) return -1;
  if (parent_follows_first(vs, code, level, old_first, c_buf, c) != 0) return -1;
  if (!then_split) return 0;
  return split(vs, code, level, d, c_buf, c, p, r, res, placed);
}

int insert_level(VolumeState& vs, int code, int level, const NewRecord& r, NodeReserve& res,
                 bool first, Placed* placed) {
  // Twice at most: a second time after nodes were reserved for a split.
  for (;;) {
    NodeBuffer hdr;
    if (bt_read_header_node(vs, code, hdr.data()) != 0) return -1;
    const int d = bt_depth(hdr.data());
    // Above the root there is nothing to do. A catalog without any level has lost its
    // root directory: nothing can go into it.
    if (d < level) return code == kTreeCatalog && level == 1 ? -1 : 0;
    std::uint32_t c = 0;
    int k = -1;
    if (bt_search_key(vs, code, level, r.key, level == 1 ? r.type : 0, c, k) != 0) return -1;
    NodeBuffer c_buf;
    if (bt_read_tree_node(vs, code, c, level, c_buf.data()) != 0) return -1;
    const int n = bt_count(c_buf.data());
    if (n == 0 || k < -1 || k >= n) return -1;
    const int p = k + 1;
    if (bt_has_room(c_buf.data(), r.size)) return plain_insert(vs, code, level, c_buf.data(), c, p, r, placed);

    // Rotation needs a left sibling and a record in front of r to give away.
    const std::uint32_t s = be32(c_buf.data() + node::kBackwardLink);
    NodeBuffer s_buf;
    bool rotation = false;
    bool then_split = true;
    if (s != 0 && p >= 1) {
      if (bt_read_tree_node(vs, code, s, level, s_buf.data()) != 0) return -1;
      const int w = node_record_size(c_buf.data(), 0);
      if (bt_has_room(s_buf.data(), w)) {
        rotation = true;
        then_split = node_free_offset(c_buf.data()) - w + r.size + 2 * (n + 1) >
                     static_cast<int>(kNodeSize);
      }
    }
    const std::size_t wanted = static_cast<std::size_t>(d - level + 2);
    if (then_split && res.nodes.size() < wanted) {
      if (take_reserve(vs, code, res, wanted) != 0) return -1;
      continue;
    }
    // A node that took records since the last flush does not give any, nor does one
    // that gave take any, before they are on the disk: the flush's order keeps every
    // record reachable only when each moved record left a node that is written after
    // the one it went to. Only the insertion's own level can flush: above it the tree
    // is half changed.
    if (first && vs.batch.open && cache_move_conflicts(vs, code, c, rotation ? s : 0) &&
        volume_flush(vs) != 0)
      return -1;
    if (rotation)
      return rotate(vs, code, level, d, c_buf.data(), c, s_buf.data(), s, p, then_split, r, res, placed);
    return split(vs, code, level, d, c_buf.data(), c, p, r, res, placed);
  }
}

// Runs one insertion with its own reserve and gives back what it did not use.
int insert_record(VolumeState& vs, int code, int level, const NewRecord& r, Placed* placed = nullptr) {
  NodeReserve res;
  const int result = insert_level(vs, code, level, r, res, true, placed);
  const int returned = return_reserve(vs, code, res);
  return result != 0 ? result : returned;
}

// A catalog leaf record from a key (length byte first) and its data; -1 when the key's
// length and name do not agree or the type is unknown.
int build_catalog_leaf(const std::uint8_t* key, const std::uint8_t* data, NewRecord& r) {
  const int keylen = key[0];
  const int namelen = key[6];
  if (namelen > static_cast<int>(kMaxNameLength) || keylen < 6 + namelen ||
      keylen + 1 > static_cast<int>(kCatalogKeyBuffer))
    return -1;
  const int dsize = static_cast<int>(catalog_record_size(data[0]));
  if (dsize == 0) return -1;
  const int keypart = (keylen + 2) & ~1;  // key and its length byte, rounded up to even
  std::memcpy(r.bytes.data(), key, static_cast<std::size_t>(keylen + 1));
  std::memcpy(r.bytes.data() + keypart, data, static_cast<std::size_t>(dsize));
  r.size = keypart + dsize;
  r.type = data[0];
  r.key = bt_catalog_key(be32(key + 2), "");
  std::memcpy(r.key.name.data(), key + 7, static_cast<std::size_t>(namelen));
  r.key.name[static_cast<std::size_t>(namelen)] = '\0';
  return std::strlen(r.key.name.data()) == static_cast<std::size_t>(namelen) ? 0 : -1;
}

}  // namespace

int cat_insert(VolumeState& vs, int level, const std::uint8_t* record, const std::uint8_t* data) {
  if (record == nullptr || level < 1) return -1;
  NewRecord r;
  if (level == 1) {
    if (data == nullptr || build_catalog_leaf(record, data, r) != 0) return -1;
  } else {
    if (record[0] != kCatalogIndexKeyLength || record[6] > kMaxNameLength) return -1;
    r.size = static_cast<int>(kCatalogIndexRecordSize);
    std::memcpy(r.bytes.data(), record, kCatalogIndexRecordSize);
    r.key = bt_catalog_key(be32(record + 2), "");
    std::memcpy(r.key.name.data(), record + 7, record[6]);
    r.key.name[record[6]] = '\0';
  }
  if (level != 1) return insert_record(vs, kTreeCatalog, level, r);
  Placed placed;
  const int result = insert_record(vs, kTreeCatalog, level, r, &placed);
  // The new record stays where it went while the levels above take its key and the
  // unused reserve goes back: the next search for it (a batch stores the record it just
  // entered) needs no walk down the tree.
  if (result == 0 && placed.index >= 0)
    cat_search_found_at(vs, r.key.id, r.key.name.data(), r.type, placed.node, placed.index);
  return result;
}

int ext_insert(VolumeState& vs, int level, std::uint8_t fork, std::uint32_t file_id,
               std::uint32_t start_block, std::uint32_t ext_first, std::uint32_t ext_count,
               std::uint32_t child) {
  if (level < 1 || start_block > 0xFFFFu) return -1;
  NewRecord r;
  r.key = bt_extents_key(fork, file_id, start_block);
  if (level == 1) {
    if (ext_first > 0xFFFFu || ext_count > 0xFFFFu) return -1;
    bt_build_index_record(kTreeExtents, r.key, 0, r.bytes.data());
    put_be16(r.bytes.data() + kExtentsKeySize, static_cast<std::uint16_t>(ext_first));
    put_be16(r.bytes.data() + kExtentsKeySize + 2, static_cast<std::uint16_t>(ext_count));
    r.size = static_cast<int>(kExtentsLeafRecordSize);
  } else {
    bt_build_index_record(kTreeExtents, r.key, child, r.bytes.data());
    r.size = static_cast<int>(kExtentsIndexRecordSize);
  }
  return insert_record(vs, kTreeExtents, level, r);
}

int ext_insert_record(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id, std::uint32_t start_block,
                      const std::uint8_t* extent_record) {
  if (start_block > 0xFFFFu || extent_record == nullptr) return -1;
  NodeBuffer hdr;
  if (bt_read_header_node(vs, kTreeExtents, hdr.data()) != 0 || bt_depth(hdr.data()) == 0) return -1;
  NewRecord r;
  r.key = bt_extents_key(fork, file_id, start_block);
  bt_build_index_record(kTreeExtents, r.key, 0, r.bytes.data());
  std::memcpy(r.bytes.data() + kExtentsKeySize, extent_record, kExtentRecordSize);
  r.size = static_cast<int>(kExtentsLeafRecordSize);
  return insert_record(vs, kTreeExtents, 1, r);
}

int cat_replace_index_key(VolumeState& vs, int level, std::uint32_t old_parent,
                          const char* old_name, std::uint32_t new_parent, const char* new_name,
                          std::uint32_t child) {
  if (level < 1) return -1;
  return replace_index_key(vs, kTreeCatalog, level, bt_catalog_key(old_parent, old_name),
                           bt_catalog_key(new_parent, new_name), child);
}

int ext_replace_index_key(VolumeState& vs, int level, std::uint8_t old_fork,
                          std::uint32_t old_file, std::uint32_t old_start, std::uint8_t new_fork,
                          std::uint32_t new_file, std::uint32_t new_start, std::uint32_t child) {
  if (level < 1) return -1;
  return replace_index_key(vs, kTreeExtents, level, bt_extents_key(old_fork, old_file, old_start),
                           bt_extents_key(new_fork, new_file, new_start), child);
}

}  // namespace ferry

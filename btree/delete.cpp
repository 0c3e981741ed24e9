// Record deletion for both trees. Nodes are never merged: a node that keeps records has
// its parent's key follow a changed first record; a node that empties is unlinked from
// its siblings, freed in the node map, and its parent entry is deleted the same way.
#include "btree/delete.h"

#include "btree/insert.h"
#include "btree/node.h"
#include "btree/node_edit.h"
#include "btree/search.h"
#include "btree/tree_ops.h"
#include "volume/bytes.h"
#include "volume/cache.h"

namespace ferry {
namespace {

// Replaces the parent entry's key after node c lost its first record.
int follow_new_first(VolumeState& vs, int code, int level, const BtKey& old_key,
                     const std::uint8_t* c_buf, std::uint32_t c) {
  BtKey first;
  if (bt_key_of(code, c_buf, 0, first) != 0) return -1;
  if (code == kTreeCatalog)
    return cat_replace_index_key(vs, level + 1, old_key.id, old_key.name.data(), first.id,
                                 first.name.data(), c);
  return ext_replace_index_key(vs, level + 1, old_key.fork, old_key.id, old_key.start, first.fork,
                               first.id, first.start, c);
}

// Node c (c_buf) emptied at `level`: its neighbours are linked to each other and the
// header's leaf ends and root follow.
int unlink_empty(VolumeState& vs, int code, int level, const std::uint8_t* c_buf, std::uint32_t c,
                 std::uint8_t* next_buf, std::uint8_t* prev_buf) {
  const std::uint32_t next = be32(c_buf + node::kForwardLink);
  const std::uint32_t prev = be32(c_buf + node::kBackwardLink);
  if (next != 0) {
    put_be32(next_buf + node::kBackwardLink, prev);
    if (cache_write(vs, code, next, next_buf) != 0) return -1;
  }
  if (prev != 0) {
    put_be32(prev_buf + node::kForwardLink, next);
    if (cache_write(vs, code, prev, prev_buf) != 0) return -1;
  }
  NodeBuffer hdr;
  if (bt_read_header_node(vs, code, hdr.data()) != 0) return -1;
  if (level == 1) {
    if (be32(hdr.data() + header::kFirstLeaf) == c) put_be32(hdr.data() + header::kFirstLeaf, next);
    if (be32(hdr.data() + header::kLastLeaf) == c) put_be32(hdr.data() + header::kLastLeaf, prev);
  }
  if (bt_root(hdr.data()) == c) {
    put_be16(hdr.data() + header::kDepth, 0);
    put_be32(hdr.data() + header::kRoot, 0);
  }
  return cache_write(vs, code, 0, hdr.data());
}

int delete_key(VolumeState& vs, int code, int level, const BtKey& key, std::uint8_t type) {
  int result = 0;
  // One pass per level while nodes empty; the key of the deleted record is the key of
  // the emptied node's entry one level up.
  for (;; ++level, type = 0) {
    NodeBuffer hdr;
    if (bt_read_header_node(vs, code, hdr.data()) != 0) return -1;
    if (bt_depth(hdr.data()) < level) return result;
    std::uint32_t c = 0;
    int k = -1;
    if (bt_search_key(vs, code, level, key, type, c, k) != 1) return -1;
    NodeBuffer c_buf;
    if (bt_read_tree_node(vs, code, c, level, c_buf.data()) != 0) return -1;
    if (k < 0 || k >= bt_count(c_buf.data())) return -1;
    const bool empties = bt_count(c_buf.data()) == 1;

    // The neighbours of a node about to empty are read before anything is written.
    NodeBuffer next_buf, prev_buf;
    if (empties) {
      const std::uint32_t next = be32(c_buf.data() + node::kForwardLink);
      const std::uint32_t prev = be32(c_buf.data() + node::kBackwardLink);
      if (next != 0 && bt_read_tree_node(vs, code, next, level, next_buf.data()) != 0) return -1;
      if (prev != 0 && bt_read_tree_node(vs, code, prev, level, prev_buf.data()) != 0) return -1;
    }

    node_remove_records(c_buf.data(), k, 1);
    if (cache_write(vs, code, c, c_buf.data()) != 0) return -1;
    if (level == 1) {
      if (bt_read_header_node(vs, code, hdr.data()) != 0) return -1;
      put_be32(hdr.data() + header::kLeafRecords, be32(hdr.data() + header::kLeafRecords) - 1);
      if (cache_write(vs, code, 0, hdr.data()) != 0) return -1;
    }
    if (!empties) {
      if (k == 0 && follow_new_first(vs, code, level, key, c_buf.data(), c) != 0) return -1;
      return result;
    }
    if (unlink_empty(vs, code, level, c_buf.data(), c, next_buf.data(), prev_buf.data()) != 0)
      return -1;
    // A node that cannot be freed stays allocated but unused; the tree above is still
    // mended, and the failure is reported.
    if (bt_map_set(vs, code, c, false) != 0) result = -1;
  }
}

}  // namespace

int cat_delete(VolumeState& vs, int level, std::uint32_t parent, const char* name,
               std::uint8_t type) {
  if (level < 1 || name == nullptr) return -1;
  return delete_key(vs, kTreeCatalog, level, bt_catalog_key(parent, name), type);
}

int ext_delete(VolumeState& vs, int level, std::uint8_t fork, std::uint32_t file_id,
               std::uint32_t start_block) {
  if (level < 1 || start_block > 0xFFFFu) return -1;
  return delete_key(vs, kTreeExtents, level, bt_extents_key(fork, file_id, start_block), 0);
}

}  // namespace ferry

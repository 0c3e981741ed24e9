// Appending a newly allocated run to a fork's extents: into the fork's first extent
// record while it has room, then into the fork's records of the extents overflow tree
// (creating the tree's first leaf when the tree is empty).
#include "btree/fork_extents.h"

#include "btree/insert.h"
#include "btree/node.h"
#include "btree/node_alloc.h"
#include "btree/node_edit.h"
#include "btree/search.h"
#include "btree/tree_ops.h"
#include "volume/bytes.h"
#include "volume/cache.h"

namespace ferry {
namespace {

constexpr std::uint32_t kMax16 = 0xFFFF;

// What the descriptors of an extent record add up to.
struct RecordSum {
  std::uint32_t sum = 0;
  int used = 0;
};

RecordSum sum_record(const std::uint8_t* rec) {
  RecordSum s;
  while (s.used < 3) {
    const std::uint32_t count = be16(rec + static_cast<std::size_t>(s.used) * kExtentDescriptorSize + 2);
    if (count == 0) break;
    s.sum += count;
    ++s.used;
  }
  return s;
}

// Appends (e, f) to a record whose descriptors end at fork block `end`: the last used
// descriptor grows when the run continues it, else a free descriptor takes the run.
// Returns 1 appended, 0 no room.
int append_in_record(std::uint8_t* rec, int used, std::uint32_t e, std::uint32_t f) {
  if (used > 0) {
    std::uint8_t* last = rec + static_cast<std::size_t>(used - 1) * kExtentDescriptorSize;
    const std::uint32_t count = be16(last + 2);
    if (be16(last) + count == e && count + f <= kMax16) {
      put_be16(last + 2, static_cast<std::uint16_t>(count + f));
      return 1;
    }
  }
  if (used >= 3) return 0;
  std::uint8_t* desc = rec + static_cast<std::size_t>(used) * kExtentDescriptorSize;
  put_be16(desc, static_cast<std::uint16_t>(e));
  put_be16(desc + 2, static_cast<std::uint16_t>(f));
  return 1;
}

// The first overflow record of an empty extents tree, in a leaf of its own.
int create_first_leaf(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id, std::uint32_t d,
                      std::uint32_t e, std::uint32_t f) {
  std::uint32_t leaf = 0;
  if (bt_alloc_node(vs, kTreeExtents, leaf) != 0) return -1;
  NodeBuffer buf;
  node_init(buf.data(), node::kKindLeaf, 1);
  std::uint8_t rec[kExtentsLeafRecordSize] = {};
  bt_build_index_record(kTreeExtents, bt_extents_key(fork, file_id, d), 0, rec);
  put_be16(rec + kExtentsKeySize, static_cast<std::uint16_t>(e));
  put_be16(rec + kExtentsKeySize + 2, static_cast<std::uint16_t>(f));
  node_insert_record(buf.data(), 0, rec, sizeof rec);
  if (cache_write(vs, kTreeExtents, leaf, buf.data()) != 0) return -1;
  NodeBuffer hdr;
  if (bt_read_header_node(vs, kTreeExtents, hdr.data()) != 0) return -1;
  put_be16(hdr.data() + header::kDepth, 1);
  put_be32(hdr.data() + header::kRoot, leaf);
  put_be32(hdr.data() + header::kLeafRecords, 1);
  put_be32(hdr.data() + header::kFirstLeaf, leaf);
  put_be32(hdr.data() + header::kLastLeaf, leaf);
  return cache_write(vs, kTreeExtents, 0, hdr.data());
}

// The run goes into the fork's overflow records: the last one when it ends at d and has
// room, else a new record keyed d.
int add_overflow(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id, std::uint32_t d,
                 std::uint32_t e, std::uint32_t f) {
  NodeBuffer hdr;
  if (bt_read_header_node(vs, kTreeExtents, hdr.data()) != 0) return -1;
  if (bt_depth(hdr.data()) == 0) return create_first_leaf(vs, fork, file_id, d, e, f);

  std::uint32_t leaf = 0;
  int idx = -1;
  if (ext_search(vs, 1, fork, file_id, d, leaf, idx) != 0) return -1;
  NodeBuffer buf;
  BtKey key;
  bool same_fork = false;
  if (idx >= 0) {
    if (bt_read_tree_node(vs, kTreeExtents, leaf, 1, buf.data()) != 0) return -1;
    if (bt_key_of(kTreeExtents, buf.data(), idx, key) != 0) return -1;
    same_fork = key.id == file_id && key.fork == fork;
  }
  if (!same_fork) return ext_insert(vs, 1, fork, file_id, d, e, f, 0);

  // The fork's last overflow record must end where the fork ends.
  if (node_record_size(buf.data(), idx) < static_cast<int>(kExtentsLeafRecordSize)) return -1;
  std::uint8_t* rec = buf.data() + bt_offset(buf.data(), idx) + kExtentsKeySize;
  const RecordSum s = sum_record(rec);
  if (s.used == 0 || key.start + s.sum != d) return -1;
  if (append_in_record(rec, s.used, e, f) == 0) return ext_insert(vs, 1, fork, file_id, d, e, f, 0);
  return cache_write(vs, kTreeExtents, leaf, buf.data());
}

}  // namespace

bool fork_record_takes(const std::uint8_t* extent_record, std::uint32_t d, std::uint32_t e,
                       std::uint32_t f) {
  const RecordSum s = sum_record(extent_record);
  if (s.sum != d) return false;
  std::uint8_t copy[kExtentRecordSize];
  for (std::size_t i = 0; i < kExtentRecordSize; ++i) copy[i] = extent_record[i];
  return append_in_record(copy, s.used, e, f) == 1;
}

int fork_add_extent(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id, std::uint32_t d,
                    std::uint32_t e, std::uint32_t f, std::uint8_t* extent_record) {
  if (extent_record == nullptr) return -1;
  // Starts, counts and fork block numbers are 16-bit on disk.
  if (f == 0 || e > kMax16 || f > kMax16 || e + f > kMax16 + 1 || d + f > kMax16) return -1;
  const RecordSum s = sum_record(extent_record);
  if (s.sum > d || (s.used < 3 && s.sum != d)) return -1;
  if (s.sum == d && append_in_record(extent_record, s.used, e, f) == 1) return 0;
  // The extents file cannot keep records of its own extents in itself.
  if (file_id == kExtentsFileId) return -1;
  return add_overflow(vs, fork, file_id, d, e, f);
}

}  // namespace ferry

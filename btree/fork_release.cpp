// Release of a whole file fork: its runs go back to the bitmap, its overflow extent
// records leave the extents tree, and its extents and lengths in the catalog record
// become zero. Every run is found and checked before anything changes, so that a fork
// whose extents do not add up is refused whole instead of being half released.
#include <cstring>
#include <vector>

#include "btree/bitmap.h"
#include "btree/delete.h"
#include "btree/node.h"
#include "btree/node_edit.h"
#include "btree/search.h"
#include "btree/tree_ops.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_names.h"

namespace ferry {
namespace {

using Run = ForkRun;

// The fork's fields inside a file record.
struct ForkFields {
  std::size_t physical;
  std::size_t lengths;  // logical then physical length, 8 bytes
  std::size_t extents;
  std::uint8_t fork_type;
};

ForkFields fork_fields(int data_fork) {
  if (data_fork != 0) return {filerec::kDataPhysical, filerec::kDataLogical, filerec::kDataExtents, kForkData};
  return {filerec::kRsrcPhysical, filerec::kRsrcLogical, filerec::kRsrcExtents, kForkResource};
}

// Takes descriptors of one extent record while fewer than `blocks` are counted.
// Returns 0, or -1 on a descriptor of count 0 before the fork is covered.
int collect_runs(const std::uint8_t* rec, std::uint32_t blocks, std::uint32_t& counted,
                 std::vector<Run>& runs) {
  for (std::size_t i = 0; i < 3 && counted < blocks; ++i) {
    const std::uint8_t* desc = rec + i * kExtentDescriptorSize;
    const std::uint32_t count = be16(desc + 2);
    if (count == 0) return -1;
    runs.push_back({be16(desc), count});
    counted += count;
  }
  return 0;
}

// Finds the overflow records of the fork after the first `counted` blocks.
int collect_overflow(VolumeState& vs, std::uint8_t fork, std::uint32_t file_id,
                     std::uint32_t blocks, std::uint32_t& counted, std::vector<Run>& runs,
                     std::vector<std::uint32_t>& starts) {
  while (counted < blocks) {
    if (counted > 0xFFFFu) return -1;
    std::uint32_t leaf = 0;
    int idx = -1;
    if (ext_search(vs, 1, fork, file_id, counted, leaf, idx) != 1) return -1;
    NodeBuffer buf;
    if (bt_read_tree_node(vs, kTreeExtents, leaf, 1, buf.data()) != 0) return -1;
    if (idx < 0 || idx >= bt_count(buf.data()) ||
        node_record_size(buf.data(), idx) < static_cast<int>(kExtentsLeafRecordSize))
      return -1;
    starts.push_back(counted);
    if (collect_runs(buf.data() + bt_offset(buf.data(), idx) + kExtentsKeySize, blocks, counted,
                     runs) != 0)
      return -1;
  }
  return 0;
}

}  // namespace

int fork_map(VolumeState& vs, const std::uint8_t* file_record, int data_fork, std::vector<ForkRun>& runs,
             std::vector<std::uint32_t>& overflow_starts) {
  runs.clear();
  overflow_starts.clear();
  if (file_record == nullptr || vs.block_size == 0 || file_record[0] != kRecFile) return -1;
  const ForkFields ff = fork_fields(data_fork);
  const std::uint32_t blocks = be32(file_record + ff.physical) / vs.block_size;
  std::uint32_t counted = 0;
  if (collect_runs(file_record + ff.extents, blocks, counted, runs) != 0) return -1;
  return collect_overflow(vs, ff.fork_type, be32(file_record + filerec::kFileId), blocks, counted, runs,
                          overflow_starts);
}

int fork_give_back(VolumeState& vs, std::uint8_t fork_type, std::uint32_t file_id, const std::vector<ForkRun>& runs,
                   const std::vector<std::uint32_t>& overflow_starts) {
  int result = 0;
  for (std::uint32_t start : overflow_starts) {
    if (ext_delete(vs, 1, fork_type, file_id, start) != 0) result = -1;
  }
  for (const ForkRun& r : runs) {
    if (alloc_mark_run(vs, r.first, r.count, 0) != 0) result = -1;
  }
  return result;
}

int fork_release(VolumeState& vs, std::uint32_t parent, const std::uint8_t* pname, int data_fork) {
  if (pname == nullptr || vs.block_size == 0) return -1;
  char name[kMaxNameLength + 1];
  pstr_to_cstr(pname, name, sizeof name);
  std::uint32_t leaf = 0;
  int idx = -1;
  if (cat_search(vs, 1, parent, name, kRecFile, leaf, idx) != 1) return -1;
  return fork_release_at(vs, leaf, idx, nullptr, data_fork);
}

int fork_release_at(VolumeState& vs, std::uint32_t leaf, int idx, const std::uint8_t* key,
                    int data_fork) {
  if (vs.block_size == 0) return -1;
  NodeBuffer buf;
  if (bt_read_tree_node(vs, kTreeCatalog, leaf, 1, buf.data()) != 0) return -1;
  if (idx < 0 || idx >= bt_count(buf.data())) return -1;
  if (key != nullptr) {
    const int at = bt_offset(buf.data(), idx);
    const int size = key[0] + 1;
    if (buf[static_cast<std::size_t>(at)] != key[0] || size > node_record_size(buf.data(), idx) ||
        std::memcmp(buf.data() + at, key, static_cast<std::size_t>(size)) != 0)
      return -1;
  }
  // The file record begins at the first even offset after its key, inside the record.
  const int rec_at = bt_offset(buf.data(), idx);
  const int keypart = (buf[static_cast<std::size_t>(rec_at)] + 2) & ~1;
  if (keypart + static_cast<int>(kFileRecordSize) > node_record_size(buf.data(), idx)) return -1;
  std::uint8_t* file = buf.data() + rec_at + keypart;
  if (file[0] != kRecFile) return -1;

  const ForkFields ff = fork_fields(data_fork);
  const std::uint32_t file_id = be32(file + filerec::kFileId);
  const std::uint32_t blocks = be32(file + ff.physical) / vs.block_size;
  std::memset(file + ff.lengths, 0, 8);
  // The record's data changes in place: the catalog's searches keep their answers.
  const std::uint64_t before = vs.catalog_changes;
  if (blocks == 0) {
    if (cache_write(vs, kTreeCatalog, leaf, buf.data()) != 0) return -1;
    cat_search_answers_hold(vs, before);
    return 0;
  }

  std::vector<Run> runs;
  std::vector<std::uint32_t> starts;
  std::uint32_t counted = 0;
  if (collect_runs(file + ff.extents, blocks, counted, runs) != 0) return -1;
  if (collect_overflow(vs, ff.fork_type, file_id, blocks, counted, runs, starts) != 0) return -1;

  // The catalog record first, so that no record ever names a run already given back.
  std::memset(file + ff.extents, 0, kExtentRecordSize);
  if (cache_write(vs, kTreeCatalog, leaf, buf.data()) != 0) return -1;
  cat_search_answers_hold(vs, before);
  int result = 1;
  for (const Run& r : runs) {
    if (alloc_mark_run(vs, r.first, r.count, 0) != 0) result = -1;
  }
  for (std::uint32_t start : starts) {
    if (ext_delete(vs, 1, ff.fork_type, file_id, start) != 0) return -1;
  }
  return result;
}

}  // namespace ferry

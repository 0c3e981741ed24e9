// The fork writer and the setting of a file's Finder type and creator.
#include "files/fork_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>

#include "btree/bitmap.h"
#include "btree/delete.h"
#include "btree/fork_extents.h"
#include "btree/insert.h"
#include "btree/node_alloc.h"
#include "btree/search.h"
#include "btree/tree_ops.h"
#include "files/file_info.h"
#include "files/fork_reader.h"
#include "files/mount.h"
#include "files/side_files.h"
#include "host/host_fs.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/report.h"
#include "volume/result_codes.h"
#include "volume/volume_io.h"

namespace ferry {

namespace {

// Directory creation and the creation of an empty file need more free blocks than this.
inline constexpr std::uint16_t kMinFreeBlocksToCreate = 2;
inline constexpr std::size_t kFourCharCode = 4;
// The new fork took the file's record after a release of the old one that failed part way.
inline constexpr int kCommittedInPart = 1;
// Extent descriptors a file's catalog record holds for a fork, and each overflow record.
inline constexpr std::size_t kDescriptorsPerRecord = 3;
// Overflow records and index entries a node of the extents tree takes, with their offsets.
inline constexpr std::uint32_t kLeafRecordsPerNode =
    (kNodeSize - node::kDescriptorSize - 2) / (kExtentsLeafRecordSize + 2);
inline constexpr std::uint32_t kIndexRecordsPerNode =
    (kNodeSize - node::kDescriptorSize - 2) / (kExtentsIndexRecordSize + 2);

std::size_t extents_offset(std::uint8_t fork_type) {
  return fork_type == kForkData ? filerec::kDataExtents : filerec::kRsrcExtents;
}
std::size_t logical_offset(std::uint8_t fork_type) {
  return fork_type == kForkData ? filerec::kDataLogical : filerec::kRsrcLogical;
}
std::size_t physical_offset(std::uint8_t fork_type) {
  return fork_type == kForkData ? filerec::kDataPhysical : filerec::kRsrcPhysical;
}

// The free-block count kept with every marking; the bitmap may hold fewer.
std::uint32_t free_blocks(const VolumeState& vs) { return be16(vs.mdb.data() + mdb::kFreeBlocks); }

}  // namespace

int new_file_record(VolumeState& vs, const std::uint8_t* finder, std::uint8_t* record) {
  std::memset(record, 0, kFileRecordSize);
  record[0] = kRecFile;
  std::memcpy(record + filerec::kType, finder, kFinderSideFileSize);
  std::uint32_t id = 0;
  if (catalog_take_id(vs, id) != 0) return -1;
  put_be32(record + filerec::kFileId, id);
  std::uint32_t now = mac_time_now();
  put_be32(record + filerec::kCreateDate, now);
  put_be32(record + filerec::kModifyDate, now);
  return 0;
}

int enter_new_file(VolumeState& vs, std::uint32_t parent, const char* name,
                   const std::uint8_t* record) {
  std::uint8_t key[kCatalogKeyBuffer] = {};
  catalog_build_key(parent, name, key);
  if (cat_insert(vs, 1, key, record) != 0) return -1;
  volume_count_files(vs, parent, +1);
  return directory_adjust_valence(vs, parent, +1);
}

ForkWriter::~ForkWriter() { abandon(); }

int ForkWriter::open(const char* name, int data_fork) {
  abandon();
  fork_type_ = data_fork ? kForkData : kForkResource;
  position_ = 0;
  error_ = full_ = true;
  created_ = false;
  runs_.clear();
  if (vs_.write_protected) return -5;
  buffer_size_ = transfer_buffer_size(be32(vs_.mdb.data() + mdb::kClumpSize), vs_.block_size);
  if (buffer_size_ == 0) return -5;
  if (free_blocks(vs_) == 0) return -5;

  parent_ = current_dir_id(vs_);
  std::snprintf(name_, sizeof name_, "%s", name);
  int found = catalog_find(vs_, parent_, name_, kRecFile, record_);
  if (found != 0 && found != 1) return -5;  // a directory of that name, or a failed search
  // Room for as many whole buffers as the staging takes, at least one; where it can, a
  // whole number of transfer chunks too, so that a source reading whole chunks into the
  // room fills it to its end.
  const std::uint32_t unit = std::lcm(buffer_size_, kTransferChunk);
  staging_capacity_ = unit <= kStagingBytes ? kStagingBytes / unit * unit
                                            : std::max(buffer_size_, kStagingBytes / buffer_size_ * buffer_size_);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[staging_capacity_]);
  if (!buffer) return -5;
  staged_bytes_ = durable_ = 0;
  staged_.clear();
  if (found == 0) {
    // The new file enters the catalog before any data is written, so that a catalog that
    // cannot take it refuses the copy before a block is used.
    std::uint8_t finder[kFinderSideFileSize];
    std::memcpy(finder, kNewFileType, kFourCharCode);
    std::memcpy(finder + kFourCharCode, kNewFileCreator, kFourCharCode);
    record_ = CatalogRecord{};
    record_.data_size = kFileRecordSize;
    if (new_file_record(vs_, finder, record_.data.data()) != 0) return -5;
    if (enter_new_file(vs_, parent_, name_, record_.data.data()) != 0) return -5;
    created_ = true;
  }
  buffer_ = std::move(buffer);
  error_ = full_ = false;
  return 0;
}

// The bytes of the buffer being filled (a full buffer, or the last part) take runs of
// free blocks until they are covered: one run when the volume has one, else the longest
// holes in turn. Every run is marked in use and kept for the commit. The bytes are held
// back while the runs follow each other on the disk.
int ForkWriter::write_run(std::uint32_t bytes) {
  const std::uint32_t bs = vs_.block_size;
  const std::uint32_t k = (bytes + bs - 1) / bs;
  if (free_blocks(vs_) < k) return 1;
  // The slack after the last byte is zero, not what an earlier buffer held.
  std::memset(buffer_.get() + staged_bytes_ + bytes, 0, std::size_t{k} * bs - bytes);
  std::uint32_t placed = 0;
  while (placed < k) {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    if (alloc_find_some_run(vs_, k - placed, first, count) != 0) return -1;
    if (first_sector(first + count) - 1 > 0xFFFFFFFFu) return -1;
    if (!staged_.empty() && first != staged_first_ + staged_bytes_ / bs &&
        write_staged_before(k - placed) != 0)
      return -1;
    if (alloc_mark_run(vs_, first, count, 1) != 0) {
      alloc_mark_run(vs_, first, count, 0);
      return -1;
    }
    if (!runs_.empty() && runs_.back().first + runs_.back().count == first)
      runs_.back().count += count;
    else
      runs_.push_back({first, count});
    ++vs_.generation;
    if (staged_.empty()) staged_first_ = first;
    staged_bytes_ += count * bs;
    staged_.push_back({count, std::min(count * bs, bytes - placed * bs)});
    placed += count;
  }
  // Sent on when the next buffer would not fit behind them.
  if (staged_bytes_ + buffer_size_ > staging_capacity_) return write_staged();
  return 0;
}

int ForkWriter::write_staged_before(std::uint32_t unplaced_blocks) {
  const std::size_t unplaced = std::size_t{unplaced_blocks} * vs_.block_size;
  std::uint8_t* rest = buffer_.get() + staged_bytes_;
  if (write_staged() != 0) return -1;
  std::memmove(buffer_.get(), rest, unplaced);
  return 0;
}

std::uint64_t ForkWriter::first_sector(std::uint32_t block) const {
  return std::uint64_t{vs_.partition_start} + be16(vs_.mdb.data() + mdb::kFirstBlockSector) +
         std::uint64_t{block} * vs_.sectors_per_block;
}

int ForkWriter::write_staged() {
  if (staged_bytes_ == 0) return 0;
  const std::uint32_t bs = vs_.block_size;
  const std::uint32_t blocks = staged_bytes_ / bs;
  std::vector<StagedRun> runs;
  runs.swap(staged_);
  staged_bytes_ = 0;
  auto transfer = [this](std::uint32_t block, std::uint32_t count, std::uint8_t* data) {
    const std::uint32_t sectors = count * vs_.sectors_per_block;
    return volume_write_data(vs_, static_cast<std::uint32_t>(first_sector(block)), sectors, data) ==
           static_cast<std::int32_t>(sectors * kSectorSize);
  };
  if (!transfer(staged_first_, blocks, buffer_.get())) {
    if (runs.size() == 1) return -1;
    // Run by run, each with its own tries.
    std::uint32_t block = staged_first_;
    std::uint8_t* data = buffer_.get();
    for (const StagedRun& r : runs) {
      if (!transfer(block, r.blocks, data)) return -1;
      block += r.blocks;
      data += std::size_t{r.blocks} * bs;
    }
  }
  for (const StagedRun& r : runs) durable_ += r.bytes;
  return 0;
}

std::int64_t ForkWriter::append(const std::uint8_t* bytes, std::size_t n) {
  if (!buffer_ || error_ || full_) return -1;
  if (n > 0xFFFFFFFFu - position_) {  // a fork's length is 32 bits
    error_ = true;
    return -1;
  }
  std::size_t taken = 0;
  while (taken < n) {
    std::uint32_t at = position_ % buffer_size_;
    std::size_t m = std::min<std::size_t>(buffer_size_ - at, n - taken);
    // Bytes read into the room are in place already, or moved down after a write.
    std::uint8_t* to = buffer_.get() + staged_bytes_ + at;
    if (to != bytes + taken) std::memmove(to, bytes + taken, m);
    position_ += static_cast<std::uint32_t>(m);
    taken += m;
    if (position_ % buffer_size_ != 0) continue;
    const int r = write_run(buffer_size_);
    if (r < 0) {
      error_ = true;
      return -1;
    }
    if (r > 0) {
      // Too few blocks for this buffer: it is given up, its bytes of this call untaken.
      full_ = true;
      position_ -= buffer_size_;
      return static_cast<std::int64_t>(taken - m);
    }
    if (free_blocks(vs_) == 0) {
      full_ = true;
      return static_cast<std::int64_t>(taken);
    }
  }
  return static_cast<std::int64_t>(n);
}

std::uint8_t* ForkWriter::room(std::size_t& n) {
  n = 0;
  if (!buffer_ || error_ || full_) return nullptr;
  const std::uint32_t at = staged_bytes_ + position_ % buffer_size_;
  n = staging_capacity_ - at;
  return buffer_.get() + at;
}

int ForkWriter::store_record() {
  return catalog_store(vs_, parent_, name_, kRecFile, record_.data.data(), kFileRecordSize);
}

namespace {

// The overflow records of a fork fork_map found, rebuilt from its descriptors: the
// record at starts[k] holds descriptors 3 (k + 1) to 3 (k + 1) + 2.
std::vector<std::array<std::uint8_t, kExtentRecordSize>> overflow_records(const std::vector<ForkRun>& runs,
                                                                          std::size_t count) {
  std::vector<std::array<std::uint8_t, kExtentRecordSize>> records(count);
  for (std::size_t i = kDescriptorsPerRecord; i < runs.size(); ++i) {
    const std::size_t k = i / kDescriptorsPerRecord - 1;
    if (k >= count) break;
    std::uint8_t* desc = records[k].data() + (i % kDescriptorsPerRecord) * kExtentDescriptorSize;
    put_be16(desc, static_cast<std::uint16_t>(runs[i].first));
    put_be16(desc + 2, static_cast<std::uint16_t>(runs[i].count));
  }
  return records;
}

}  // namespace

int ForkWriter::commit() {
  const std::uint32_t bs = vs_.block_size;
  // An existing file's old fork: its runs and overflow records, found before anything
  // changes. It is given back only once the catalog record names the new fork.
  std::vector<ForkRun> old_runs;
  std::vector<std::uint32_t> old_starts;
  if (!created_) {
    if (catalog_find(vs_, parent_, name_, kRecFile, record_) != 1) return -1;
    if (fork_map(vs_, record_.data.data(), fork_type_ == kForkData, old_runs, old_starts) != 0) return -1;
  }
  std::uint8_t* rec = record_.data.data();
  const std::uint32_t old_id = be32(rec + filerec::kFileId);
  std::uint32_t file_id = old_id;
  const std::size_t new_records =
      runs_.size() > kDescriptorsPerRecord ? (runs_.size() - 1) / kDescriptorsPerRecord : 0;
  // Overflow records of the old fork and of the new one, both under the file's ID, cannot
  // be in the extents tree together: a search for a block of either fork could meet the
  // other's. The new fork then comes under a new ID, with copies of the other fork's
  // overflow records and of the file thread, and the catalog record switches to it whole.
  const bool new_id = !old_starts.empty() && new_records > 0;
  std::vector<ForkRun> other_runs;
  std::vector<std::uint32_t> other_starts;
  bool thread_copied = false;
  CatalogRecord thread;
  const std::uint8_t other_fork = fork_type_ == kForkData ? kForkResource : kForkData;
  if (new_id && fork_map(vs_, rec, fork_type_ != kForkData, other_runs, other_starts) != 0) return -1;
  // The extents tree has room for the new records before the first goes in, so that a
  // file keeps its old fork when they could not all be recorded.
  if (!created_ && reserve_overflow_nodes(new_records + other_starts.size()) != 0) return -1;
  std::vector<std::uint32_t> overflow_starts;  // this commit's records of the new fork
  std::size_t other_copied = 0;
  auto undo = [&] {
    drop_overflow(file_id, overflow_starts);
    if (!new_id) return;
    for (std::size_t k = 0; k < other_copied; ++k) ext_delete(vs_, 1, other_fork, file_id, other_starts[k]);
    if (thread_copied) cat_delete(vs_, 1, file_id, "", kRecFileThread);
  };
  if (new_id) {
    if (catalog_take_id(vs_, file_id) != 0) return -1;
    const auto records = overflow_records(other_runs, other_starts.size());
    for (; other_copied < other_starts.size(); ++other_copied) {
      if (ext_insert_record(vs_, other_fork, file_id, other_starts[other_copied], records[other_copied].data()) !=
          0) {
        undo();
        return -1;
      }
    }
    if ((rec[filerec::kFlags] & kFileThreadFlag) != 0 &&
        catalog_find(vs_, old_id, "", kRecFileThread, thread) == 1) {
      std::uint8_t key[kCatalogKeyBuffer] = {};
      catalog_build_key(file_id, "", key);
      if (cat_insert(vs_, 1, key, thread.data.data()) != 0) {
        undo();
        return -1;
      }
      thread_copied = true;
    }
  }

  // The new runs in turn: into the record's three descriptors, then overflow records.
  std::uint8_t extents[kExtentRecordSize] = {};
  std::uint32_t blocks = 0;
  for (const Run& r : runs_) {
    const bool overflows = !fork_record_takes(extents, blocks, r.first, r.count);
    if (fork_add_extent(vs_, fork_type_, file_id, blocks, r.first, r.count, extents) != 0) {
      undo();
      return -1;
    }
    if (overflows) overflow_starts.push_back(blocks);
    blocks += r.count;
  }
  std::memcpy(rec + extents_offset(fork_type_), extents, kExtentRecordSize);
  put_be32(rec + logical_offset(fork_type_), durable_);
  put_be32(rec + physical_offset(fork_type_), blocks * bs);
  put_be32(rec + filerec::kModifyDate, mac_time_now());
  put_be32(rec + filerec::kFileId, file_id);
  ++vs_.generation;
  if (store_record() != 0) {
    undo();
    return -1;
  }
  runs_.clear();
  if (old_runs.empty()) return 0;
  // The old fork's overflow records may share a tree node with the new ones: the disk
  // takes the new records and the switched catalog record before it loses the old
  // ones, so that a write cut short leaves the file old or new, never a mix. A flush
  // that fails leaves its blocks changed for the next one, the old fork given back all
  // the same: the volume in memory holds the new file whole.
  const bool flushed = old_starts.empty() || volume_flush(vs_) == 0;
  ++vs_.generation;
  bool given_back = fork_give_back(vs_, fork_type_, old_id, old_runs, old_starts) == 0;
  if (new_id) {
    for (std::uint32_t start : other_starts)
      given_back = ext_delete(vs_, 1, other_fork, old_id, start) == 0 && given_back;
    if (thread_copied) given_back = cat_delete(vs_, 1, old_id, "", kRecFileThread) == 0 && given_back;
  }
  return flushed && given_back ? 0 : kCommittedInPart;
}

int ForkWriter::reserve_overflow_nodes(std::size_t overflow_records) {
  const auto records = static_cast<std::uint32_t>(overflow_records);
  if (records == 0) return 0;
  NodeBuffer buf;
  TreeHeader h;
  if (bt_read_header(vs_, kTreeExtents, buf.data(), h) != 0) return -1;
  // A split leaves both nodes at least half full, and the records of one fork follow
  // each other: they fill new leaves at least half, each new leaf an index entry, up to
  // a split at every level and a new root.
  const std::uint32_t leaves = records / (kLeafRecordsPerNode / 2) + 1;
  const std::uint32_t index = leaves / (kIndexRecordsPerNode / 2) + 1;
  const std::uint32_t wanted = leaves + index + h.depth + 1;
  if (h.free_nodes >= wanted) return 0;
  // The tree grows now, while the old fork is whole, as far as it must; the nodes taken
  // to make it grow are free again at once.
  std::vector<std::uint32_t> taken;
  int result = 0;
  while (taken.size() < wanted) {
    std::uint32_t node = 0;
    if (bt_alloc_node(vs_, kTreeExtents, node) != 0) {
      result = -1;
      break;
    }
    taken.push_back(node);
  }
  for (std::uint32_t node : taken) {
    if (bt_map_set(vs_, kTreeExtents, node, false) != 0) result = -1;
  }
  return result;
}

void ForkWriter::drop_overflow(std::uint32_t file_id, const std::vector<std::uint32_t>& starts) {
  // A start that keys no record (its run went into the record before it) is passed over.
  for (std::uint32_t start : starts) ext_delete(vs_, 1, fork_type_, file_id, start);
  ++vs_.generation;
}

void ForkWriter::discard() {
  for (const Run& r : runs_) alloc_mark_run(vs_, r.first, r.count, 0);
  runs_.clear();
  ++vs_.generation;
  if (!created_) return;
  created_ = false;
  if (cat_delete(vs_, 1, parent_, name_, kRecFile) != 0) return;
  volume_count_files(vs_, parent_, -1);
  directory_adjust_valence(vs_, parent_, -1);
}

void ForkWriter::close() {
  buffer_.reset();
  position_ = 0;
  staged_bytes_ = 0;
  staged_.clear();
  error_ = full_ = true;
  written_ = false;
  volume_settle(vs_);
}

void ForkWriter::abandon() {
  if (!buffer_ && !written_) return;
  discard();
  close();
}

int ForkWriter::complete() {
  if (written_) return 0;
  if (!buffer_) return -1;
  bool failed = error_;
  std::uint32_t rest = position_ % buffer_size_;
  if (!failed && rest != 0 && write_run(rest) != 0) failed = true;
  if (!failed && write_staged() != 0) failed = true;
  if (failed) {
    abandon();
    return -1;
  }
  buffer_.reset();
  written_ = true;
  return 0;
}

int ForkWriter::finish() {
  if (!buffer_ && !written_) return 0;
  if (complete() != 0) return -1;
  const int committed = commit();
  if (committed == kCommittedInPart) {
    // The new fork is in place, but the old one's blocks may not all be free again.
    close();
    return -1;
  }
  if (committed != 0) discard();
  close();
  return committed != 0 ? -1 : 0;
}

std::int16_t set_finder_info(VolumeState& vs, std::uint32_t dir_id, const char* name,
                             const char* finder_file, const char* type, const char* creator) {
  if (vs.write_protected) return ERR_TRANSFER;
  progress_report(vs.report, 0);
  std::uint8_t info[kFinderSideFileSize];
  if (finder_file == nullptr) {
    // A code shorter than four characters is padded with blanks, as Mac codes are.
    std::memset(info, ' ', sizeof info);
    for (std::size_t i = 0; type && i < kFourCharCode && type[i]; ++i) info[i] = static_cast<std::uint8_t>(type[i]);
    for (std::size_t i = 0; creator && i < kFourCharCode && creator[i]; ++i)
      info[kFourCharCode + i] = static_cast<std::uint8_t>(creator[i]);
  } else {
    std::unique_ptr<HostFile> file = vs.host ? vs.host->open_read(finder_file) : nullptr;
    if (!file) {
      message_box(vs.report, format_message("Can't open default finder file: %s.", finder_file),
                  MsgButtons::ok, MsgIcon::exclamation);
      return ERR_TRANSFER;
    }
    if (file->read(info, sizeof info) != static_cast<std::int64_t>(sizeof info))
      return ERR_TRANSFER;
  }
  progress_report(vs.report, 1);

  char legal[kMaxNameLength + 1] = {};
  if (name == nullptr || mac_name_from(name, legal) != 0) return ERR_TRANSFER;
  CatalogRecord rec;
  int found = catalog_find(vs, dir_id, legal, kRecFile, rec);
  if (found == 1) {
    if (is_protected_file(rec)) return RESULT_OK;
    std::memcpy(rec.data.data() + filerec::kType, info, sizeof info);
    return catalog_store(vs, dir_id, legal, kRecFile, rec.data.data(), kFileRecordSize) == 0
               ? RESULT_OK
               : ERR_TRANSFER;
  }
  if (found != 0) return ERR_TRANSFER;
  if (be16(vs.mdb.data() + mdb::kFreeBlocks) <= kMinFreeBlocksToCreate) return ERR_TRANSFER;
  std::uint8_t record[kFileRecordSize];
  if (new_file_record(vs, info, record) != 0) return ERR_TRANSFER;
  return enter_new_file(vs, dir_id, legal, record) == 0 ? RESULT_OK : ERR_TRANSFER;
}

}  // namespace ferry

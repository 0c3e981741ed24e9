// The fork reader: extents of the catalog record, then of the extents overflow tree.
#include "files/fork_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "btree/node.h"
#include "btree/search.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"
#include "volume/volume_io.h"

namespace ferry {

namespace {

inline constexpr int kExtentsPerRecord = 3;
// Byte offsets within an extents key: the fork type is one byte, the file ID four and the starting
// file block two.
inline constexpr std::size_t kExtentsKeyFork = 1;
inline constexpr std::size_t kExtentsKeyFile = 2;
inline constexpr std::size_t kExtentsKeyStart = 6;
// Most bytes of whole clumps read ahead in one transfer.
inline constexpr std::uint32_t kReadAheadBytes = 256 * 1024;

}  // namespace

// Rounds up in 64 bits so that a huge clump cannot wrap. Clump 5000 with 2048-byte blocks gives 3
// blocks, or 6144 bytes; clump 0 gives one block. The upper limit is kept at one block or more, so
// a block larger than kMaxTransferBuffer still gets a buffer of its own size.
std::uint32_t transfer_buffer_size(std::uint32_t clump, std::uint32_t block_size) {
  if (block_size == 0 || block_size % kSectorSize != 0) return 0;
  std::uint64_t blocks = (std::uint64_t{clump} + block_size - 1) / block_size;
  std::uint64_t max_blocks = std::max<std::uint64_t>(1, kMaxTransferBuffer / block_size);
  blocks = std::clamp<std::uint64_t>(blocks, 1, max_blocks);
  return static_cast<std::uint32_t>(blocks * block_size);
}

int ForkReader::open(std::uint32_t dir_id, const char* name, int data_fork) {
  close();
  // Stays set until the buffer exists, so reads after a failed open return -1.
  error_ = true;
  position_ = 0;
  fork_type_ = data_fork ? kForkData : kForkResource;
  if (catalog_find(vs_, dir_id, name, kRecFile, record_) != 1) return -5;
  const std::uint8_t* d = record_.data.data();
  file_id_ = be32(d + filerec::kFileId);
  length_ = be32(d + (data_fork ? filerec::kDataLogical : filerec::kRsrcLogical));
  std::uint32_t clump = be16(d + filerec::kClumpSize);
  // A file record without a clump size of its own falls back to the volume's.
  if (clump == 0) clump = be32(vs_.mdb.data() + mdb::kClumpSize);
  buffer_size_ = transfer_buffer_size(clump, vs_.block_size);
  if (buffer_size_ == 0) return -5;
  // Keeps the read ahead a whole number of clumps: 6144 gives 42 * 6144 = 258048. For a clump
  // above kReadAheadBytes the quotient is 0 and the maximum leaves one clump.
  read_ahead_ = std::max(buffer_size_, kReadAheadBytes / buffer_size_ * buffer_size_);
  buffer_.reset(new (std::nothrow) std::uint8_t[read_ahead_]);
  if (!buffer_) return -5;
  buffer_start_ = buffer_fill_ = 0;
  error_ = false;
  return length_ != 0 ? 1 : 0;
}

// Without a buffer, read returns -1 until the next open; length and record keep their values.
void ForkReader::close() {
  buffer_.reset();
  buffer_fill_ = 0;
}

std::int32_t ForkReader::read(std::uint8_t* dest, std::uint32_t n) {
  if (!buffer_ || error_) return -1;
  // position_ never passes length_, so the subtraction cannot wrap, and padding in the fork's last
  // block is never delivered.
  n = std::min(n, length_ - position_);
  n = std::min<std::uint32_t>(n, 0x7FFFFFFF);
  std::uint32_t done = 0;
  while (done < n) {
    // Right after open both sides are 0, which triggers the first refill.
    if (position_ - buffer_start_ >= buffer_fill_ && refill() != 0) {
      error_ = true;
      // Bytes already copied to dest by this call are not reported.
      return -1;
    }
    std::uint32_t at = position_ - buffer_start_;
    std::uint32_t take = std::min(n - done, buffer_fill_ - std::min(buffer_fill_, at));
    if (take == 0) {  // the refill delivered less than the fork's length says
      error_ = true;
      return -1;
    }
    std::memcpy(dest + done, buffer_.get() + at, take);
    done += take;
    position_ += take;
  }
  return static_cast<std::int32_t>(done);
}

// Fills the buffer from the position on (a clump boundary), in runs as long as the
// extents allow.
int ForkReader::refill() {
  buffer_start_ = position_;
  buffer_fill_ = 0;
  // Tries the whole read ahead first. If that fails, the partial result is dropped and the span is
  // read again one clump at a time.
  if (fill_from(position_, read_ahead_) == 0) return 0;
  buffer_fill_ = 0;
  for (std::uint32_t c = 0; c < read_ahead_ / buffer_size_; ++c) {
    const std::uint32_t before = buffer_fill_;
    if (fill_from(position_ + before, buffer_size_) != 0) {
      // Drops the failed clump's partial data but keeps the clumps before it. The next refill then
      // starts at the failed clump and, if it fails again, returns -1.
      buffer_fill_ = before;
      return before > 0 ? 0 : -1;
    }
    if (std::uint64_t{position_} + buffer_fill_ >= length_) break;
  }
  return 0;
}

// Each pass transfers one contiguous run of blocks, limited by the extent and the room left. Both
// limit and the fill are whole blocks, so at least one block fits per pass and b stays in step
// with the buffer. The last block is read whole even if the fork ends inside it.
int ForkReader::fill_from(std::uint32_t from, std::uint32_t limit) {
  const std::uint32_t bs = vs_.block_size;
  const std::uint32_t total_blocks = be16(vs_.mdb.data() + mdb::kTotalBlocks);
  const std::uint32_t first_sector = be16(vs_.mdb.data() + mdb::kFirstBlockSector);
  const std::uint32_t end = buffer_fill_ + limit;  // of the buffer
  std::uint32_t b = from / bs;
  while (buffer_fill_ < end && std::uint64_t{buffer_start_} + buffer_fill_ < length_) {
    std::uint32_t volume_block = 0, run = 0;
    if (find_extent(b, volume_block, run) != 0) return -1;
    // The rest of the extent must lie within the volume's blocks, even if only part of it is read
    // now.
    if (std::uint64_t{volume_block} + run > total_blocks) return -1;
    std::uint32_t room_blocks = (end - buffer_fill_) / bs;
    std::uint32_t blocks = std::min(run, room_blocks);
    // Computed in 64 bits so the check below sees an overflow. With partition start 0, first
    // sector 16 and 4 sectors per block, block 10 is at sector 56.
    std::uint64_t sector = std::uint64_t{vs_.partition_start} + first_sector +
                           std::uint64_t{volume_block} * vs_.sectors_per_block;
    std::uint32_t count = blocks * vs_.sectors_per_block;
    if (sector > 0xFFFFFFFFu) return -1;
    std::int32_t got = volume_io(vs_, 1, static_cast<std::uint32_t>(sector), count,
                                 buffer_.get() + buffer_fill_);
    if (got < 0 || static_cast<std::uint32_t>(got) != count * kSectorSize) return -1;
    buffer_fill_ += blocks * bs;
    b += blocks;
  }
  return 0;
}

// Walks one extent record whose first descriptor starts at file block first_file_block.
// 0 with the volume block of b and the blocks left in its extent; 1 when the record ends
// before b; -1 on a descriptor of count 0 before b.
int ForkReader::walk_record(const std::uint8_t* extents, std::uint32_t first_file_block,
                            std::uint32_t b, std::uint32_t& volume_block, std::uint32_t& run) {
  std::uint64_t before = first_file_block;
  for (int i = 0; i < kExtentsPerRecord; ++i) {
    std::uint32_t start = be16(extents + static_cast<std::size_t>(i) * kExtentDescriptorSize);
    std::uint32_t count = be16(extents + static_cast<std::size_t>(i) * kExtentDescriptorSize + 2);
    if (count == 0) return -1;
    // With first block 0 and extents (100, 5) and (200, 3), block 6 skips the first and lands 1
    // into the second: volume block 201, run 2.
    if (b < before + count) {
      std::uint32_t into = static_cast<std::uint32_t>(b - before);
      volume_block = start + into;
      run = count - into;
      return 0;
    }
    before += count;
  }
  return 1;
}

// The extent that holds file block b: the record's three, then the overflow tree.
int ForkReader::find_extent(std::uint32_t b, std::uint32_t& volume_block, std::uint32_t& run) {
  const std::uint8_t* own = record_.data.data() +
                            (fork_type_ == kForkData ? filerec::kDataExtents : filerec::kRsrcExtents);
  int r = walk_record(own, 0, b, volume_block, run);
  // Only 1, meaning b lies beyond these three extents, goes on to the overflow tree.
  if (r <= 0) return r;
  std::uint32_t node = 0;
  int index = -1;
  if (ext_search(vs_, 1, fork_type_, file_id_, b, node, index) < 0 || index < 0) return -1;
  std::array<std::uint8_t, kNodeSize> buf{};
  RecordSpan at;
  // The order matters: the span is valid only once the node is read, and the key and data sizes
  // are checked before their bytes are used.
  if (bt_read_node(vs_, kTreeExtents, node, buf.data()) != 0 ||
      !bt_record_span(buf.data(), index, at) ||
      !ext_key_sane(buf.data() + at.start, at.data - at.start) ||
      bt_data_size(at) < kExtentRecordSize)
    return -1;
  const std::uint8_t* rec = buf.data() + at.start;
  // The record found must belong to this fork and file, or another file's blocks would be read.
  if (rec[kExtentsKeyFork] != fork_type_ || be32(rec + kExtentsKeyFile) != file_id_) return -1;
  std::uint32_t first = be16(rec + kExtentsKeyStart);
  // A start after b would make the subtraction in walk_record wrap.
  if (first > b) return -1;
  // Running past this record's end is a failure too; no second overflow record is tried for the
  // same b.
  return walk_record(buf.data() + at.data, first, b, volume_block, run) == 0 ? 0 : -1;
}

}  // namespace ferry

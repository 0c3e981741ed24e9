// Reading one fork of a Mac file: its bytes in order, a whole buffer (one clump) at a
// time, following the extents of the catalog record and of the extents overflow tree.
// Several clumps are read ahead in one transfer where the extents allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "files/catalog_record.h"
#include "volume/volume_state.h"

namespace ferry {

// Largest transfer buffer a copy takes, whatever clump size the volume states.
inline constexpr std::uint32_t kMaxTransferBuffer = 1u << 20;

// The buffer size of a copy for a stated clump size: the clump rounded up to whole
// allocation blocks (at least one block), and at most kMaxTransferBuffer rounded down to
// whole blocks. 0 when the block size is not a positive multiple of 512.
std::uint32_t transfer_buffer_size(std::uint32_t clump, std::uint32_t block_size);

class ForkReader {
 public:
  explicit ForkReader(VolumeState& vs) : vs_(vs) {}

  // Opens fork `data_fork` (nonzero data, zero resource) of file (dir_id, name).
  // Returns 1 when the fork holds at least one byte, 0 when it is empty, -5 when the
  // file is not found or no buffer can be had.
  int open(std::uint32_t dir_id, const char* name, int data_fork);
  // Delivers up to n bytes. Returns the count (short only at the end of the fork, 0 at
  // the end), or -1 when the fork cannot be read; every later read then fails too.
  // A failed read ahead is read again clump by clump: the bytes before the first clump
  // that cannot be read are delivered.
  std::int32_t read(std::uint8_t* dest, std::uint32_t n);
  // Frees the buffer.
  void close();

  std::uint32_t length() const { return length_; }
  std::uint32_t buffer_size() const { return buffer_size_; }
  const CatalogRecord& record() const { return record_; }

 private:
  int refill();
  // Appends the fork's blocks from fork position `from` to the buffer until it holds
  // `limit` bytes from there or the fork ends. Returns 0 or -1.
  int fill_from(std::uint32_t from, std::uint32_t limit);
  int find_extent(std::uint32_t b, std::uint32_t& volume_block, std::uint32_t& run);
  int walk_record(const std::uint8_t* extents, std::uint32_t first_file_block, std::uint32_t b,
                  std::uint32_t& volume_block, std::uint32_t& run);

  VolumeState& vs_;
  CatalogRecord record_;
  std::uint8_t fork_type_ = 0;
  std::uint32_t file_id_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t position_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t buffer_size_ = 0;       // one clump
  std::uint32_t read_ahead_ = 0;        // bytes the buffer holds: whole clumps
  std::uint32_t buffer_start_ = 0;      // fork position of the buffer's first byte
  std::uint32_t buffer_fill_ = 0;
  bool error_ = true;
};

}  // namespace ferry

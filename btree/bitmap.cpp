// The volume bitmap: first-fit search for a run of free allocation blocks from the
// allocation search start, the longest run when free space lies only in smaller holes,
// the count of blocks that can be handed out, and marking runs used or free with the
// free-block count. Bitmap blocks go through the cache (tree code 2).
#include "btree/bitmap.h"

#include <array>

#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

constexpr std::uint32_t kBitsPerBlock = 4096;

std::uint32_t total_blocks(const VolumeState& vs) { return be16(vs.mdb.data() + mdb::kTotalBlocks); }

bool bit_set(const std::uint8_t* block, std::uint32_t b) {
  return (block[(b % kBitsPerBlock) / 8] & (0x80u >> (b % 8))) != 0;
}

// Tests blocks s .. s + count - 1 in order, fetching bitmap blocks as the test crosses
// into them; `loaded` is the bitmap block the buffer holds from an earlier test of the
// same search (-1: none), which is not fetched again. Returns 0 with j = count when all
// are free, 0 with j = the first block in use (relative to s), or -1 on a read failure.
int test_run(VolumeState& vs, std::uint32_t s, std::uint32_t count, std::uint32_t& j,
             std::int64_t& loaded) {
  std::uint8_t* buf = vs.node_buffer.data();
  for (j = 0; j < count; ++j) {
    const std::uint32_t b = s + j;
    if (b / kBitsPerBlock != loaded) {
      loaded = -1;
      if (cache_read(vs, kTreeBitmap, b / kBitsPerBlock, buf) != 0) return -1;
      loaded = b / kBitsPerBlock;
    }
    if (bit_set(buf, b)) return 0;
  }
  return 0;
}

// Calls visit(first, count) for every maximal run of free blocks, in block order.
// Returns 0, or -1 when a bitmap block cannot be read.
template <typename Visit>
int each_free_run(VolumeState& vs, Visit visit) {
  const std::uint32_t n = total_blocks(vs);
  std::array<std::uint8_t, kNodeSize> buf{};
  std::uint32_t run_first = 0;
  std::uint32_t run_count = 0;
  for (std::uint32_t b = 0; b < n; ++b) {
    if (b % kBitsPerBlock == 0 && cache_read(vs, kTreeBitmap, b / kBitsPerBlock, buf.data()) != 0) return -1;
    if (!bit_set(buf.data(), b)) {
      if (run_count == 0) run_first = b;
      ++run_count;
      continue;
    }
    if (run_count > 0) visit(run_first, run_count);
    run_count = 0;
  }
  if (run_count > 0) visit(run_first, run_count);
  return 0;
}

}  // namespace

int alloc_find_some_run(VolumeState& vs, std::uint32_t wanted, std::uint32_t& first,
                        std::uint32_t& count) {
  if (wanted == 0) return -1;
  const std::uint32_t n = total_blocks(vs);
  if (wanted <= n && alloc_find_run(vs, wanted, first) == 0) {
    count = wanted;
    return 0;
  }
  std::uint32_t start = be16(vs.mdb.data() + mdb::kAllocPtr);
  if (start >= n) start = 0;
  // Among runs of one length the first met going round from the search start wins.
  std::uint32_t best_first = 0, best_count = 0, best_distance = 0;
  const int r = each_free_run(vs, [&](std::uint32_t f, std::uint32_t c) {
    const std::uint32_t distance = f >= start ? f - start : f + (n - start);
    if (c > best_count || (c == best_count && distance < best_distance)) {
      best_first = f;
      best_count = c;
      best_distance = distance;
    }
  });
  if (r != 0 || best_count == 0) return -1;
  first = best_first;
  count = best_count < wanted ? best_count : wanted;
  return 0;
}

int alloc_usable_blocks(VolumeState& vs, std::uint32_t& count) {
  std::uint32_t zeros = 0;
  if (each_free_run(vs, [&zeros](std::uint32_t, std::uint32_t c) { zeros += c; }) != 0) return -1;
  const std::uint32_t recorded = be16(vs.mdb.data() + mdb::kFreeBlocks);
  count = zeros < recorded ? zeros : recorded;
  return 0;
}

int alloc_find_run(VolumeState& vs, std::uint32_t count, std::uint32_t& first) {
  const std::uint32_t n = total_blocks(vs);
  if (count == 0 || count > n) return -1;
  std::uint32_t s = be16(vs.mdb.data() + mdb::kAllocPtr);
  if (s >= n) s = 0;
  std::int64_t loaded = -1;  // nothing else uses the shared buffer during the search
  // Every step either tests a run or skips the tail; `examined` counts the blocks passed.
  for (std::uint32_t examined = 0; examined < n;) {
    if (s + count > n) {
      examined += n - s;  // a run never wraps past the last block
      s = 0;
      continue;
    }
    std::uint32_t j = 0;
    if (test_run(vs, s, count, j, loaded) != 0) return -1;
    if (j == count) {
      first = s;
      return 0;
    }
    examined += j + 1;
    s += j + 1;
    if (s >= n) s = 0;
  }
  return -1;
}

int alloc_mark_run(VolumeState& vs, std::uint32_t first, std::uint32_t count, int mode) {
  const std::uint32_t n = total_blocks(vs);
  if (std::uint64_t{first} + count > n) return -1;
  if (count == 0) return 0;
  std::uint8_t* m = vs.mdb.data();
  const bool marking = mode > 0;
  if (marking) put_be16(m + mdb::kFreeBlocks, static_cast<std::uint16_t>(be16(m + mdb::kFreeBlocks) - count));
  ++vs.generation;
  std::uint8_t* buf = vs.node_buffer.data();
  const std::uint32_t last = first + count - 1;
  for (std::uint32_t b = first; b <= last; ++b) {
    const std::uint32_t block = b / kBitsPerBlock;
    if ((b == first || b % kBitsPerBlock == 0) && cache_read(vs, kTreeBitmap, block, buf) != 0) return -1;
    std::uint8_t& byte = buf[(b % kBitsPerBlock) / 8];
    const auto bit = static_cast<std::uint8_t>(0x80u >> (b % 8));
    byte = static_cast<std::uint8_t>(marking ? (byte | bit) : (byte & ~bit));
    if ((b == last || b % kBitsPerBlock == kBitsPerBlock - 1) && cache_write(vs, kTreeBitmap, block, buf) != 0)
      return -1;
  }
  if (marking) {
    put_be16(m + mdb::kAllocPtr, static_cast<std::uint16_t>(first));
  } else {
    put_be16(m + mdb::kFreeBlocks, static_cast<std::uint16_t>(be16(m + mdb::kFreeBlocks) + count));
  }
  return 0;
}

}  // namespace ferry

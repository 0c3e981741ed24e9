// Node and bitmap block cache: small fixed pools of 512-byte blocks per tree code,
// least recently used replacement inside each list, writes deferred to eviction or flush.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ferry {

struct VolumeState;

struct CacheEntry {
  std::uint32_t key = 0;      // node number (codes 0, 1) or bitmap block number (code 2)
  std::int16_t state = -1;    // -1 empty, 0 clean, 1 changed
  std::array<std::uint8_t, 512> data{};
  // What the disk holds at a tree node's place, for the order in which a flush writes
  // the changed nodes: its record count (-1 unknown, the node was never read from there
  // or written) and, for a header node, its free-node count.
  std::int32_t disk_records = -1;
  std::uint32_t disk_free_nodes = 0;
  // Since the disk last took it, this tree node gave records to another node, or took
  // records from one (a split or a rotation), whatever its count is now.
  bool gave = false;
  bool took = false;
  // For a bitmap block: what the disk holds at its place (empty when unknown), so that a
  // flush can write the blocks it takes before the records that use them and the blocks
  // it frees after the records that stopped using them.
  std::vector<std::uint8_t> on_disk;
  // A reader's notes on the bytes (the tree layer: which checks of their form they
  // passed); cleared whenever the bytes change, so a note spares its check.
  std::uint8_t marks = 0;
};

// Notes that the disk now holds the entry's data (after it was read or written).
void cache_note_on_disk(CacheEntry& e, int code);
// Marks changed entry `e` of tree code `code` clean after a flush wrote all of it, and
// notes that the disk holds its data.
void cache_note_written(VolumeState& vs, int code, CacheEntry& e);

// One list. Its entries stay where they are; `order` holds their indices from the head,
// the most recently used entry, to the tail, so that a use moves an index, not a block.
// `held` gives, by entry index, the block a live entry holds (kCacheNoBlock for an empty
// one), so that a lookup reads a few packed words rather than a 540-byte entry each.
inline constexpr std::uint64_t kCacheNoBlock = 0x1'0000'0000u;
struct CacheList {
  std::vector<CacheEntry> entries;
  std::vector<std::uint16_t> order;
  std::vector<std::uint64_t> held;
  std::size_t changed = 0;  // entries in state 1
  const CacheEntry& head() const { return entries[order.front()]; }
  CacheEntry& head() { return entries[order.front()]; }
};

// The pool of one tree code; empty (no lists) while no volume is mounted. While a batch
// is open (VolumeState::batch) a list whose entries are all changed grows by one rather
// than write a block alone; the flush that ends the batch, or comes when the cache is
// crowded, brings it back to `per_list` entries.
struct BlockCache {
  std::vector<CacheList> lists;
  std::size_t per_list = 0;
};

// Creates the pool of a tree code with `lists` lists of `per_list` empty entries.
void cache_create(BlockCache& cache, int lists, int per_list);

// Copies block n of tree code `code` into dest (512 bytes).
// Returns 0, or -1 (bad code, no lists, mapping or disk failure).
int cache_read(VolumeState& vs, int code, std::uint32_t n, std::uint8_t* dest);

// The cache's own entry holding block n, read in as cache_read would: no copy is made.
// The entry stays valid only until the next call into the cache (any call may reuse it
// or move the list's entries); its bytes are only read, its `marks` may be set.
// Null where cache_read fails.
CacheEntry* cache_lend(VolumeState& vs, int code, std::uint32_t n);

// Replaces block n with src (512 bytes), marked changed; with src null, drops block n
// from the cache without writing it. Returns 0, or -1.
int cache_write(VolumeState& vs, int code, std::uint32_t n, const std::uint8_t* src);

// Notes that node `giver` of tree code 0 or 1 gave records to node `taker` (a split or
// a rotation); both are held changed in the cache.
void cache_note_move(VolumeState& vs, int code, std::uint32_t giver, std::uint32_t taker);
// Whether records moving from `giver` to `taker` (0: a new node) would leave the cache
// with a node that both took and gave records since the last flush.
bool cache_move_conflicts(VolumeState& vs, int code, std::uint32_t giver, std::uint32_t taker);

// Maps node n of tree code 0 or 1 to its sector offset from allocation block 0
// through the tree file's extent list. Other codes map to n itself.
// Returns 0, or -1 when n lies beyond the file's extents.
int cache_map(const VolumeState& vs, int code, std::uint32_t n, std::uint32_t& sector_offset);

// Whether some list holds more changed entries than half its shape, or has grown past
// it: the point where a batch flushes before its next change.
bool cache_crowded(const VolumeState& vs);

// Whether a changed bitmap block frees a block that the disk shows in use (or what the
// disk holds there is unknown): blocks a batch took and gave back since the last flush
// do not count.
bool cache_bitmap_frees(const VolumeState& vs);

// Brings every list back to its shape, dropping clean entries from the tail.
void cache_trim(VolumeState& vs);

// Absolute drive sector of block n of a tree code (partition start included). Returns 0 or -1.
int cache_sector(const VolumeState& vs, int code, std::uint32_t n, std::uint32_t& sector);

}  // namespace ferry

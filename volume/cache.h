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
};

// Notes that the disk now holds the entry's data (after it was read or written).
void cache_note_on_disk(CacheEntry& e, int code);

// One list: entries[0] is the head, the most recently used entry; the back is the tail.
struct CacheList {
  std::vector<CacheEntry> entries;
};

// The pool of one tree code; empty (no lists) while no volume is mounted.
struct BlockCache {
  std::vector<CacheList> lists;
};

// Creates the pool of a tree code with `lists` lists of `per_list` empty entries.
void cache_create(BlockCache& cache, int lists, int per_list);

// Copies block n of tree code `code` into dest (512 bytes).
// Returns 0, or -1 (bad code, no lists, mapping or disk failure).
int cache_read(VolumeState& vs, int code, std::uint32_t n, std::uint8_t* dest);

// Replaces block n with src (512 bytes), marked changed; with src null, drops block n
// from the cache without writing it. Returns 0, or -1.
int cache_write(VolumeState& vs, int code, std::uint32_t n, const std::uint8_t* src);

// Maps node n of tree code 0 or 1 to its sector offset from allocation block 0
// through the tree file's extent list. Other codes map to n itself.
// Returns 0, or -1 when n lies beyond the file's extents.
int cache_map(const VolumeState& vs, int code, std::uint32_t n, std::uint32_t& sector_offset);

// Absolute drive sector of block n of a tree code (partition start included). Returns 0 or -1.
int cache_sector(const VolumeState& vs, int code, std::uint32_t n, std::uint32_t& sector);

}  // namespace ferry

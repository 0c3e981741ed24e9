// The node and bitmap block cache: entry lookup with victim choice, least recently used
// order inside each list, deferred writes reaching the disk on eviction or flush, and the
// mapping of node and bitmap block numbers to drive sectors.
#include "volume/cache.h"

#include <algorithm>
#include <cstring>

#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/volume_io.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

constexpr std::uint32_t kBitsPerBitmapBlock = 4096;

// The list of block n in the pool of a tree code; null for a bad code or an empty pool.
CacheList* list_of(VolumeState& vs, int code, std::uint32_t n) {
  if (code < kTreeExtents || code > kTreeBitmap) return nullptr;
  BlockCache& cache = vs.caches[static_cast<std::size_t>(code)];
  if (cache.lists.empty()) return nullptr;
  std::size_t which = 0;
  switch (code) {
    case kTreeExtents: which = n & 3u; break;
    case kTreeCatalog: which = n % 10u; break;
    default: which = n & 1u; break;
  }
  // A pool built with fewer lists than the standard shape still spreads its blocks.
  if (which >= cache.lists.size()) which %= cache.lists.size();
  CacheList& list = cache.lists[which];
  return list.entries.empty() ? nullptr : &list;
}

// The position in `order` of entry index `index`.
std::size_t position_of(const CacheList& list, std::uint16_t index) {
  const auto at = std::find(list.order.begin(), list.order.end(), index);
  return static_cast<std::size_t>(at - list.order.begin());
}

// Looks in a list for block n. Returns the position in `order` of the live entry holding
// n (hit = true), or of the victim: the first empty entry from the head, or the tail when
// none is empty. While a batch is open a changed tail is not taken: the last clean entry
// is, or, when every entry is changed, a new one (the list grows).
std::size_t find_entry(CacheList& list, std::uint32_t n, bool& hit, bool batch) {
  const auto held = std::find(list.held.begin(), list.held.end(), std::uint64_t{n});
  if (held != list.held.end()) {
    hit = true;
    return position_of(list, static_cast<std::uint16_t>(held - list.held.begin()));
  }
  hit = false;
  std::size_t victim = 0;
  bool empty_met = false;
  std::size_t clean = list.order.size();
  for (std::size_t i = 0; i < list.order.size(); ++i) {
    const std::uint16_t index = list.order[i];
    if (list.held[index] == kCacheNoBlock) {
      victim = i;
      empty_met = true;
      break;
    }
    if (list.entries[index].state != 1) clean = i;
    victim = i;
  }
  if (!batch || empty_met || list.entries[list.order[victim]].state != 1) return victim;
  if (clean < list.order.size()) return clean;
  list.entries.emplace_back();
  list.held.push_back(kCacheNoBlock);
  list.order.push_back(static_cast<std::uint16_t>(list.entries.size() - 1));
  return list.order.size() - 1;
}

// Moves the entry at position i of the order to the head; returns it.
CacheEntry& move_to_head(CacheList& list, std::size_t i) {
  if (i > 0) {
    const std::uint16_t moved = list.order[i];
    std::copy_backward(list.order.begin(), list.order.begin() + static_cast<std::ptrdiff_t>(i),
                       list.order.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    list.order.front() = moved;
  }
  return list.head();
}

// Sets the state of entry `e` of tree code `code`, keeping its list's count of changed
// entries (the list is the one its key belongs to).
void set_state(VolumeState& vs, int code, CacheEntry& e, std::int16_t state) {
  if ((e.state == 1) != (state == 1)) {
    CacheList* list = list_of(vs, code, e.key);
    if (list != nullptr) {
      if (state == 1) ++list->changed;
      else if (list->changed > 0) --list->changed;
    }
  }
  e.state = state;
}

// Writes a changed entry to the sector of its own key and marks it clean. 0 or -1
// (the entry is then left changed, key and data intact).
int write_back(VolumeState& vs, int code, CacheEntry& e) {
  std::uint32_t sector = 0;
  if (cache_sector(vs, code, e.key, sector) != 0) return -1;
  if (volume_io(vs, 0, sector, 1, e.data.data()) < 0) return -1;
  set_state(vs, code, e, 0);
  cache_note_on_disk(e, code);
  return 0;
}

const std::vector<ExtentRun>* runs_of(const VolumeState& vs, int code) {
  if (code == kTreeExtents) return &vs.extents_file_runs;
  if (code == kTreeCatalog) return &vs.catalog_file_runs;
  return nullptr;
}

}  // namespace

void cache_note_on_disk(CacheEntry& e, int code) {
  if (code == kTreeBitmap) {
    e.on_disk.assign(e.data.begin(), e.data.end());
    return;
  }
  if (code != kTreeExtents && code != kTreeCatalog) return;
  e.gave = false;
  e.took = false;
  e.disk_records = be16(e.data.data() + node::kRecordCount);
  e.disk_free_nodes = be32(e.data.data() + header::kFreeNodes);
}

void cache_create(BlockCache& cache, int lists, int per_list) {
  cache.lists.clear();
  cache.per_list = 0;
  if (lists <= 0 || per_list <= 0) return;
  cache.per_list = static_cast<std::size_t>(per_list);
  cache.lists.resize(static_cast<std::size_t>(lists));
  for (CacheList& list : cache.lists) {
    list.entries.assign(cache.per_list, CacheEntry{});
    list.order.resize(cache.per_list);
    list.held.assign(cache.per_list, kCacheNoBlock);
    for (std::size_t i = 0; i < cache.per_list; ++i) list.order[i] = static_cast<std::uint16_t>(i);
  }
}

bool cache_crowded(const VolumeState& vs) {
  for (const BlockCache& cache : vs.caches)
    for (const CacheList& list : cache.lists)
      if (list.entries.size() > cache.per_list || 2 * list.changed > cache.per_list) return true;
  return false;
}

void cache_note_written(VolumeState& vs, int code, CacheEntry& e) {
  set_state(vs, code, e, 0);
  cache_note_on_disk(e, code);
}

bool cache_bitmap_frees(const VolumeState& vs) {
  for (const CacheList& list : vs.caches[kTreeBitmap].lists)
    for (const CacheEntry& e : list.entries) {
      if (e.state != 1) continue;
      if (e.on_disk.size() != kNodeSize) return true;
      // Eight bytes at a time: a bit the disk has that the block lost.
      for (std::size_t i = 0; i < kNodeSize; i += sizeof(std::uint64_t)) {
        std::uint64_t disk = 0, now = 0;
        std::memcpy(&disk, e.on_disk.data() + i, sizeof disk);
        std::memcpy(&now, e.data.data() + i, sizeof now);
        if ((disk & ~now) != 0) return true;
      }
    }
  return false;
}

void cache_trim(VolumeState& vs) {
  for (BlockCache& cache : vs.caches)
    for (CacheList& list : cache.lists) {
      // Clean or empty entries past the shape go, from the tail; a changed one (its write
      // failed) stays until a flush writes it.
      while (list.entries.size() > cache.per_list) {
        std::size_t at = list.order.size();
        for (std::size_t i = list.order.size(); i-- > 0;)
          if (list.entries[list.order[i]].state != 1) {
            at = i;
            break;
          }
        if (at == list.order.size()) break;
        const std::uint16_t gone = list.order[at];
        const std::uint16_t last = static_cast<std::uint16_t>(list.entries.size() - 1);
        list.order.erase(list.order.begin() + static_cast<std::ptrdiff_t>(at));
        if (gone != last) {
          list.entries[gone] = std::move(list.entries[last]);
          list.held[gone] = list.held[last];
          for (std::uint16_t& o : list.order)
            if (o == last) o = gone;
        }
        list.entries.pop_back();
        list.held.pop_back();
      }
    }
}

namespace {

CacheEntry* changed_entry(VolumeState& vs, int code, std::uint32_t n) {
  if (code != kTreeExtents && code != kTreeCatalog) return nullptr;
  CacheList* list = list_of(vs, code, n);
  if (list == nullptr) return nullptr;
  const auto held = std::find(list->held.begin(), list->held.end(), std::uint64_t{n});
  if (held == list->held.end()) return nullptr;
  CacheEntry& e = list->entries[static_cast<std::size_t>(held - list->held.begin())];
  return e.state == 1 ? &e : nullptr;
}

}  // namespace

void cache_note_move(VolumeState& vs, int code, std::uint32_t giver, std::uint32_t taker) {
  if (CacheEntry* g = changed_entry(vs, code, giver)) g->gave = true;
  if (CacheEntry* t = changed_entry(vs, code, taker)) t->took = true;
}

bool cache_move_conflicts(VolumeState& vs, int code, std::uint32_t giver, std::uint32_t taker) {
  const CacheEntry* g = changed_entry(vs, code, giver);
  const CacheEntry* t = taker == 0 ? nullptr : changed_entry(vs, code, taker);
  return (g != nullptr && g->took) || (t != nullptr && t->gave);
}

int cache_map(const VolumeState& vs, int code, std::uint32_t n, std::uint32_t& sector_offset) {
  const std::vector<ExtentRun>* runs = runs_of(vs, code);
  if (runs == nullptr) {
    sector_offset = n;
    return 0;
  }
  // The node number counts 512-byte sectors from the start of the file.
  std::uint32_t r = n;
  for (const ExtentRun& run : *runs) {
    const std::uint64_t sectors = std::uint64_t{run.block_count} * vs.sectors_per_block;
    if (r < sectors) {
      const std::uint64_t offset = std::uint64_t{run.first_block} * vs.sectors_per_block + r;
      if (offset > 0xFFFFFFFFu) return -1;
      sector_offset = static_cast<std::uint32_t>(offset);
      return 0;
    }
    r -= static_cast<std::uint32_t>(sectors);
  }
  return -1;
}

int cache_sector(const VolumeState& vs, int code, std::uint32_t n, std::uint32_t& sector) {
  const std::uint8_t* m = vs.mdb.data();
  const std::uint32_t total_blocks = be16(m + mdb::kTotalBlocks);
  const std::uint32_t first_block_sector = be16(m + mdb::kFirstBlockSector);
  std::uint64_t volume_sector = 0;
  if (code == kTreeBitmap) {
    // The bitmap lies in its own blocks before allocation block 0.
    const std::uint32_t bitmap_blocks = (total_blocks + kBitsPerBitmapBlock - 1) / kBitsPerBitmapBlock;
    volume_sector = std::uint64_t{be16(m + mdb::kBitmapStart)} + n;
    if (n >= bitmap_blocks || volume_sector >= first_block_sector) return -1;
  } else if (code == kTreeExtents || code == kTreeCatalog) {
    std::uint32_t offset = 0;
    if (cache_map(vs, code, n, offset) != 0) return -1;
    // Tree nodes lie inside the volume's allocation blocks.
    if (offset >= std::uint64_t{total_blocks} * vs.sectors_per_block) return -1;
    volume_sector = std::uint64_t{first_block_sector} + offset;
  } else {
    return -1;
  }
  const std::uint64_t absolute = volume_sector + vs.partition_start;
  if (absolute > 0xFFFFFFFFu) return -1;
  sector = static_cast<std::uint32_t>(absolute);
  return 0;
}

namespace {

// The entry holding block n, read in from the disk first when the list does not hold
// it; null on a bad code, an empty pool, a block without a home or a failed transfer.
CacheEntry* fetch(VolumeState& vs, int code, std::uint32_t n) {
  CacheList* list = list_of(vs, code, n);
  if (list == nullptr) return nullptr;
  // The block used last in its list (a tree's header, asked for by every search) is
  // where it is: nothing to look for or move.
  if (list->held[list->order.front()] == n) return &list->head();
  bool hit = false;
  const std::size_t at = find_entry(*list, n, hit, vs.batch.open);
  std::uint32_t sector = 0;
  if (!hit && cache_sector(vs, code, n, sector) != 0) return nullptr;  // before any transfer
  CacheEntry& e = move_to_head(*list, at);
  if (!hit) {
    if (e.state == 1 && write_back(vs, code, e) != 0) return nullptr;
    // A failed transfer may have overwritten part of the data: the entry claims nothing.
    set_state(vs, code, e, -1);
    e.marks = 0;
    list->held[list->order.front()] = kCacheNoBlock;
    if (volume_io(vs, 1, sector, 1, e.data.data()) < 0) return nullptr;
    e.key = n;
    set_state(vs, code, e, 0);
    list->held[list->order.front()] = n;
    cache_note_on_disk(e, code);
  }
  return &e;
}

}  // namespace

int cache_read(VolumeState& vs, int code, std::uint32_t n, std::uint8_t* dest) {
  if (dest == nullptr) return -1;
  const CacheEntry* e = fetch(vs, code, n);
  if (e == nullptr) return -1;
  std::memcpy(dest, e->data.data(), kNodeSize);
  return 0;
}

CacheEntry* cache_lend(VolumeState& vs, int code, std::uint32_t n) { return fetch(vs, code, n); }

int cache_write(VolumeState& vs, int code, std::uint32_t n, const std::uint8_t* src) {
  CacheList* list = list_of(vs, code, n);
  if (list == nullptr) return -1;
  bool hit = false;
  const std::size_t at = find_entry(*list, n, hit, vs.batch.open && src != nullptr);
  if (src == nullptr) {
    // Dropping a freed block: it is forgotten without being written.
    if (code == kTreeCatalog) ++vs.catalog_changes;
    if (hit) {
      set_state(vs, code, list->entries[list->order[at]], -1);
      list->entries[list->order[at]].marks = 0;
      list->held[list->order[at]] = kCacheNoBlock;
    }
    ++vs.generation;
    return 0;
  }
  std::uint32_t sector = 0;
  if (cache_sector(vs, code, n, sector) != 0) return -1;  // the block must have a home
  CacheEntry& e = move_to_head(*list, at);
  if (!hit && e.state == 1 && write_back(vs, code, e) != 0) return -1;
  if (!hit) {
    // What the disk holds there was not read.
    e.disk_records = -1;
    e.gave = e.took = false;
    e.on_disk.clear();
  }
  std::memcpy(e.data.data(), src, kNodeSize);
  if (code == kTreeCatalog) ++vs.catalog_changes;
  e.marks = 0;
  e.key = n;
  set_state(vs, code, e, 1);
  list->held[list->order.front()] = n;
  ++vs.generation;
  return 0;
}

}  // namespace ferry

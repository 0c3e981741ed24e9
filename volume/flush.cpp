// Writing a mounted volume back: the master block copy first (dated and counted when the
// volume changed), then every changed block of the bitmap, extents and catalog caches,
// each tree's nodes in an order that leaves a flush cut short without a lost record,
// adjacent blocks in one transfer, and last the alternate master block when the layout
// it describes changed; and the rule for the next catalog node ID.
#include "volume/flush.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/disk_io.h"
#include "volume/disk_services.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/report.h"
#include "volume/volume_io.h"

namespace ferry {

namespace {

constexpr std::uint32_t kNextIdAfterWrap = 33;
constexpr std::int16_t kStateChanged = 1;

enum class BlockWrite { ok, failed, unmapped, master_failed };

// Most sectors one write of a flush carries: changed blocks that follow each other on
// the disk in the order of the flush go in one transfer.
constexpr std::uint32_t kFlushRunSectors = 16;

// Changed entries gathered for one transfer: consecutive in the order of the flush and
// on consecutive sectors. A null entry is the master block, which leads the flush.
struct PendingRun {
  std::array<CacheEntry*, kFlushRunSectors> entries{};
  std::array<int, kFlushRunSectors> codes{};  // tree code of each entry
  // Bitmap blocks written with only the bits they gain: they stay changed, and what
  // was written becomes what the disk holds.
  std::array<bool, kFlushRunSectors> partial{};
  std::array<std::uint8_t, kFlushRunSectors * kSectorSize> data;  // filled as entries join
  std::uint32_t first_sector = 0;
  std::uint32_t count = 0;
};

void master_block_written(VolumeState& vs) {
  vs.mdb_written = {true, vs.drive, vs.partition_start, vs.mdb};
}

// Whether the last flush wrote the master block to this volume's place.
bool master_block_known(const VolumeState& vs) {
  const auto& w = vs.mdb_written;
  return w.valid && w.drive == vs.drive && w.partition_start == vs.partition_start;
}

bool any_block_changed(const VolumeState& vs) {
  for (const auto& cache : vs.caches)
    for (const auto& list : cache.lists)
      for (const auto& entry : list.entries)
        if (entry.state == kStateChanged) return true;
  return false;
}

// The master block fields that say where the volume's parts lie: its geometry and the
// sizes and first extents of the two tree files. The alternate master block must agree
// with the primary on them to be of use to a repair.
struct Field {
  std::size_t offset;
  std::size_t width;
};
constexpr Field kLayoutFields[] = {
    {mdb::kBitmapStart, 2}, {mdb::kTotalBlocks, 2}, {mdb::kBlockSize, 4}, {mdb::kFirstBlockSector, 2},
    {mdb::kExtentsSize, mdb::kCatalogExtents + kExtentRecordSize - mdb::kExtentsSize},
};

bool same_layout(const std::uint8_t* a, const std::uint8_t* b) {
  for (const Field& f : kLayoutFields)
    if (std::memcmp(a + f.offset, b + f.offset, f.width) != 0) return false;
  return true;
}

// The fields by which the alternate master block is told from other sectors: the
// signature, the creation date and the geometry of the volume it belongs to.
constexpr Field kIdentityFields[] = {{mdb::kSignature, 2},   {mdb::kCreateDate, 4},
                                     {mdb::kBitmapStart, 2}, {mdb::kTotalBlocks, 2},
                                     {mdb::kBlockSize, 4},   {mdb::kFirstBlockSector, 2}};

// Dates the master block copy and counts one more write of the volume. A count already
// raised for a write that has not reached the disk is not raised again.
void stamp_master_block(VolumeState& vs) {
  std::uint8_t* m = vs.mdb.data();
  const bool raised = master_block_known(vs) &&
                      be32(vs.mdb_written.bytes.data() + mdb::kWriteCount) != be32(m + mdb::kWriteCount);
  put_be32(m + mdb::kModifyDate, mac_time_now());
  if (!raised) put_be32(m + mdb::kWriteCount, be32(m + mdb::kWriteCount) + 1);
}

// Finds the alternate master block: the second-to-last sector of the volume, which lies
// after the last allocation block and less than one allocation block beyond it (the
// volume's sectors need not fill a whole block at its end). Reads the candidates in
// turn; the first that carries the primary's identity is taken, with its content.
bool find_alternate(VolumeState& vs, std::uint32_t& sector,
                    std::array<std::uint8_t, kSectorSize>& candidate) {
  const std::uint8_t* m = vs.mdb.data();
  const std::uint64_t end = std::uint64_t{vs.partition_start} + be16(m + mdb::kFirstBlockSector) +
                            std::uint64_t{be16(m + mdb::kTotalBlocks)} * vs.sectors_per_block;
  for (std::uint32_t k = 0; k < vs.sectors_per_block; ++k) {
    if (end + k > 0xFFFFFFFFu) return false;
    const auto at = static_cast<std::uint32_t>(end + k);
    if (disk_io(vs, 1, at, 1, candidate.data()) != static_cast<std::int32_t>(kSectorSize))
      return false;  // past the end of the medium
    bool same = true;
    for (const Field& f : kIdentityFields)
      same = same && std::memcmp(candidate.data() + f.offset, m + f.offset, f.width) == 0;
    if (same) {
      sector = at;
      return true;
    }
  }
  return false;
}

// Brings the alternate master block up to the primary when the layout it describes
// changed. Returns 0 (written, already in agreement, or the volume has none), or -1
// when the write failed: it stays due for the next flush.
int update_alternate(VolumeState& vs) {
  std::uint32_t sector = 0;
  std::array<std::uint8_t, kSectorSize> alternate{};
  if (!find_alternate(vs, sector, alternate) || same_layout(alternate.data(), vs.mdb.data())) {
    vs.alternate_due = false;
    return 0;
  }
  if (disk_io(vs, 0, sector, 1, vs.mdb.data()) != static_cast<std::int32_t>(kSectorSize)) return -1;
  vs.alternate_due = false;
  return 0;
}

void entry_written(VolumeState& vs, CacheEntry& e, int code, bool partial, const std::uint8_t* written) {
  if (partial) {
    e.on_disk.assign(written, written + kSectorSize);
    return;
  }
  cache_note_written(vs, code, e);
}

// Writes a gathered run and marks its entries clean. When the one transfer fails, each
// block is written on its own, so that exactly the blocks that cannot be written stay
// changed for the next flush to try again; a master block that cannot be written stops
// the flush before anything else is written.
BlockWrite write_run(VolumeState& vs, PendingRun& run) {
  BlockWrite result = BlockWrite::ok;
  if (run.count == 0) return result;
  const std::uint32_t count = run.count;
  run.count = 0;
  const std::int32_t bytes = static_cast<std::int32_t>(count * kSectorSize);
  if (count > 1 && volume_io(vs, 0, run.first_sector, count, run.data.data()) == bytes) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (run.entries[i] == nullptr) {
        master_block_written(vs);
      } else {
        entry_written(vs, *run.entries[i], run.codes[i], run.partial[i], run.data.data() + std::size_t{i} * kSectorSize);
      }
    }
    return result;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    CacheEntry* e = run.entries[i];
    std::uint8_t* data = e == nullptr ? vs.mdb.data() : run.data.data() + std::size_t{i} * kSectorSize;
    if (volume_io(vs, 0, run.first_sector + i, 1, data) != static_cast<std::int32_t>(kSectorSize)) {
      if (e == nullptr) return BlockWrite::master_failed;
      result = BlockWrite::failed;
      continue;
    }
    if (e == nullptr) {
      master_block_written(vs);
    } else {
      entry_written(vs, *e, run.codes[i], run.partial[i], data);
    }
  }
  return result;
}

// Where a changed tree node goes in the order of the flush, so that a flush cut short
// (a crash, a disk that stops taking writes) leaves every record it had before reachable
// by a search and by the leaf chain:
//   1. nodes that gain records (new nodes among them), leaves first, then index nodes
//      from the lowest level up: nothing points at a node before it holds what it is
//      pointed at for;
//   2. a header that allocates nodes: its map marks them used before they are linked;
//   3. the other index nodes, from the highest level down: a parent's key moves before
//      its child gives records away;
//   4. the other leaves: those that keep their record count (links, data in place)
//      before those that lose records;
//   5. a header that frees nodes: its map frees them once nothing links them.
// The bitmap's blocks, all of one rank, go by block number like the blocks of any rank.
int flush_rank(const CacheEntry& e, int code) {
  if (code == kTreeBitmap) return 0;
  constexpr int kLevels = 256;
  const std::uint8_t* d = e.data.data();
  const int records = be16(d + node::kRecordCount);
  const bool known = e.disk_records >= 0;
  const bool grows = !known || records > e.disk_records;
  switch (d[node::kKind]) {
    case node::kKindLeaf:
      // A leaf that gave records away goes with the givers even when it holds more
      // than the disk has: the records it gave must reach their new leaf first.
      if (e.gave) return 3 * kLevels + 1;
      if (grows) return 0;
      return records == e.disk_records ? 3 * kLevels : 3 * kLevels + 1;
    case node::kKindIndex: return grows ? d[node::kHeight] : 2 * kLevels + (kLevels - 1 - d[node::kHeight]);
    case node::kKindHeader:
      return known && be32(d + header::kFreeNodes) > e.disk_free_nodes ? 4 * kLevels : kLevels;
    default: return kLevels;  // a map node goes with the header
  }
}

// Which bitmap blocks a pass of the flush writes, and with what: the blocks go out
// before the trees with the bits they gain (a record never names blocks the disk shows
// free), and after the trees with the bits they lose (a block is shown free only once
// no record the disk holds names it).
enum class BitmapPass { gains, losses };

// The bytes a bitmap block is written with in `pass`, into out; false when the pass
// leaves it alone. partial: the block stays changed (its losses are still to come).
bool bitmap_bytes(const CacheEntry& e, BitmapPass pass, std::uint8_t* out, bool& partial) {
  partial = false;
  if (pass == BitmapPass::losses || e.on_disk.size() != kSectorSize) {
    std::memcpy(out, e.data.data(), kSectorSize);
    return true;
  }
  bool loses = false, gains = false;
  for (std::size_t i = 0; i < kSectorSize; ++i) {
    const std::uint8_t disk = e.on_disk[i], now = e.data[i];
    out[i] = static_cast<std::uint8_t>(disk | now);
    loses = loses || (disk & ~now) != 0;
    gains = gains || (now & ~disk) != 0;
  }
  partial = loses;
  return gains || !loses;
}

// Writes every changed entry of one pool in the order of flush_rank, entries of one
// rank by block number (the bitmap in the bits of `pass`). A block whose
// write fails stays changed so that the next flush tries it again.
BlockWrite flush_pool(VolumeState& vs, int code, bool tick, PendingRun& run,
                      BitmapPass pass = BitmapPass::gains) {
  BlockWrite result = BlockWrite::ok;
  auto note = [&result](BlockWrite r) {
    if (r != BlockWrite::ok && result != BlockWrite::master_failed) result = r;
  };
  std::vector<std::pair<int, CacheEntry*>> changed;
  for (auto& list : vs.caches[static_cast<std::size_t>(code)].lists)
    for (std::uint16_t i : list.order) {
      CacheEntry& entry = list.entries[i];
      if (entry.state == kStateChanged) changed.emplace_back(flush_rank(entry, code), &entry);
    }
  // Within a rank the order is free: by block number, so that the adjacent blocks of a
  // rank (the leaves a batch of deletions emptied in turn) go out in one transfer.
  std::stable_sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->key < b.second->key;
  });
  for (auto& [rank, at] : changed) {
    CacheEntry& entry = *at;
    {
      if (tick) activity_tick(vs.report, 1);
      std::uint32_t sector = 0;
      if (cache_sector(vs, code, entry.key, sector) != 0) {
        note(write_run(vs, run));
        return result == BlockWrite::master_failed ? result : BlockWrite::unmapped;
      }
      if (run.count == kFlushRunSectors || (run.count > 0 && sector != run.first_sector + run.count)) {
        note(write_run(vs, run));
        if (result == BlockWrite::master_failed) return result;
      }
      std::uint8_t* slot = run.data.data() + std::size_t{run.count} * kSectorSize;
      bool partial = false;
      if (code == kTreeBitmap) {
        if (!bitmap_bytes(entry, pass, slot, partial)) continue;
      } else {
        std::memcpy(slot, entry.data.data(), kSectorSize);
      }
      if (run.count == 0) run.first_sector = sector;
      run.entries[run.count] = &entry;
      run.codes[run.count] = code;
      run.partial[run.count] = partial;
      ++run.count;
    }
  }
  note(write_run(vs, run));
  return result;
}

}  // namespace

namespace {

// The writes of one flush, bracketed for the disk services (see writes_together).
struct WritesTogether {
  DiskServices* disk;
  explicit WritesTogether(DiskServices* d) : disk(d) {
    if (disk) disk->writes_together(true);
  }
  ~WritesTogether() {
    if (disk) disk->writes_together(false);
  }
  WritesTogether(const WritesTogether&) = delete;
  WritesTogether& operator=(const WritesTogether&) = delete;
};

}  // namespace

int volume_flush(VolumeState& vs) {
  if (vs.write_protected) return 0;
  const WritesTogether together(vs.disk);
  // A flush that changes the volume dates and counts it. The alternate master block is
  // taken to agree with the master block the disk held: when that is not known (the
  // first flush after the mount) or the layout moved away from it, it is due.
  const bool known = master_block_known(vs);
  const bool changed = any_block_changed(vs) || (known && vs.mdb_written.bytes != vs.mdb);
  if (changed) {
    if (!known || !same_layout(vs.mdb_written.bytes.data(), vs.mdb.data())) vs.alternate_due = true;
    stamp_master_block(vs);
  }
  // The master block first; the bitmap blocks after it may go in the same transfer.
  PendingRun run;
  run.first_sector = vs.partition_start + kMasterBlockSector;
  run.entries[0] = nullptr;
  std::memcpy(run.data.data(), vs.mdb.data(), kSectorSize);
  run.count = 1;
  bool failed = false;
  const struct {
    int code;
    bool tick;
    BitmapPass pass;
  } order[] = {{kTreeBitmap, true, BitmapPass::gains},
               {kTreeExtents, true, BitmapPass::gains},
               {kTreeCatalog, false, BitmapPass::gains},
               {kTreeBitmap, false, BitmapPass::losses}};
  for (const auto& pool : order) {
    const BlockWrite r = flush_pool(vs, pool.code, pool.tick, run, pool.pass);
    if (r == BlockWrite::master_failed || r == BlockWrite::unmapped) return -1;
    if (r == BlockWrite::failed) failed = true;
  }
  if (failed) return -1;
  vs.batch.frees_unwritten = false;
  cache_trim(vs);
  // The alternate last, once the trees it describes are on the disk.
  return vs.alternate_due ? update_alternate(vs) : 0;
}

int volume_settle(VolumeState& vs) {
  if (!vs.batch.open || cache_crowded(vs)) return volume_flush(vs);
  return 0;
}

void volume_batch_begin(VolumeState& vs) {
  vs.batch = VolumeState::Batch{};
  vs.batch.open = true;
}

int volume_batch_end(VolumeState& vs) {
  if (!vs.batch.open) return 0;
  const bool lost = vs.batch.lost;
  vs.batch = VolumeState::Batch{};
  // Only a mounted volume has anything to write: after a failed mount the master block
  // copy holds whatever was read.
  const int flushed = vs.remount_needed == 0 && volume_flush_pending(vs) ? volume_flush(vs) : 0;
  return lost ? -1 : flushed;
}

bool volume_flush_pending(const VolumeState& vs) {
  if (vs.write_protected) return false;
  if (!master_block_known(vs) || vs.mdb_written.bytes != vs.mdb || vs.alternate_due || !vs.held.bytes.empty())
    return true;
  return any_block_changed(vs);
}

void volume_next_id(VolumeState& vs) {
  std::uint8_t* field = vs.mdb.data() + mdb::kNextId;
  const std::uint32_t id = be32(field);
  put_be32(field, id == 0xFFFFFFFFu ? kNextIdAfterWrap : id + 1);
}

}  // namespace ferry

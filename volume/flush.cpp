// Writing a mounted volume back: the master block copy first, then every changed block
// of the bitmap, extents and catalog caches; and the rule for the next catalog node ID.
#include "volume/flush.h"

#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {

namespace {

constexpr std::uint32_t kNextIdAfterWrap = 33;
constexpr std::int16_t kStateChanged = 1;
constexpr std::int16_t kStateClean = 0;

enum class BlockWrite { ok, failed, unmapped };

// Writes every changed entry of one pool, list by list from head to tail. A block whose
// write fails stays changed so that the next flush tries it again.
BlockWrite flush_pool(VolumeState& vs, int code, bool tick) {
  BlockWrite result = BlockWrite::ok;
  for (auto& list : vs.caches[code].lists) {
    for (auto& entry : list.entries) {
      if (entry.state != kStateChanged) continue;
      if (tick) activity_tick(vs.report, 1);
      std::uint32_t sector = 0;
      if (cache_sector(vs, code, entry.key, sector) != 0) return BlockWrite::unmapped;
      if (disk_io(vs, 0, sector, 1, entry.data.data()) != static_cast<std::int32_t>(kSectorSize)) {
        result = BlockWrite::failed;
        continue;
      }
      entry.state = kStateClean;
    }
  }
  return result;
}

}  // namespace

int volume_flush(VolumeState& vs) {
  if (vs.write_protected) return 0;
  if (disk_io(vs, 0, vs.partition_start + kMasterBlockSector, 1, vs.mdb.data()) !=
      static_cast<std::int32_t>(kSectorSize))
    return -1;
  bool failed = false;
  const struct {
    int code;
    bool tick;
  } order[] = {{kTreeBitmap, true}, {kTreeExtents, true}, {kTreeCatalog, false}};
  for (const auto& pool : order) {
    const BlockWrite r = flush_pool(vs, pool.code, pool.tick);
    if (r == BlockWrite::unmapped) return -1;
    if (r == BlockWrite::failed) failed = true;
  }
  return failed ? -1 : 0;
}

void volume_next_id(VolumeState& vs) {
  std::uint8_t* field = vs.mdb.data() + mdb::kNextId;
  const std::uint32_t id = be32(field);
  put_be32(field, id == 0xFFFFFFFFu ? kNextIdAfterWrap : id + 1);
}

}  // namespace ferry

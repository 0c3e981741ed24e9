// The space part of the volume checker: the volume against its container, the extents
// of the tree files and of every fork (inside the volume, used once, covering the fork's
// length, overflow records present and owned), then the bitmap and the free-block count
// against the blocks in use.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>

#include "btree/check_parts.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"
#include "volume/volume_io.h"

namespace ferry {
namespace {

constexpr std::uint32_t kBitsPerBitmapBlock = 4096;
constexpr int kDescriptors = 3;

using ExtentKey = std::tuple<std::uint32_t, std::uint8_t, std::uint16_t>;  // file, fork, start

struct Overflow {
  const std::uint8_t* record = nullptr;  // three descriptors
  bool claimed = false;
};

// Who uses blocks: a tree file, or one fork of a file. Kept as its number, not its name,
// so that a volume of many files costs a few bytes per fork; the name is made for a message.
struct Owner {
  enum Kind : std::uint8_t { extents_file, catalog_file, data_fork, resource_fork };
  std::uint32_t file_id = 0;
  Kind kind = extents_file;
};

std::string owner_name(const Owner& o) {
  switch (o.kind) {
    case Owner::extents_file: return "extents file";
    case Owner::catalog_file: return "catalog file";
    case Owner::data_fork: return "file " + std::to_string(o.file_id) + " data fork";
    case Owner::resource_fork: return "file " + std::to_string(o.file_id) + " resource fork";
  }
  return {};
}

struct SpaceContext {
  VolumeState& vs;
  CheckReport& report;
  std::uint32_t total_blocks;
  std::vector<std::int32_t> owner;   // per allocation block: index into owners, -1 unused
  std::vector<Owner> owners;
  std::map<ExtentKey, Overflow> overflow;
};

// Marks blocks first..first+count-1 used by `who`; reports the part outside the volume and
// blocks some other owner holds, as runs.
void claim(SpaceContext& s, int who, std::uint32_t first, std::uint32_t count) {
  const std::uint64_t end = std::uint64_t{first} + count;
  if (end > s.total_blocks)
    s.report.add("%s: blocks %u-%llu outside the volume's %u", owner_name(s.owners[static_cast<std::size_t>(who)]).c_str(), first,
                 static_cast<unsigned long long>(end - 1), s.total_blocks);
  const std::uint32_t stop = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, s.total_blocks));
  for (std::uint32_t b = first; b < stop; ++b) {
    const std::int32_t other = s.owner[b];
    if (other < 0) {
      s.owner[b] = who;
      continue;
    }
    std::uint32_t last = b;
    while (last + 1 < stop && s.owner[last + 1] == other) ++last;
    s.report.add("%s: blocks %u-%u also used by %s", owner_name(s.owners[static_cast<std::size_t>(who)]).c_str(), b, last,
                 owner_name(s.owners[static_cast<std::size_t>(other)]).c_str());
    b = last;
  }
}

// One fork or tree file: its lengths, and its extents from the first record through the
// overflow records keyed by the blocks before them.
void check_fork(SpaceContext& s, Owner::Kind kind, std::uint32_t file_id, std::uint8_t fork,
                std::uint32_t logical, std::uint32_t physical, const std::uint8_t* first_record) {
  const int who = static_cast<int>(s.owners.size());
  s.owners.push_back(Owner{file_id, kind});
  // Made only for a message.
  auto name = [&s, who] { return owner_name(s.owners[static_cast<std::size_t>(who)]); };
  const std::uint32_t block_size = s.vs.block_size;
  if (physical % block_size != 0)
    s.report.add("%s: physical length %u is not whole blocks of %u", name().c_str(), physical, block_size);
  if (logical > physical) s.report.add("%s: logical length %u above physical %u", name().c_str(), logical, physical);
  const std::uint32_t blocks = physical / block_size;
  std::uint32_t covered = 0;
  const std::uint8_t* record = first_record;
  while (record != nullptr) {
    int used = 0;
    for (; used < kDescriptors; ++used) {
      const std::uint16_t start = be16(record + static_cast<std::size_t>(used) * kExtentDescriptorSize);
      const std::uint16_t count = be16(record + static_cast<std::size_t>(used) * kExtentDescriptorSize + 2);
      if (count == 0) break;
      claim(s, who, start, count);
      covered += count;
    }
    record = nullptr;
    if (used < kDescriptors || covered >= blocks) break;
    auto next = s.overflow.find(ExtentKey{file_id, fork, static_cast<std::uint16_t>(covered)});
    if (next == s.overflow.end() || next->second.claimed) {
      s.report.add("%s: overflow extents from block %u missing", name().c_str(), covered);
      return;
    }
    next->second.claimed = true;
    record = next->second.record;
  }
  if (covered < blocks) s.report.add("%s: extents cover %u of %u blocks", name().c_str(), covered, blocks);
  if (covered > blocks) s.report.add("%s: extents cover %u blocks, its length %u", name().c_str(), covered, blocks);
}

void check_forks(SpaceContext& s, const TreeScan& catalog) {
  const std::uint8_t* m = s.vs.mdb.data();
  const std::uint32_t extents_size = be32(m + mdb::kExtentsSize);
  const std::uint32_t catalog_size = be32(m + mdb::kCatalogSize);
  check_fork(s, Owner::extents_file, kExtentsFileId, kForkData, extents_size, extents_size, m + mdb::kExtentsExtents);
  check_fork(s, Owner::catalog_file, kCatalogFileId, kForkData, catalog_size, catalog_size, m + mdb::kCatalogExtents);
  visit_leaf_records(s.vs, kTreeCatalog, catalog, [&s](const LeafView& r) {
    if (r.data.size() < kFileRecordSize || r.data[0] != kRecFile) return;
    const std::uint8_t* d = r.data.data();
    const std::uint32_t id = be32(d + filerec::kFileId);
    check_fork(s, Owner::data_fork, id, kForkData, be32(d + filerec::kDataLogical),
               be32(d + filerec::kDataPhysical), d + filerec::kDataExtents);
    check_fork(s, Owner::resource_fork, id, kForkResource, be32(d + filerec::kRsrcLogical),
               be32(d + filerec::kRsrcPhysical), d + filerec::kRsrcExtents);
  });
  for (const auto& [key, o] : s.overflow) {
    if (o.claimed) continue;
    const auto& [file, fork, start] = key;
    s.report.add("extents record (file %u, %s fork, block %u) belongs to no fork", file,
                 fork == kForkData ? "data" : (fork == kForkResource ? "resource" : "unknown"), start);
  }
}

// Reports a run of blocks whose bit disagrees with their use, and starts no new one.
void end_run(SpaceContext& s, bool marked, std::uint32_t first, std::uint32_t end) {
  if (end == first) return;
  const char* what = marked ? "marked in the bitmap but unused" : "in use but free in the bitmap";
  if (end - first == 1) s.report.add("bitmap: block %u %s", first, what);
  else s.report.add("bitmap: blocks %u-%u %s", first, end - 1, what);
}

void check_bitmap(SpaceContext& s, CheckCounts& counts) {
  std::array<std::uint8_t, kNodeSize> buf{};
  std::uint32_t zeros = 0;
  bool all_read = true;
  // The run of disagreeing blocks being gathered: [run_start, b) with bit value run_marked.
  std::uint32_t run_start = 0;
  bool in_run = false, run_marked = false;
  for (std::uint32_t b = 0; b < s.total_blocks; ++b) {
    if (b % kBitsPerBitmapBlock == 0 && cache_read(s.vs, kTreeBitmap, b / kBitsPerBitmapBlock, buf.data()) != 0) {
      s.report.add("bitmap block %u: unreadable", b / kBitsPerBitmapBlock);
      all_read = false;
      if (in_run) end_run(s, run_marked, run_start, b);
      in_run = false;
      b += kBitsPerBitmapBlock - 1;
      continue;
    }
    const bool marked = (buf[(b % kBitsPerBitmapBlock) / 8] & (0x80u >> (b % 8))) != 0;
    const bool used = s.owner[b] >= 0;
    if (!marked) ++zeros;
    if (used) ++counts.used_blocks;
    const bool wrong = marked != used;
    if (in_run && (!wrong || marked != run_marked)) {
      end_run(s, run_marked, run_start, b);
      in_run = false;
    }
    if (wrong && !in_run) {
      in_run = true;
      run_start = b;
      run_marked = marked;
    }
  }
  if (in_run) end_run(s, run_marked, run_start, s.total_blocks);
  counts.free_blocks = zeros;
  const std::uint16_t recorded = be16(s.vs.mdb.data() + mdb::kFreeBlocks);
  if (all_read && recorded != zeros)
    s.report.add("master block: %u free blocks, the bitmap has %u", recorded, zeros);
}

}  // namespace

// The sectors the master block claims against those its partition (or the disk) holds.
void check_container(const VolumeState& vs, CheckReport& report) {
  if (volume_overruns_container(vs)) report.add("master block: %s", volume_overrun_text(vs).c_str());
}

void check_space(VolumeState& vs, const TreeScan& catalog, const TreeScan& extents, CheckReport& report,
                 CheckCounts& counts) {
  const std::uint32_t total = be16(vs.mdb.data() + mdb::kTotalBlocks);
  SpaceContext s{vs, report, total, std::vector<std::int32_t>(total, -1), {}, {}};
  for (const LeafRecord& r : extents.leaves) {
    if (r.key().size() < kExtentsKeySize || r.data().size() < kExtentRecordSize) continue;
    const ExtentKey key{be32(r.key().data() + 2), r.key()[1], be16(r.key().data() + 6)};
    s.overflow.emplace(key, Overflow{r.data().data(), false});
  }
  const std::uint16_t search_start = be16(vs.mdb.data() + mdb::kAllocPtr);
  if (search_start > total) report.add("master block: allocation search start %u beyond %u blocks", search_start, total);
  check_forks(s, catalog);
  // Without both trees the blocks in use are not known: the bitmap cannot be judged.
  if (catalog.readable && extents.readable) check_bitmap(s, counts);
}

}  // namespace ferry

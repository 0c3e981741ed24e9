// Mounting a volume: probing the drive, loading the master block and the tree files'
// extent lists, creating the caches, releasing them, and the current directory.
#include "files/mount.h"

#include <cstring>
#include <limits>

#include "btree/node.h"
#include "btree/search.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/foreign_medium.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/partition_map.h"
#include "volume/result_codes.h"
#include "volume/volume_io.h"

namespace ferry {

namespace {

// Cache pools by tree code: lists and entries per list.
constexpr int kBitmapLists = 2, kBitmapPerList = 5;
constexpr int kExtentsLists = 4, kExtentsPerList = 5;
constexpr int kCatalogLists = 10, kCatalogPerList = 10;

// Entries per list of a pool: the standard count, or the state's smaller limit.
int shaped(const VolumeState& vs, int per_list) {
  return vs.cache_per_list_limit != 0 && vs.cache_per_list_limit < per_list ? vs.cache_per_list_limit : per_list;
}

constexpr std::size_t kCatalogKeyParent = 2;
constexpr std::size_t kExtentDataOffset = kExtentsKeySize;  // the extent record follows the key

// How much of a tree file its extent list covers.
struct TreeFile {
  std::uint32_t blocks = 0;  // allocation blocks the file's size covers
  std::uint32_t listed = 0;  // allocation blocks its extent list covers so far
};

// The volume's allocation blocks must lie inside the drive's 32-bit sector numbers.
bool volume_fits(const VolumeState& vs) {
  const std::uint64_t first = be16(vs.mdb.data() + mdb::kFirstBlockSector);
  const std::uint64_t total = be16(vs.mdb.data() + mdb::kTotalBlocks);
  const std::uint64_t end = vs.partition_start + first + total * vs.sectors_per_block;
  return end <= std::numeric_limits<std::uint32_t>::max();
}

// Appends the descriptors of a 12-byte extent record to `runs` while the file is not
// covered. A zero-length descriptor in that range or a run outside the volume fails.
bool append_extents(const VolumeState& vs, const std::uint8_t* record, std::vector<ExtentRun>& runs,
                    TreeFile& file) {
  const std::uint32_t total = be16(vs.mdb.data() + mdb::kTotalBlocks);
  for (std::size_t d = 0; d < kExtentRecordSize / kExtentDescriptorSize && file.listed < file.blocks;
       ++d) {
    const std::uint32_t first = be16(record + d * kExtentDescriptorSize);
    const std::uint32_t count = be16(record + d * kExtentDescriptorSize + 2);
    if (count == 0 || first + count > total) return false;
    runs.push_back(ExtentRun{first, count});
    file.listed += count;
  }
  return true;
}

// Follows the catalog file into the extents tree until its size is covered.
bool load_catalog_overflow(VolumeState& vs, TreeFile& catalog) {
  std::uint8_t buf[kNodeSize];
  while (catalog.listed < catalog.blocks) {
    std::uint32_t node = 0;
    int index = -1;
    if (ext_search(vs, 1, kForkData, kCatalogFileId, catalog.listed, node, index) != 1) return false;
    RecordSpan rec;
    if (bt_read_node(vs, kTreeExtents, node, buf) != 0 || !bt_record_span(buf, index, rec) ||
        rec.start + kExtentDataOffset + kExtentRecordSize > rec.end)
      return false;
    const std::uint32_t before = catalog.listed;
    if (!append_extents(vs, buf + rec.start + kExtentDataOffset, vs.catalog_file_runs, catalog))
      return false;
    if (catalog.listed == before) return false;
  }
  return true;
}

// Copies up to `want` bytes of a record's data into dest, zero-filling the rest.
template <std::size_t N>
void copy_data(const std::uint8_t* node, const RecordSpan& rec, std::size_t want,
               std::array<std::uint8_t, N>& dest) {
  dest.fill(0);
  std::size_t n = bt_data_size(rec) < want ? bt_data_size(rec) : want;
  if (n > N) n = N;
  std::memcpy(dest.data(), node + rec.data, n);
}

template <std::size_t N>
void copy_key(const std::uint8_t* node, const RecordSpan& rec, std::array<std::uint8_t, N>& dest) {
  dest.fill(0);
  std::size_t n = std::size_t{rec.key_length} + 1;
  if (n > N) n = N;
  std::memcpy(dest.data(), node + rec.start, n);
}

// Reads the leaf record (node, index) of the catalog into buf and locates it.
bool read_catalog_record(VolumeState& vs, std::uint32_t node, int index, std::uint8_t* buf,
                         RecordSpan& rec) {
  return bt_read_node(vs, kTreeCatalog, node, buf) == 0 && bt_record_span(buf, index, rec);
}

}  // namespace

void volume_release(VolumeState& vs) {
  if (vs.batch.open)
    for (const auto& cache : vs.caches)
      for (const auto& list : cache.lists)
        for (const auto& entry : list.entries)
          if (entry.state == 1) vs.batch.lost = true;
  // Data held back goes with the records that named it (dropped above, as changed
  // entries), or belonged to a copy given up.
  vs.held.bytes.clear();
  vs.batch.frees_unwritten = false;
  vs.nodes_used_below = {};
  vs.extents_file_runs.clear();
  vs.catalog_file_runs.clear();
  for (auto& cache : vs.caches) cache.lists.clear();
  vs.list_cursor = ListCursor{};
  vs.container_sectors = kNoContainerBound;
  vs.container = ContainerKind::unknown;
  vs.mdb_written.valid = false;  // the disk may change while no volume is mounted
  vs.remount_needed = 1;
  ++vs.generation;
  ++vs.catalog_changes;
}

int volume_probe_drive(VolumeState& vs) {
  if (disk_get_params(vs, vs.drive) < 0) return -1;
  const int probe = disk_write_probe(vs);
  if (probe < 0) return -1;
  vs.write_protected = static_cast<std::uint16_t>(probe);
  return probe;
}

int volume_load(VolumeState& vs) {
  if (vs.partition_start > std::numeric_limits<std::uint32_t>::max() - kMasterBlockSector) return -1;
  if (volume_io(vs, 1, vs.partition_start + kMasterBlockSector, 1, vs.mdb.data()) !=
      static_cast<std::int32_t>(kSectorSize))
    return -1;
  if (be16(vs.mdb.data() + mdb::kSignature) != kSignatureHfs) return -1;

  // The sector arithmetic needs whole sectors per allocation block.
  vs.block_size = be32(vs.mdb.data() + mdb::kBlockSize);
  if (vs.block_size == 0 || vs.block_size % kSectorSize != 0 ||
      vs.block_size / kSectorSize > std::numeric_limits<std::uint16_t>::max())
    return -1;
  vs.sectors_per_block = static_cast<std::uint16_t>(vs.block_size / kSectorSize);
  if (!volume_fits(vs)) return -1;
  // A volume longer than its container is read where it can be, never written: its
  // blocks past the end would land in the next partition or nowhere.
  if (volume_overruns_container(vs)) vs.write_protected = 1;

  cache_create(vs.caches[kTreeBitmap], kBitmapLists, shaped(vs, kBitmapPerList));

  TreeFile extents{be32(vs.mdb.data() + mdb::kExtentsSize) / vs.block_size, 0};
  if (extents.blocks == 0) return -1;
  cache_create(vs.caches[kTreeExtents], kExtentsLists, shaped(vs, kExtentsPerList));
  if (!append_extents(vs, vs.mdb.data() + mdb::kExtentsExtents, vs.extents_file_runs, extents))
    return -1;

  TreeFile catalog{be32(vs.mdb.data() + mdb::kCatalogSize) / vs.block_size, 0};
  if (catalog.blocks == 0) return -1;
  cache_create(vs.caches[kTreeCatalog], kCatalogLists, shaped(vs, kCatalogPerList));
  if (!append_extents(vs, vs.mdb.data() + mdb::kCatalogExtents, vs.catalog_file_runs, catalog))
    return -1;
  if (!load_catalog_overflow(vs, catalog)) return -1;
  return 0;
}

int volume_mount(VolumeState& vs) {
  volume_release(vs);
  vs.foreign_medium.clear();
  if (volume_probe_drive(vs) < 0) return -1;
  std::uint32_t size = 0;
  partition_find(vs, nullptr, &vs.partition_start, &size, vs.partition_number);
  volume_measure_container(vs, size);
  if (volume_load(vs) == 0 && dir_set_current(vs, kRootDirId) == 0) {
    vs.remount_needed = 0;
    vs.foreign_medium.clear();
    ++vs.generation;
    ++vs.catalog_changes;
    return 0;
  }
  volume_release(vs);
  // No HFS volume: the signatures say what the medium holds instead.
  vs.foreign_medium = foreign_medium_text(vs);
  return -2;
}

std::int16_t volume_mount_check(VolumeState& vs, std::int16_t* mounted) {
  std::int16_t r = RESULT_OK;
  if (disk_change_test(vs) < 0) {
    r = ERR_DISK;
  } else if (vs.remount_needed) {
    if (mounted) *mounted = 1;
    r = static_cast<std::int16_t>(volume_mount(vs));
  } else if (mounted) {
    *mounted = 0;
  }
  if (r < 0) {
    vs.partition_number = 1;
    volume_release(vs);
  }
  return r;
}

int dir_set_current(VolumeState& vs, std::uint32_t id) {
  std::uint8_t thread_node[kNodeSize];
  std::uint8_t dir_node[kNodeSize];
  std::uint32_t node = 0;
  int index = -1;

  // The thread record (id, "") names the directory and its parent.
  if (cat_search(vs, 1, id, "", kRecDirThread, node, index) != 1) return -3;
  RecordSpan thread;
  if (!read_catalog_record(vs, node, index, thread_node, thread)) return -3;
  const std::uint8_t* tdata = thread_node + thread.data;
  if (bt_data_size(thread) < threadrec::kName + 1 || tdata[0] != kRecDirThread) return -3;
  const std::size_t name_length = tdata[threadrec::kName];
  if (name_length > kMaxNameLength || threadrec::kName + 1 + name_length > bt_data_size(thread))
    return -3;
  const std::uint32_t parent = be32(tdata + threadrec::kParentId);
  char name[kMaxNameLength + 1];
  pstr_to_cstr(tdata + threadrec::kName, name, sizeof name);

  // The directory record (parent, name) must describe the same directory.
  if (cat_search(vs, 1, parent, name, kRecDirectory, node, index) != 1) return -3;
  RecordSpan dir;
  if (!read_catalog_record(vs, node, index, dir_node, dir)) return -3;
  const std::uint8_t* ddata = dir_node + dir.data;
  if (bt_data_size(dir) < dirrec::kDirId + 4 || ddata[0] != kRecDirectory ||
      be32(ddata + dirrec::kDirId) != id)
    return -3;

  copy_key(thread_node, thread, vs.current.thread_key);
  copy_data(thread_node, thread, kThreadRecordSize, vs.current.thread_data);
  copy_key(dir_node, dir, vs.current.dir_key);
  copy_data(dir_node, dir, kDirRecordSize, vs.current.dir_data);
  vs.list_cursor = ListCursor{};
  ++vs.generation;
  return 0;
}

std::uint32_t current_dir_id(const VolumeState& vs) {
  return be32(vs.current.thread_key.data() + kCatalogKeyParent);
}

std::uint32_t current_parent_id(const VolumeState& vs) {
  return be32(vs.current.thread_data.data() + threadrec::kParentId);
}

std::uint16_t current_valence(const VolumeState& vs) {
  return be16(vs.current.dir_data.data() + dirrec::kValence);
}

}  // namespace ferry

// The frame of every operation on a mounted volume (pre-check, the batch's wait, the
// flush after a change), the bodies of the operations the volume layer has no function
// for, and the typed operations over them and over the file operations of files/.
#include "engine/operations.h"

#include <cstring>
#include <limits>

#include "btree/node.h"
#include "btree/search.h"
#include "files/file_commands.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/partition_map.h"

namespace ferry::engine {

namespace {

std::int32_t sectors_of(const VolumeState& vs, std::size_t field) {
  const std::uint64_t sectors = std::uint64_t{be16(vs.mdb.data() + field)} * vs.sectors_per_block;
  const std::uint64_t max = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(sectors > max ? max : sectors);
}

// A name as the file operations take it.
const char* c_name(const std::string& name) { return name.c_str(); }

}  // namespace

std::int16_t frame_begin(VolumeState& vs, const Frame& frame, std::int16_t* mounted) {
  if (mounted) *mounted = 1;
  if (frame.precheck) {
    const std::int16_t r = volume_mount_check(vs, mounted);
    if (r < 0) return r;
  }
  // Inside a batch, an operation that may take blocks or nodes again waits until the
  // frees before it are on the disk.
  if (vs.batch.open && frame.takes_space && (vs.batch.frees_unwritten || cache_bitmap_frees(vs)) &&
      volume_flush(vs) != 0)
    return frame.failure;
  return RESULT_OK;
}

std::int16_t frame_end(VolumeState& vs, const Frame& frame, std::int16_t result) {
  if (!frame.changes) return result;
  // The file and directory operations flush at their end themselves (inside a batch
  // only when the cache is crowded); what they left written is not written again.
  // What still cannot be written makes the operation a failure: its change did not
  // reach the disk.
  // A deletion gave records up: the next change that adds any is flushed apart.
  if (vs.batch.open && frame.frees) vs.batch.frees_unwritten = true;
  const bool due = vs.batch.open ? cache_crowded(vs) : volume_flush_pending(vs);
  if (due && volume_flush(vs) != 0 && result >= 0) result = frame.failure;
  // The changes may have moved records: a listing starts afresh.
  vs.list_cursor = ListCursor{};
  return result;
}

// ---- Bodies ----------------------------------------------------------------------

std::int16_t find_partition(VolumeState& vs, bool select, std::uint32_t* start, char* name,
                            std::int32_t* sectors, std::int32_t index) {
  std::uint32_t size = 0;
  const int r = partition_find(vs, name, start, &size, index);
  if (sectors) *sectors = static_cast<std::int32_t>(size);
  if (select) vs.partition_number = r > 0 ? static_cast<std::uint16_t>(index) : 1;
  return static_cast<std::int16_t>(r);
}

std::int16_t unmount(VolumeState& vs) {
  vs.partition_number = 1;
  volume_release(vs);
  vs.remount_needed = 1;
  return RESULT_OK;
}

std::int16_t change_directory(VolumeState& vs, std::uint32_t parent, const char* name) {
  if (!name || std::strlen(name) > kMaxNameLength) return ERR_CHDIR;
  std::uint32_t node = 0;
  int index = -1;
  if (cat_search(vs, 1, parent, name, kRecDirectory, node, index) != 1) return ERR_CHDIR;
  std::uint8_t buf[kNodeSize];
  RecordSpan rec;
  if (bt_read_node(vs, kTreeCatalog, node, buf) != 0 || !bt_record_span(buf, index, rec) ||
      bt_data_size(rec) < dirrec::kDirId + 4 || buf[rec.data] != kRecDirectory)
    return ERR_CHDIR;
  return dir_set_current(vs, be32(buf + rec.data + dirrec::kDirId)) == 0 ? RESULT_OK : ERR_CHDIR;
}

std::int16_t change_to_root(VolumeState& vs) {
  return dir_set_current(vs, kRootDirId) == 0 ? RESULT_OK : ERR_CHDIR;
}

std::int16_t change_to_parent(VolumeState& vs) {
  if (current_dir_id(vs) == kRootDirId) return ERR_CHDIR;
  return dir_set_current(vs, current_parent_id(vs)) == 0 ? RESULT_OK : ERR_CHDIR;
}

std::int16_t describe_directory(const VolumeState& vs, std::uint32_t* parent, char* name,
                                std::uint32_t* id) {
  if (parent) *parent = current_parent_id(vs);
  if (name) pstr_to_cstr(vs.current.thread_data.data() + threadrec::kName, name, kMaxNameLength + 1);
  if (id) *id = current_dir_id(vs);
  return RESULT_OK;
}

std::int16_t describe_volume(const VolumeState& vs, char* name, std::int32_t* total_sectors,
                             std::int32_t* free_sectors) {
  if (name) pstr_to_cstr(vs.mdb.data() + mdb::kVolumeName, name, mdb::kVolumeNameMax + 1);
  if (total_sectors) *total_sectors = sectors_of(vs, mdb::kTotalBlocks);
  if (free_sectors) *free_sectors = sectors_of(vs, mdb::kFreeBlocks);
  return RESULT_OK;
}

// ---- Typed operations ------------------------------------------------------------

std::int16_t op_check(VolumeState& vs) {
  return framed(vs, kReading, [] { return RESULT_OK; });
}

std::int16_t op_partition(VolumeState& vs, std::int32_t index, bool select, PartitionFound& out) {
  return framed(vs, kUnframed, [&] {
    char name[kMaxNameLength + 2] = {};
    std::int32_t sectors = 0;
    const std::int16_t r = find_partition(vs, select, &out.start, name, &sectors, index);
    out.name = name;
    out.sectors = static_cast<std::uint32_t>(sectors);
    return r;
  });
}

std::int16_t op_root(VolumeState& vs) {
  return framed(vs, kReading, [&] { return change_to_root(vs); });
}

std::int16_t op_enter(VolumeState& vs, std::uint32_t parent, const std::string& name) {
  return framed(vs, kReading, [&] { return change_directory(vs, parent, c_name(name)); });
}

std::int16_t op_directory_here(VolumeState& vs, DirectoryHere& out) {
  return framed(vs, kReading, [&] {
    char name[kMaxNameLength + 2] = {};
    const std::int16_t r = describe_directory(vs, &out.parent, name, &out.id);
    out.name = name;
    return r;
  });
}

std::int16_t op_volume_here(VolumeState& vs, VolumeHere& out) {
  return framed(vs, kReading, [&] {
    char name[kMaxNameLength + 2] = {};
    std::int32_t total = 0, free = 0;
    const std::int16_t r = describe_volume(vs, name, &total, &free);
    out.name = name;
    out.total_sectors = static_cast<std::uint32_t>(total);
    out.free_sectors = static_cast<std::uint32_t>(free);
    return r;
  });
}

std::int16_t op_list(VolumeState& vs, std::int32_t index, Listed& out) {
  return framed(vs, kReading, [&] {
    char name[kMaxNameLength + 2] = {};
    std::int16_t kind = 0;
    std::int32_t size1 = 0, size2 = 0;
    const std::int16_t r = list_entry(vs, index, &kind, &out.parent, name, &size1, &size2);
    out.directory = kind == 1;
    out.name = name;
    out.size1 = static_cast<std::uint32_t>(size1);
    out.size2 = static_cast<std::uint32_t>(size2);
    return r;
  });
}

std::int16_t op_make_directory(VolumeState& vs, const std::string& name) {
  return framed(vs, kMaking, [&] { return make_directory(vs, c_name(name)); });
}

std::int16_t op_delete_file(VolumeState& vs, std::uint32_t parent, const std::string& name) {
  return framed(vs, kFreeing, [&] { return delete_file(vs, parent, c_name(name)); });
}

std::int16_t op_remove_directory(VolumeState& vs, std::uint32_t parent, const std::string& name) {
  return framed(vs, kFreeing, [&] { return remove_directory(vs, parent, c_name(name)); });
}

std::int16_t op_copy_to_host(VolumeState& vs, bool text, ForkSelector part, std::uint32_t dir,
                             const std::string& mac_name, const std::string& host_name) {
  return framed(vs, kReading, [&] {
    return copy_to_dos(vs, text ? 'P' : 'p', fork_mode(part), dir, c_name(mac_name), c_name(host_name));
  });
}

std::int16_t op_copy_to_mac(VolumeState& vs, bool text, ForkSelector part, const std::string& mac_name,
                            const std::string& source, const std::string& creator) {
  return framed(vs, kFilling, [&] {
    return copy_to_mac(vs, text ? 'Q' : 'q', fork_mode(part), c_name(mac_name), c_name(source), c_name(creator));
  });
}

}  // namespace ferry::engine

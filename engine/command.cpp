// The command interface: the pre-check (change line, remount), the failure path, the
// dispatch on the command letter, and the flush after the changing commands.
//
// Letters: A a partition lookup; c change to a subdirectory; d describe the current
// directory; e j unmount; f pre-check only; i mount; l list an entry; m make a
// directory; N delete a file; n remove a directory; P p copy to DOS; Q q copy to the
// Mac; t root; u parent; v describe the volume. Any other letter gives -7.
#include "engine/command.h"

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
#include "volume/result_codes.h"

namespace ferry {

namespace {

bool takes_precheck(char letter) {
  return std::strchr("Aaeij", letter) == nullptr || letter == '\0';
}

// The failure result of a changing letter whose change could not be written.
std::int16_t failure_of(char letter) {
  switch (letter) {
    case 'm': return ERR_MKDIR;
    case 'N':
    case 'n': return ERR_DELETE;
    default: return ERR_TRANSFER;
  }
}

bool flushes_after(char letter) { return letter != '\0' && std::strchr("mNnQq", letter) != nullptr; }

bool takes_space(char letter) { return letter != '\0' && std::strchr("mQq", letter) != nullptr; }

std::int16_t find_partition(VolumeState& vs, bool select, std::uint32_t* id, char* name,
                            std::int32_t* value1, std::int32_t index) {
  std::uint32_t size = 0;
  const int r = partition_find(vs, name, id, &size, index);
  if (value1) *value1 = static_cast<std::int32_t>(size);
  if (select) vs.partition_number = r > 0 ? static_cast<std::uint16_t>(index) : 1;
  return static_cast<std::int16_t>(r);
}

// c: the directory record (id, name) gives the ID of the directory to make current.
std::int16_t change_directory(VolumeState& vs, const std::uint32_t* id, const char* name) {
  if (!id || !name || std::strlen(name) > kMaxNameLength) return ERR_CHDIR;
  std::uint32_t node = 0;
  int index = -1;
  if (cat_search(vs, 1, *id, name, kRecDirectory, node, index) != 1) return ERR_CHDIR;
  std::uint8_t buf[kNodeSize];
  RecordSpan rec;
  if (bt_read_node(vs, kTreeCatalog, node, buf) != 0 || !bt_record_span(buf, index, rec) ||
      bt_data_size(rec) < dirrec::kDirId + 4 || buf[rec.data] != kRecDirectory)
    return ERR_CHDIR;
  return dir_set_current(vs, be32(buf + rec.data + dirrec::kDirId)) == 0 ? RESULT_OK : ERR_CHDIR;
}

std::int16_t describe_directory(const VolumeState& vs, std::uint32_t* id, char* name,
                                std::int32_t* value1) {
  if (id) *id = current_parent_id(vs);
  if (name) pstr_to_cstr(vs.current.thread_data.data() + threadrec::kName, name, kMaxNameLength + 1);
  if (value1) *value1 = static_cast<std::int32_t>(current_dir_id(vs));
  return RESULT_OK;
}

std::int32_t sectors_of(const VolumeState& vs, std::size_t field) {
  const std::uint64_t sectors = std::uint64_t{be16(vs.mdb.data() + field)} * vs.sectors_per_block;
  const std::uint64_t max = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(sectors > max ? max : sectors);
}

std::int16_t describe_volume(const VolumeState& vs, char* name, std::int32_t* value1,
                             std::int32_t* value2) {
  if (name) pstr_to_cstr(vs.mdb.data() + mdb::kVolumeName, name, mdb::kVolumeNameMax + 1);
  if (value1) *value1 = sectors_of(vs, mdb::kTotalBlocks);
  if (value2) *value2 = sectors_of(vs, mdb::kFreeBlocks);
  return RESULT_OK;
}

std::int16_t go_to_parent(VolumeState& vs) {
  if (current_dir_id(vs) == kRootDirId) return ERR_CHDIR;
  return dir_set_current(vs, current_parent_id(vs)) == 0 ? RESULT_OK : ERR_CHDIR;
}

std::int16_t dispatch(VolumeState& vs, char command, std::int16_t* mode, std::uint32_t* id,
                      char* name, std::int32_t* value1, const char* source_path,
                      std::int32_t* value2, const char* target_name, std::int16_t* mounted,
                      std::int32_t index) {
  const std::int16_t fork = mode ? *mode : -1;   // -1: no transfer selected
  const std::uint32_t dir = id ? *id : 0;
  const char* mac_name = name ? name : "";
  switch (command) {
    case 'A': return find_partition(vs, true, id, name, value1, index);
    case 'a': return find_partition(vs, false, id, name, value1, index);
    case 'c': return change_directory(vs, id, name);
    case 'd': return describe_directory(vs, id, name, value1);
    case 'e':
    case 'j':
      vs.partition_number = 1;
      volume_release(vs);
      vs.remount_needed = 1;
      return RESULT_OK;
    case 'f': return RESULT_OK;
    case 'i':
      if (mounted) *mounted = 1;
      return static_cast<std::int16_t>(volume_mount(vs));
    case 'l': return list_entry(vs, index, mode, id, name, value1, value2);
    case 'm': return make_directory(vs, mac_name);
    case 'N': return delete_file(vs, dir, mac_name);
    case 'n': return remove_directory(vs, dir, mac_name);
    case 'P':
    case 'p': return copy_to_dos(vs, command, fork, dir, mac_name, target_name ? target_name : "");
    case 'Q':
    case 'q':
      return copy_to_mac(vs, command, fork, mac_name, source_path ? source_path : "",
                         target_name ? target_name : "");
    case 't': return dir_set_current(vs, kRootDirId) == 0 ? RESULT_OK : ERR_CHDIR;
    case 'u': return go_to_parent(vs);
    case 'v': return describe_volume(vs, name, value1, value2);
    default: return ERR_UNKNOWN_COMMAND;
  }
}

}  // namespace

std::int16_t volume_command(VolumeState& vs, char command, std::int16_t* mode, std::uint32_t* id,
                            char* name, std::int32_t* value1, const char* source_path,
                            std::int32_t* value2, const char* target_name, std::int16_t* mounted,
                            std::int32_t index) {
  if (mounted) *mounted = 1;
  if (takes_precheck(command)) {
    const std::int16_t r = volume_mount_check(vs, mounted);
    if (r < 0) return r;
  }
  // Inside a batch, a command that may take blocks or nodes again waits until the frees
  // before it are on the disk.
  if (vs.batch.open && takes_space(command) && (vs.batch.frees_unwritten || cache_bitmap_frees(vs)) &&
      volume_flush(vs) != 0)
    return failure_of(command);
  std::int16_t result =
      dispatch(vs, command, mode, id, name, value1, source_path, value2, target_name, mounted, index);
  if (flushes_after(command)) {
    // The file and directory operations flush at their end themselves (inside a batch
    // only when the cache is crowded); what they left written is not written again.
    // What still cannot be written makes the command a failure: its change did not
    // reach the disk.
    // A deletion gave records up: the next change that adds any is flushed apart.
    if (vs.batch.open && (command == 'N' || command == 'n')) vs.batch.frees_unwritten = true;
    const bool due = vs.batch.open ? cache_crowded(vs) : volume_flush_pending(vs);
    if (due && volume_flush(vs) != 0 && result >= 0) result = failure_of(command);
    // The changing commands may have moved records: a listing starts afresh.
    vs.list_cursor = ListCursor{};
  }
  return result;
}

}  // namespace ferry

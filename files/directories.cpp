// Directory creation and removal and file deletion on the Mac volume (commands m, n, N),
// keeping the catalog, the valences and the master block's counts in step.
#include <cstring>

#include "btree/delete.h"
#include "btree/insert.h"
#include "btree/search.h"
#include "files/catalog_record.h"
#include "files/file_commands.h"
#include "files/file_info.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// A directory is made only while more than this many allocation blocks are free.
inline constexpr std::uint16_t kMinFreeBlocksForDirectory = 2;

// The directory record and thread record of a new directory `id` named `name` in `parent`.
void build_directory(std::uint32_t parent, std::uint32_t id, const char* name,
                     std::uint8_t* dir_record, std::uint8_t* thread_record) {
  std::memset(dir_record, 0, kDirRecordSize);
  dir_record[0] = kRecDirectory;
  put_be32(dir_record + dirrec::kDirId, id);
  std::uint32_t now = mac_time_now();
  put_be32(dir_record + dirrec::kCreateDate, now);
  put_be32(dir_record + dirrec::kModifyDate, now);
  std::memset(thread_record, 0, kThreadRecordSize);
  thread_record[0] = kRecDirThread;
  put_be32(thread_record + threadrec::kParentId, parent);
  cstr_to_pstr(name, thread_record + threadrec::kName, kMaxNameLength + 1);
}

// name cut to the 31 characters a catalog name holds.
void cut_name(const char* name, char* dest) {
  std::size_t n = std::min(std::strlen(name), kMaxNameLength);
  std::memcpy(dest, name, n);
  dest[n] = '\0';
}

}  // namespace

std::int16_t make_directory(VolumeState& vs, const char* name) {
  if (vs.write_protected || name == nullptr) return ERR_MKDIR;
  if (be16(vs.mdb.data() + mdb::kFreeBlocks) <= kMinFreeBlocksForDirectory) return ERR_MKDIR;
  char legal[kMaxNameLength + 1] = {};
  if (mac_name_from(name, legal) != 0) return ERR_MKDIR;
  const std::uint32_t parent = current_dir_id(vs);
  std::uint32_t node = 0;
  int index = -1;
  if (cat_search(vs, 1, parent, legal, kRecDirectory, node, index) != 0) return ERR_MKDIR;

  std::uint32_t id = 0;
  if (catalog_take_id(vs, id) != 0) return ERR_MKDIR;
  std::uint8_t dir_key[kCatalogKeyBuffer] = {}, thread_key[kCatalogKeyBuffer] = {};
  std::uint8_t dir_record[kDirRecordSize], thread_record[kThreadRecordSize];
  catalog_build_key(parent, legal, dir_key);
  catalog_build_key(id, "", thread_key);
  build_directory(parent, id, legal, dir_record, thread_record);
  if (cat_insert(vs, 1, dir_key, dir_record) != 0) {
    volume_settle(vs);
    return ERR_MKDIR;
  }
  if (cat_insert(vs, 1, thread_key, thread_record) != 0) {
    // A directory without its thread could never be entered: take it out again.
    cat_delete(vs, 1, parent, legal, kRecDirectory);
    volume_settle(vs);
    return ERR_MKDIR;
  }
  volume_count_directories(vs, parent, +1);
  directory_adjust_valence(vs, parent, +1);
  volume_settle(vs);
  return RESULT_OK;
}

std::int16_t remove_directory(VolumeState& vs, std::uint32_t parent, const char* name) {
  if (parent == kRootParentId || name == nullptr) return ERR_DELETE;
  char wanted[kMaxNameLength + 1] = {};
  cut_name(name, wanted);
  const std::uint8_t* cur_key = vs.current.dir_key.data();
  if (parent == current_parent_id(vs) && cat_compare_name(wanted, cur_key + 6) == 0)
    return ERR_DELETE;  // the current directory itself
  if (vs.write_protected) return ERR_DELETE;
  CatalogRecord dir;
  if (catalog_find(vs, parent, wanted, kRecDirectory, dir) != 1) return ERR_DELETE;
  if (be16(dir.data.data() + dirrec::kValence) != 0) return ERR_DELETE;
  const std::uint32_t id = be32(dir.data.data() + dirrec::kDirId);
  if (id == current_dir_id(vs) || id == kRootDirId) return ERR_DELETE;

  if (cat_delete(vs, 1, id, "", kRecDirThread) != 0 ||
      cat_delete(vs, 1, parent, wanted, kRecDirectory) != 0) {
    volume_settle(vs);
    return ERR_DELETE;
  }
  volume_count_directories(vs, parent, -1);
  int adjusted = directory_adjust_valence(vs, parent, -1);
  volume_settle(vs);
  return adjusted == 0 ? RESULT_ITEM : ERR_DELETE;
}

std::int16_t delete_file(VolumeState& vs, std::uint32_t parent, const char* name) {
  if (vs.write_protected || name == nullptr) return ERR_DELETE;
  char wanted[kMaxNameLength + 1] = {};
  cut_name(name, wanted);
  CatalogRecord file;
  if (catalog_find(vs, parent, wanted, kRecFile, file) != 1) return ERR_DELETE;
  const std::uint32_t id = be32(file.data.data() + filerec::kFileId);
  if (is_protected_file(file)) return RESULT_OK;

  // Both forks go from the record catalog_find found: releasing one changes no catalog
  // node but the record's own, so its place holds for the other. A key longer than the
  // copy holds (padded) is looked up by name instead.
  const bool key_copied = std::size_t{file.key[0]} + 1 <= file.key.size();
  const auto release = [&](int data_fork) {
    if (key_copied) return fork_release_at(vs, file.node, file.index, file.key.data(), data_fork);
    std::uint8_t pname[kMaxNameLength + 1] = {};
    cstr_to_pstr(wanted, pname, sizeof pname);
    return fork_release(vs, parent, pname, data_fork);
  };
  bool ok = release(1) >= 0 && release(0) >= 0 && cat_delete(vs, 1, parent, wanted, kRecFile) == 0;
  if (ok && (file.data[filerec::kFlags] & kFileThreadFlag) != 0) {
    // A file thread keyed by the file's ID would otherwise outlive its file.
    std::uint32_t node = 0;
    int index = -1;
    if (cat_search(vs, 1, id, "", kRecFileThread, node, index) == 1)
      cat_delete(vs, 1, id, "", kRecFileThread);
  }
  if (!ok) {
    volume_settle(vs);
    return ERR_DELETE;
  }
  volume_count_files(vs, parent, -1);
  int adjusted = directory_adjust_valence(vs, parent, -1);
  volume_settle(vs);
  return adjusted == 0 ? RESULT_ITEM : ERR_DELETE;
}

}  // namespace ferry

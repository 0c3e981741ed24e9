// Catalog renames and moves: the record under its new key first, then the old key taken
// out, then the threads, valences, counts and dates.
#include "files/catalog_move.h"

#include <cstring>

#include "btree/delete.h"
#include "btree/insert.h"
#include "btree/search.h"
#include "files/catalog_record.h"
#include "files/file_info.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry {

namespace {

// A chain of parents longer than this is a damaged catalog, not a deep tree.
inline constexpr int kMaxDepth = 65536;

struct Source {
  CatalogRecord record;
  bool directory = false;
  std::uint32_t id = 0;
  char name[kMaxNameLength + 1] = {};  // as the catalog spells it
};

int find_source(VolumeState& vs, std::uint32_t parent, const char* name, Source& out) {
  char wanted[kMaxNameLength + 1] = {};
  std::strncpy(wanted, name, kMaxNameLength);
  int r = catalog_find(vs, parent, wanted, kRecFile, out.record);
  if (r == -2) {
    r = catalog_find(vs, parent, wanted, kRecDirectory, out.record);
    out.directory = true;
  }
  if (r == 0) return kMoveNotFound;
  if (r != 1) return kMoveFailed;
  const std::uint8_t* d = out.record.data.data();
  out.id = be32(d + (out.directory ? dirrec::kDirId : filerec::kFileId));
  catalog_key_name(out.record.key.data(), out.name);
  return kMoveDone;
}

// The parent of directory `id` through its thread. Returns 0, or -1.
int parent_of(VolumeState& vs, std::uint32_t id, std::uint32_t& parent) {
  CatalogRecord thread;
  if (catalog_find(vs, id, "", kRecDirThread, thread) != 1) return -1;
  parent = be32(thread.data.data() + threadrec::kParentId);
  return 0;
}

// Whether directory `dir` lies inside directory `moved` (or is it): -1 when the chain of
// parents cannot be followed to the root.
int inside(VolumeState& vs, std::uint32_t dir, std::uint32_t moved) {
  std::uint32_t id = dir;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (id == moved) return 1;
    if (id == kRootDirId || id == kRootParentId) return 0;
    if (parent_of(vs, id, id) != 0) return -1;
  }
  return -1;
}

// Points the thread record of `id` (of `type`) at the new parent and name. 0, or -1.
int rewrite_thread(VolumeState& vs, std::uint32_t id, std::uint8_t type, std::uint32_t parent,
                   const char* name) {
  CatalogRecord thread;
  if (catalog_find(vs, id, "", type, thread) != 1) return -1;
  std::uint8_t* d = thread.data.data();
  put_be32(d + threadrec::kParentId, parent);
  std::memset(d + threadrec::kName, 0, kMaxNameLength + 1);
  cstr_to_pstr(name, d + threadrec::kName, kMaxNameLength + 1);
  return catalog_store(vs, id, "", type, d, kThreadRecordSize);
}

// Gives directory `id` the modification date `now`.
void touch_directory(VolumeState& vs, std::uint32_t id, std::uint32_t now) {
  CatalogRecord thread;
  if (id == kRootParentId || catalog_find(vs, id, "", kRecDirThread, thread) != 1) return;
  const std::uint32_t parent = be32(thread.data.data() + threadrec::kParentId);
  char name[kMaxNameLength + 1] = {};
  pstr_to_cstr(thread.data.data() + threadrec::kName, name, sizeof name);
  CatalogRecord dir;
  if (catalog_find(vs, parent, name, kRecDirectory, dir) != 1) return;
  if (be32(dir.data.data() + dirrec::kDirId) != id) return;
  put_be32(dir.data.data() + dirrec::kModifyDate, now);
  catalog_store(vs, parent, name, kRecDirectory, dir.data.data(), kDirRecordSize);
}

// The record of `src` under (to_parent, name), out from under its old key.
int rekey(VolumeState& vs, const Source& src, std::uint32_t from_parent, std::uint32_t to_parent,
          const char* name, bool same_key) {
  const std::uint8_t type = src.directory ? kRecDirectory : kRecFile;
  std::uint8_t key[kCatalogKeyBuffer] = {};
  catalog_build_key(to_parent, name, key);
  const std::uint8_t* data = src.record.data.data();
  if (same_key) {
    // Only the spelling changes: the one key cannot be held twice, so out and in again.
    if (cat_delete(vs, 1, from_parent, src.name, type) != 0) return kMoveFailed;
    if (cat_insert(vs, 1, key, data) == 0) return kMoveDone;
    std::uint8_t old_key[kCatalogKeyBuffer] = {};
    catalog_build_key(from_parent, src.name, old_key);
    cat_insert(vs, 1, old_key, data);
    return kMoveFailed;
  }
  if (cat_insert(vs, 1, key, data) != 0) return kMoveFailed;
  if (cat_delete(vs, 1, from_parent, src.name, type) != 0) {
    cat_delete(vs, 1, to_parent, name, type);
    return kMoveFailed;
  }
  return kMoveDone;
}

int move_entry(VolumeState& vs, std::uint32_t from_parent, const char* from_name,
               std::uint32_t to_parent, const char* name, bool root) {
  if (vs.write_protected) return kMoveWriteProtected;
  Source src;
  if (int r = find_source(vs, from_parent, from_name, src)) return r;
  if (!src.directory) {
    if (src.record.data[filerec::kFlags] & kFileLockedFlag) return kMoveLocked;
    if (is_protected_file(src.record)) return kMoveDesktopFile;
  }
  // Everything lies inside the root: it moves nowhere, and only its name changes.
  const bool is_root = src.directory && src.id == kRootDirId;
  if (is_root != root) return kMoveIntoItself;
  std::uint32_t ignored = 0;
  if (!root && parent_of(vs, to_parent, ignored) != 0) return kMoveNoDirectory;
  if (src.directory && parent_of(vs, src.id, ignored) != 0) return kMoveFailed;
  if (src.directory && !root) {
    const int in = inside(vs, to_parent, src.id);
    if (in < 0) return kMoveFailed;
    if (in > 0) return kMoveIntoItself;
  }

  std::uint8_t pname[kMaxNameLength + 1] = {};
  cstr_to_pstr(src.name, pname, sizeof pname);
  const bool same_key = from_parent == to_parent && cat_compare_name(name, pname) == 0;
  if (same_key && std::strcmp(name, src.name) == 0) return kMoveDone;
  if (!same_key) {
    std::uint32_t node = 0;
    int index = -1;
    const int taken = cat_search(vs, 1, to_parent, name, kRecFile, node, index);
    if (taken == 1 || taken == -2) return kMoveNameTaken;
    if (taken != 0) return kMoveFailed;
  }

  if (int r = rekey(vs, src, from_parent, to_parent, name, same_key)) {
    volume_flush(vs);
    return r;
  }
  int result = kMoveDone;
  if (src.directory) {
    if (rewrite_thread(vs, src.id, kRecDirThread, to_parent, name) != 0) result = kMoveFailed;
  } else if (src.record.data[filerec::kFlags] & kFileThreadFlag) {
    // A file thread is optional; one that is there must follow its file.
    CatalogRecord thread;
    if (catalog_find(vs, src.id, "", kRecFileThread, thread) == 1 &&
        rewrite_thread(vs, src.id, kRecFileThread, to_parent, name) != 0)
      result = kMoveFailed;
  }
  if (from_parent != to_parent) {
    if (src.directory) {
      volume_count_directories(vs, from_parent, -1);
      volume_count_directories(vs, to_parent, +1);
    } else {
      volume_count_files(vs, from_parent, -1);
      volume_count_files(vs, to_parent, +1);
    }
    if (directory_adjust_valence(vs, from_parent, -1) != 0) result = kMoveFailed;
    if (directory_adjust_valence(vs, to_parent, +1) != 0) result = kMoveFailed;
  }
  const std::uint32_t now = mac_time_now();
  touch_directory(vs, from_parent, now);
  if (to_parent != from_parent) touch_directory(vs, to_parent, now);
  // The current directory's copies may name the moved directory or a changed parent.
  dir_set_current(vs, current_dir_id(vs));
  return result;
}

}  // namespace

int catalog_move(VolumeState& vs, std::uint32_t from_parent, const char* from_name,
                 std::uint32_t to_parent, const char* to_name) {
  if (from_name == nullptr || to_name == nullptr) return kMoveBadName;
  char legal[kMaxNameLength + 1] = {};
  if (mac_name_from(to_name, legal) != 0) return kMoveBadName;
  const int r = move_entry(vs, from_parent, from_name, to_parent, legal, false);
  volume_flush(vs);
  return r;
}

int catalog_rename_root(VolumeState& vs, const char* name) {
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > kMaxNameLength)
    return kMoveBadName;
  CatalogRecord thread;
  if (catalog_find(vs, kRootDirId, "", kRecDirThread, thread) != 1) return kMoveFailed;
  if (be32(thread.data.data() + threadrec::kParentId) != kRootParentId) return kMoveFailed;
  char old_name[kMaxNameLength + 1] = {};
  pstr_to_cstr(thread.data.data() + threadrec::kName, old_name, sizeof old_name);
  return move_entry(vs, kRootParentId, old_name, kRootParentId, name, true);
}

}  // namespace ferry

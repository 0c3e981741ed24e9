// Catalog record lookup, in-place update, valences and master block counts.
#include "files/catalog_record.h"

#include <algorithm>
#include <cstring>

#include "btree/node.h"
#include "btree/search.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry {

namespace {

// The Finder's desktop files: the old desktop file of a diskette and the desktop
// database pair of a cartridge, with the IDs and types a new volume gives them.
struct DesktopFile {
  const char* name;
  std::uint32_t id;
  char type[5];
};
inline constexpr DesktopFile kDesktopFiles[] = {
    {"Desktop", 16, "FNDR"}, {"Desktop DF", 16, "DTFL"}, {"Desktop DB", 17, "BTFL"}};
inline constexpr std::size_t kKeyNameOffset = 6;   // length byte of the name in a catalog key
inline constexpr std::size_t kKeyParentOffset = 2;
inline constexpr int kMaxIdProbes = 65536;

// Reads catalog node `node` and locates record `index` in it, bounds checked.
bool read_record(VolumeState& vs, std::uint32_t node, int index,
                 std::array<std::uint8_t, kNodeSize>& buf, RecordSpan& rec) {
  return bt_read_node(vs, kTreeCatalog, node, buf.data()) == 0 &&
         bt_record_span(buf.data(), index, rec) &&
         cat_key_sane(buf.data() + rec.start, rec.data - rec.start);
}

std::int64_t clamp_add(std::int64_t value, int delta, std::int64_t max) {
  return std::clamp<std::int64_t>(value + delta, 0, max);
}

// The record (parent, name) of `type` read with its node into `buf`: cat_search's answer
// (1 found), or -1 when the record found holds fewer than `least` bytes of data or is of
// another type.
int read_found_record(VolumeState& vs, std::uint32_t parent, const char* name, std::uint8_t type,
                      std::size_t least, std::uint32_t& node, int& index,
                      std::array<std::uint8_t, kNodeSize>& buf, RecordSpan& rec) {
  const int r = cat_search(vs, 1, parent, name, type, node, index);
  if (r != 1) return r;
  if (!read_record(vs, node, index, buf, rec)) return -1;
  if (bt_data_size(rec) < least || buf[rec.data] != type) return -1;
  return 1;
}

// Writes catalog node `buf` back after a change of a record's data; a change that keeps
// the record where it is and of its type (`in_place`) leaves the searches' answers
// standing. 0, or -1.
int write_changed_node(VolumeState& vs, std::uint32_t node, const std::uint8_t* buf, bool in_place) {
  const std::uint64_t before = vs.catalog_changes;
  if (cache_write(vs, kTreeCatalog, node, buf) != 0) return -1;
  if (in_place) cat_search_answers_hold(vs, before);
  ++vs.generation;
  return 0;
}

}  // namespace

int catalog_find(VolumeState& vs, std::uint32_t parent, const char* name, std::uint8_t type,
                 CatalogRecord& out) {
  std::uint32_t node = 0;
  int index = -1;
  std::array<std::uint8_t, kNodeSize> buf{};
  RecordSpan rec;
  const int r = read_found_record(vs, parent, name, type, catalog_record_size(type), node, index, buf, rec);
  if (r != 1) return r;
  const std::size_t data_off = rec.data;
  const std::size_t data_size = bt_data_size(rec);
  const std::size_t key_size = std::min<std::size_t>(rec.key_length + 1u, out.key.size());
  out = CatalogRecord{};
  out.node = node;
  out.index = index;
  std::memcpy(out.key.data(), buf.data() + rec.start, key_size);
  out.data_size = std::min(data_size, out.data.size());
  std::memcpy(out.data.data(), buf.data() + data_off, out.data_size);
  return 1;
}

int catalog_store(VolumeState& vs, std::uint32_t parent, const char* name, std::uint8_t type,
                  const std::uint8_t* data, std::size_t size) {
  std::uint32_t node = 0;
  int index = -1;
  std::array<std::uint8_t, kNodeSize> buf{};
  RecordSpan rec;
  if (read_found_record(vs, parent, name, type, size, node, index, buf, rec) != 1) return -1;
  std::memcpy(buf.data() + rec.data, data, size);
  return write_changed_node(vs, node, buf.data(), size > 0 && data[0] == type);
}

int catalog_store_found(VolumeState& vs, const CatalogRecord& found, std::uint8_t type,
                        const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, kNodeSize> buf{};
  RecordSpan rec;
  const std::size_t key_size = std::size_t{found.key[0]} + 1;
  if (key_size <= found.key.size() && read_record(vs, found.node, found.index, buf, rec) &&
      rec.key_length + 1u == key_size &&
      std::memcmp(buf.data() + rec.start, found.key.data(), key_size) == 0) {
    if (bt_data_size(rec) < size || buf[rec.data] != type) return -1;
    std::memcpy(buf.data() + rec.data, data, size);
    return write_changed_node(vs, found.node, buf.data(), size > 0 && data[0] == type);
  }
  char name[kMaxNameLength + 1] = {};
  catalog_key_name(found.key.data(), name);
  return catalog_store(vs, be32(found.key.data() + kKeyParentOffset), name, type, data, size);
}

void catalog_key_name(const std::uint8_t* key, char* dest) {
  std::size_t k = key[0];
  std::size_t n = key[kKeyNameOffset];
  // The name cannot run past the key's own length.
  if (k < kKeyNameOffset) n = 0;
  else if (n > k - kKeyNameOffset) n = k - kKeyNameOffset;
  n = std::min(n, kMaxNameLength);
  std::memcpy(dest, key + kKeyNameOffset + 1, n);
  dest[n] = '\0';
}

std::size_t catalog_build_key(std::uint32_t parent, const char* name, std::uint8_t* key) {
  std::size_t n = std::min(std::strlen(name), kMaxNameLength);
  key[0] = static_cast<std::uint8_t>(kKeyNameOffset + n);
  key[1] = 0;
  put_be32(key + kKeyParentOffset, parent);
  key[kKeyNameOffset] = static_cast<std::uint8_t>(n);
  std::memcpy(key + kKeyNameOffset + 1, name, n);
  return kKeyNameOffset + 1 + n;
}

int directory_adjust_valence(VolumeState& vs, std::uint32_t dir_id, int delta) {
  std::uint32_t parent = 0;
  char name[kMaxNameLength + 1] = {};
  if (dir_id == current_dir_id(vs)) {
    parent = be32(vs.current.dir_key.data() + kKeyParentOffset);
    catalog_key_name(vs.current.dir_key.data(), name);
  } else {
    CatalogRecord thread;
    if (catalog_find(vs, dir_id, "", kRecDirThread, thread) != 1) return -1;
    parent = be32(thread.data.data() + threadrec::kParentId);
    pstr_to_cstr(thread.data.data() + threadrec::kName, name, sizeof name);
  }
  // The directory's record is changed in the node it is found in, read once.
  std::uint32_t node = 0;
  int index = -1;
  std::array<std::uint8_t, kNodeSize> buf{};
  RecordSpan rec;
  if (read_found_record(vs, parent, name, kRecDirectory, kDirRecordSize, node, index, buf, rec) != 1)
    return -1;
  std::uint8_t* d = buf.data() + rec.data;
  if (be32(d + dirrec::kDirId) != dir_id) return -1;
  std::uint8_t* valence = d + dirrec::kValence;
  put_be16(valence, static_cast<std::uint16_t>(clamp_add(be16(valence), delta, 0xFFFF)));
  // The directory's contents changed: so does its modification date.
  std::uint8_t* modified = d + dirrec::kModifyDate;
  put_be32(modified, mac_time_now());
  if (write_changed_node(vs, node, buf.data(), true) != 0) return -1;
  if (dir_id == current_dir_id(vs)) {
    std::memcpy(vs.current.dir_data.data() + dirrec::kValence, valence, 2);
    std::memcpy(vs.current.dir_data.data() + dirrec::kModifyDate, modified, 4);
  }
  return 0;
}

int directory_touch(VolumeState& vs, std::uint32_t dir_id) {
  return directory_adjust_valence(vs, dir_id, 0);
}

void volume_count_files(VolumeState& vs, std::uint32_t parent, int delta) {
  std::uint8_t* m = vs.mdb.data();
  put_be32(m + mdb::kFileCount,
           static_cast<std::uint32_t>(clamp_add(be32(m + mdb::kFileCount), delta, 0xFFFFFFFF)));
  if (parent == kRootDirId)
    put_be16(m + mdb::kRootFileCount,
             static_cast<std::uint16_t>(clamp_add(be16(m + mdb::kRootFileCount), delta, 0xFFFF)));
  ++vs.generation;
}

void volume_count_directories(VolumeState& vs, std::uint32_t parent, int delta) {
  std::uint8_t* m = vs.mdb.data();
  put_be32(m + mdb::kDirCount,
           static_cast<std::uint32_t>(clamp_add(be32(m + mdb::kDirCount), delta, 0xFFFFFFFF)));
  if (parent == kRootDirId)
    put_be16(m + mdb::kRootDirCount,
             static_cast<std::uint16_t>(clamp_add(be16(m + mdb::kRootDirCount), delta, 0xFFFF)));
  ++vs.generation;
}

int catalog_take_id(VolumeState& vs, std::uint32_t& id) {
  // Both thread types are keyed (ID, empty name); a search for one type finds the other
  // as -2. The catalog holds finitely many threads, but a damaged one must not loop.
  for (int tries = 0; tries < kMaxIdProbes; ++tries) {
    id = be32(vs.mdb.data() + mdb::kNextId);
    std::uint32_t node = 0;
    int index = -1;
    int r = cat_search(vs, 1, id, "", kRecDirThread, node, index);
    if (r == -1) return -1;
    volume_next_id(vs);
    ++vs.generation;
    if (r == 0) return 0;
  }
  return -1;
}

bool is_desktop_entry(std::uint32_t parent, const char* name) {
  if (parent != kRootDirId || name == nullptr) return false;
  for (const DesktopFile& d : kDesktopFiles)
    if (name_equal_nocase(name, d.name) == 0) return true;
  return false;
}

bool is_protected_file(const CatalogRecord& file) {
  // Other volumes give IDs 16 and 17 to ordinary files too, and any folder may hold a
  // file of one of these names: only the root's file that has the name, the ID and the
  // Finder type of a desktop file is one.
  char name[kMaxNameLength + 1] = {};
  catalog_key_name(file.key.data(), name);
  const std::uint8_t* d = file.data.data();
  if (!is_desktop_entry(be32(file.key.data() + kKeyParentOffset), name)) return false;
  for (const DesktopFile& desktop : kDesktopFiles) {
    if (name_equal_nocase(name, desktop.name) == 0 && be32(d + filerec::kFileId) == desktop.id &&
        std::memcmp(d + filerec::kType, desktop.type, 4) == 0)
      return true;
  }
  return false;
}

}  // namespace ferry

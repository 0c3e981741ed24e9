// Command l: the index-th entry of the current directory, walking the catalog's leaves
// forward from the directory's thread record, or from the position delivered last.

#include "btree/node.h"
#include "btree/search.h"
#include "files/file_commands.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// Catalog key fields: the parent ID and the length-prefixed name.
constexpr std::size_t kCatalogKeyParent = 2;
constexpr std::size_t kCatalogKeyName = 6;

// Where the walk starts: a leaf and an index in it that may lie past its records.
struct WalkStart {
  std::uint32_t node = 0;
  std::int64_t index = 0;
};

bool cursor_usable(const VolumeState& vs, std::uint32_t dir_id, std::int32_t position) {
  const ListCursor& c = vs.list_cursor;
  return c.valid && c.generation == vs.generation && c.dir_id == dir_id && c.position < position;
}

// The start of the walk to `position`: from the cursor when it lies before the position,
// else from the thread record (dir_id, ""). Returns false when the thread is missing.
bool walk_start(VolumeState& vs, std::uint32_t dir_id, std::int32_t position, WalkStart& start) {
  if (cursor_usable(vs, dir_id, position)) {
    start.node = vs.list_cursor.node;
    start.index = static_cast<std::int64_t>(vs.list_cursor.index) + (position - vs.list_cursor.position);
    return true;
  }
  std::uint32_t node = 0;
  int index = -1;
  if (cat_search(vs, 1, dir_id, "", kRecDirThread, node, index) != 1) return false;
  start.node = node;
  start.index = static_cast<std::int64_t>(index) + position;
  return true;
}


// Follows forward links until the index falls inside a leaf; reads that leaf into buf.
// A chain longer than the tree has nodes is a loop: the walk stops there.
bool walk_to(VolumeState& vs, WalkStart& at, std::uint8_t* buf) {
  const auto limit = static_cast<std::uint32_t>(be32(vs.mdb.data() + mdb::kCatalogSize) / kNodeSize);
  for (std::uint32_t steps = 0; steps <= limit; ++steps) {
    if (bt_read_node(vs, kTreeCatalog, at.node, buf) != 0 || buf[node::kKind] != node::kKindLeaf ||
        buf[node::kHeight] != 1)
      return false;
    const std::int64_t count = be16(buf + node::kRecordCount);
    if (at.index < count) return true;
    at.index -= count;
    at.node = be32(buf + node::kForwardLink);
  }
  return false;
}

}  // namespace

std::int16_t list_entry(VolumeState& vs, std::int32_t index, std::int16_t* kind,
                        std::uint32_t* parent, char* name, std::int32_t* size1,
                        std::int32_t* size2) {
  if (index <= 0 || index > current_valence(vs)) return RESULT_OK;
  const std::uint32_t dir_id = current_dir_id(vs);

  WalkStart at;
  if (!walk_start(vs, dir_id, index, at)) return ERR_LIST;
  std::uint8_t buf[kNodeSize];
  if (!walk_to(vs, at, buf)) return ERR_LIST;

  RecordSpan rec;
  const int i = static_cast<int>(at.index);
  if (!bt_record_span(buf, i, rec) || !cat_key_sane(buf + rec.start, rec.data - rec.start) ||
      bt_data_size(rec) < 1)
    return ERR_LIST;
  const std::uint8_t* key = buf + rec.start;
  const std::uint32_t key_parent = be32(key + kCatalogKeyParent);
  const std::uint8_t* pname = key + kCatalogKeyName;
  // A record of another directory means the valence overstates the entries: the
  // listing ends here.
  if (key_parent != dir_id) return RESULT_OK;

  const std::uint8_t* data = buf + rec.data;
  const bool directory = data[0] == kRecDirectory;
  const std::size_t needed = directory ? dirrec::kValence + 2 : filerec::kRsrcLogical + 4;
  if (bt_data_size(rec) < needed) return ERR_LIST;

  if (kind) *kind = directory ? 1 : 0;
  if (parent) *parent = key_parent;
  if (name) pstr_to_cstr(pname, name, kMaxNameLength + 1);
  if (size1)
    *size1 = static_cast<std::int32_t>(directory ? be16(data + dirrec::kValence)
                                                 : be32(data + filerec::kDataLogical));
  if (size2) *size2 = directory ? 0 : static_cast<std::int32_t>(be32(data + filerec::kRsrcLogical));

  vs.list_cursor = ListCursor{true, dir_id, index, at.node, i, vs.generation};
  return RESULT_ITEM;
}

}  // namespace ferry

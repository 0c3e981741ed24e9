// The lookup of a name in one directory: the tree search for (directory, name), then the
// run of records from there on whose names compare equal in the catalog order.
#include "files/name_lookup.h"

#include <cstring>

#include "btree/mac_order.h"
#include "btree/node.h"
#include "btree/search.h"
#include "files/text_util.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

// Catalog key fields: the parent ID and the length-prefixed name.
constexpr std::size_t kCatalogKeyParent = 2;
constexpr std::size_t kCatalogKeyName = 6;

// A record of the run, judged as the listing judges it.
struct Candidate {
  bool sound = false;     // key and data in order, sizes present
  bool in_run = false;    // same directory, name equal in the catalog order
  NameMatch entry;
};

Candidate judge(const std::uint8_t* buf, int i, std::uint32_t dir, const std::string& wanted) {
  Candidate c;
  RecordSpan rec;
  if (!bt_record_span(buf, i, rec) || !cat_key_sane(buf + rec.start, rec.data - rec.start) ||
      bt_data_size(rec) < 1)
    return c;
  const std::uint8_t* key = buf + rec.start;
  if (be32(key + kCatalogKeyParent) != dir) return c;
  const std::uint8_t* name = key + kCatalogKeyName;
  std::size_t length = name[0];
  const void* nul = std::memchr(name + 1, 0, length);
  if (nul != nullptr) length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - (name + 1));
  if (mac_compare_names(name + 1, length, reinterpret_cast<const std::uint8_t*>(wanted.data()),
                        wanted.size()) != 0)
    return c;
  c.in_run = true;
  const std::uint8_t* data = buf + rec.data;
  // A thread record is keyed by its own ID: no entry of a directory.
  if (data[0] == kRecDirThread || data[0] == kRecFileThread) return c;
  c.entry.directory = data[0] == kRecDirectory;
  const std::size_t needed = c.entry.directory ? dirrec::kValence + 2 : filerec::kRsrcLogical + 4;
  if (bt_data_size(rec) < needed) return c;
  c.sound = true;
  c.entry.name.assign(reinterpret_cast<const char*>(name + 1), length);
  c.entry.size1 = c.entry.directory ? be16(data + dirrec::kValence) : be32(data + filerec::kDataLogical);
  c.entry.size2 = c.entry.directory ? 0 : be32(data + filerec::kRsrcLogical);
  return c;
}

}  // namespace

int catalog_find_name(VolumeState& vs, std::uint32_t dir, const std::string& wanted, NameRule rule,
                      NameMatch& match) {
  if (wanted.size() > kMaxNameLength || std::memchr(wanted.data(), 0, wanted.size()) != nullptr)
    return -1;
  // Only threads are keyed by an empty name.
  if (wanted.empty()) return 0;
  std::uint32_t node = 0;
  int index = -1;
  const int found = cat_search(vs, 1, dir, wanted.c_str(), kRecDirectory, node, index);
  if (found == -1) return -1;
  // The first record of the run: the equal one found, or the one after the insertion
  // point. The run ends at the first record that is not in it.
  if (found == 0) ++index;
  bool have = false;
  const std::uint32_t limit = bt_node_count(vs, kTreeCatalog);
  std::uint8_t buf[kNodeSize];
  for (std::uint32_t steps = 0; steps <= limit && node != 0; ++steps) {
    if (bt_read_node(vs, kTreeCatalog, node, buf) != 0 || buf[node::kKind] != node::kKindLeaf)
      return have ? 1 : -1;
    const int count = be16(buf + node::kRecordCount);
    for (; index < count; ++index) {
      const Candidate c = judge(buf, index, dir, wanted);
      if (!c.in_run) return have ? 1 : 0;
      if (!c.sound) continue;
      if (rule == NameRule::ascii) {
        if (!equal_nocase(c.entry.name, wanted)) continue;
        match = c.entry;
        return 1;
      }
      if (c.entry.name == wanted) {
        match = c.entry;
        return 1;
      }
      if (!have) {
        match = c.entry;
        have = true;
      }
    }
    node = be32(buf + node::kForwardLink);
    index = 0;
  }
  return have ? 1 : 0;
}

}  // namespace ferry

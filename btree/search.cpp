// The key orders of both trees, the one root-to-leaf search that serves them through a
// per-tree key comparison, and the node map update. Every node on the way is checked
// before a byte of it is used.
#include "btree/search.h"

#include <array>
#include <cstring>

#include "btree/mac_order.h"
#include "btree/node.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

constexpr std::size_t kHeaderFieldsEnd = header::kFreeNodes + 4;  // header record bytes used
constexpr int kHeaderMapRecord = 2;
constexpr int kMapNodeRecord = 0;
constexpr std::size_t kChildSize = 4;

// Result of comparing a search key with the key of a record; kMalformed: the record's key
// cannot be read.
constexpr int kMalformed = 2;

int sign(std::uint32_t a, std::uint32_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

// The search key of the catalog: parent ID and a NUL-terminated name.
struct CatalogKey {
  std::uint32_t parent;
  const std::uint8_t* name;
  std::size_t length;
};

int compare_catalog(const CatalogKey& k, const std::uint8_t* node, const RecordSpan& s) {
  const std::uint8_t* key = node + s.start;
  if (!cat_key_sane(key, static_cast<std::size_t>(s.end - s.start))) return kMalformed;
  const int by_parent = sign(k.parent, be32(key + 2));
  if (by_parent != 0) return by_parent;
  return mac_compare_names(k.name, k.length, key + 7, key[6]);
}

struct ExtentsKey {
  std::uint8_t fork;
  std::uint32_t file_id;
  std::uint32_t start_block;
};

int compare_extents(const ExtentsKey& k, const std::uint8_t* node, const RecordSpan& s) {
  const std::uint8_t* key = node + s.start;
  if (!ext_key_sane(key, static_cast<std::size_t>(s.end - s.start))) return kMalformed;
  if (int c = sign(k.file_id, be32(key + 2)); c != 0) return c;
  if (int c = sign(k.fork, key[1]); c != 0) return c;
  return sign(k.start_block, be16(key + 6));
}

// Where a search ended in one node.
struct NodeScan {
  int index = -1;        // the equal record, or the last smaller one
  bool found = false;
  RecordSpan hit{};      // the equal record when found
};

// Scans the records of a checked node in order against the search key.
// Returns 0, or -1 when a record is malformed.
template <typename Compare>
int scan_node(const std::uint8_t* node, Compare&& compare, NodeScan& out) {
  const int n = bt_count(node);
  int i = 0;
  for (; i < n; ++i) {
    RecordSpan s;
    if (!bt_record_span(node, i, s)) return -1;
    const int c = compare(node, s);
    if (c == kMalformed) return -1;
    if (c < 0) break;  // the record's key is greater
    if (c == 0) {
      out.found = true;
      out.hit = s;
      ++i;
      break;
    }
  }
  out.index = i - 1;
  return 0;
}

// The same for a node whose records all have well-formed keys in strictly ascending
// order: a binary search, which lands where the scan in order would.
template <typename Compare>
int search_ordered_node(const std::uint8_t* node, Compare&& compare, NodeScan& out) {
  const int n = bt_count(node);
  // Every record below `low` is at most the key, every record from `high` on greater.
  int low = 0, high = n;
  const auto at_most = [&](int i, bool& result) {
    RecordSpan s;
    if (!bt_record_span(node, i, s)) return false;
    const int c = compare(node, s);
    if (c == kMalformed) return false;
    if (c == 0) {
      out.found = true;
      out.hit = s;
    }
    result = c >= 0;
    return true;
  };
  while (low < high) {
    const int mid = low + (high - low) / 2;
    bool le = false;
    if (!at_most(mid, le)) return -1;
    if (le) low = mid + 1;
    else high = mid;
  }
  out.index = low - 1;
  return 0;
}

// The child named by index record i of a checked index node, inside the tree file.
// Returns 0 or -1.
int child_of(const std::uint8_t* node, int i, std::uint32_t node_count, std::uint32_t& child) {
  RecordSpan s;
  if (!bt_record_span(node, i, s) || bt_data_size(s) < kChildSize) return -1;
  child = be32(node + s.data);
  return child == 0 || child >= node_count ? -1 : 0;
}

// The marks the search leaves on a cached node (CacheEntry::marks): its offset table
// passed bt_node_sane; its records' keys are all well formed and strictly ascending, or
// are not; it was searched once since its bytes changed. Only a node searched again is
// checked for its order: one that changes between two searches (a leaf that takes or
// loses a record at each step of a batch) would pay for the check and gain nothing.
constexpr std::uint8_t kMarkSane = 1;
constexpr std::uint8_t kMarkOrdered = 2;
constexpr std::uint8_t kMarkUnordered = 4;
constexpr std::uint8_t kMarkSearched = 8;
// A node of fewer records is always scanned in order: halving gains nothing there.
constexpr int kFewRecords = 8;

// The checked node n of a tree, lent by the cache (valid until the next cache call);
// null as bt_read_node fails. A node whose cached bytes passed the check since they
// last changed is not checked again.
CacheEntry* peek_node(VolumeState& vs, int code, std::uint32_t n) {
  if (code != kTreeExtents && code != kTreeCatalog) return nullptr;
  if (n >= bt_node_count(vs, code)) return nullptr;
  CacheEntry* e = cache_lend(vs, code, n);
  if (e == nullptr) return nullptr;
  if ((e->marks & kMarkSane) == 0) {
    if (!bt_node_sane(e->data.data())) return nullptr;
    e->marks |= kMarkSane;
  }
  return e;
}

// Whether every record of a checked node of tree `code` has a well-formed key and each
// key is greater than the one before.
bool keys_ascending(const std::uint8_t* node, int code) {
  const int n = bt_count(node);
  const std::uint8_t* previous = nullptr;
  for (int i = 0; i < n; ++i) {
    RecordSpan s;
    if (!bt_record_span(node, i, s)) return false;
    const std::uint8_t* key = node + s.start;
    const auto room = static_cast<std::size_t>(s.end - s.start);
    const bool sane = code == kTreeCatalog ? cat_key_sane(key, room) : ext_key_sane(key, room);
    if (!sane) return false;
    if (previous != nullptr &&
        (code == kTreeCatalog ? cat_compare_keys(previous, key) : ext_compare_keys(previous, key)) >= 0)
      return false;
    previous = key;
  }
  return true;
}

// Whether the node's keys are known well formed and ascending, finding out at most once
// per change of its cached bytes, at its second search.
bool ordered(CacheEntry& e, int code) {
  if (bt_count(e.data.data()) < kFewRecords) return false;
  if ((e.marks & kMarkSearched) == 0) {
    e.marks |= kMarkSearched;
    return false;
  }
  if ((e.marks & (kMarkOrdered | kMarkUnordered)) == 0)
    e.marks |= keys_ascending(e.data.data(), code) ? kMarkOrdered : kMarkUnordered;
  return (e.marks & kMarkOrdered) != 0;
}

// Decodes the header node `head` (checked) into `header`; false as bt_read_header fails.
bool decode_header(const std::uint8_t* head, TreeHeader& header) {
  if (head == nullptr || head[node::kKind] != node::kKindHeader) return false;
  std::uint16_t start = 0, end = 0;
  if (!bt_record_bounds(head, 0, start, end) || end < kHeaderFieldsEnd) return false;
  header.depth = be16(head + header::kDepth);
  header.root = be32(head + header::kRoot);
  header.leaf_records = be32(head + header::kLeafRecords);
  header.first_leaf = be32(head + header::kFirstLeaf);
  header.last_leaf = be32(head + header::kLastLeaf);
  header.total_nodes = be32(head + header::kTotalNodes);
  header.free_nodes = be32(head + header::kFreeNodes);
  return true;
}

// The root-to-leaf search of both trees. At level 1 of the catalog a found record of
// another type than `type` gives -2. The nodes on the way are read where the cache holds
// them, not copied: each is done with before the next is asked for.
template <typename Compare>
int tree_search(VolumeState& vs, int code, int level, Compare&& compare, std::uint8_t type,
                std::uint32_t& node_out, int& index_out) {
  if (level < 1) return -1;
  TreeHeader hdr;
  const CacheEntry* head = peek_node(vs, code, 0);
  if (head == nullptr || !decode_header(head->data.data(), hdr)) return -1;
  if (code == kTreeExtents && hdr.depth == 0) {
    node_out = 0;
    index_out = -1;
    return 0;
  }
  if (hdr.depth < level) return -1;
  const std::uint32_t count = bt_node_count(vs, code);
  std::uint32_t node = hdr.root;
  if (node == 0 || node >= count) return -1;
  // The height byte must fall by one at every step, so the walk ends after depth nodes.
  for (int h = hdr.depth; h > 0; --h) {
    CacheEntry* entry = peek_node(vs, code, node);
    if (entry == nullptr) return -1;
    const std::uint8_t* buf = entry->data.data();
    const std::uint8_t want_kind = h == 1 ? node::kKindLeaf : node::kKindIndex;
    if (buf[node::kKind] != want_kind || buf[node::kHeight] != h || bt_count(buf) == 0)
      return -1;
    NodeScan scan;
    // A node in good order is searched by halves, any other in order: the scan stops at
    // the first greater key, as it always has, or fails on a malformed one.
    const int scanned = ordered(*entry, code) ? search_ordered_node(buf, compare, scan)
                                              : scan_node(buf, compare, scan);
    if (scanned != 0) return -1;
    if (h == level) {
      int result = scan.found ? 1 : 0;
      if (scan.found && code == kTreeCatalog && h == 1) {
        if (scan.hit.data >= scan.hit.end) return -1;  // a leaf record without data
        if (buf[scan.hit.data] != type) result = -2;
      }
      node_out = node;
      index_out = scan.index;
      return result;
    }
    const int via = scan.index < 0 ? 0 : scan.index;
    if (child_of(buf, via, count, node) != 0) return -1;
  }
  return -1;
}

// Keeps the answer of a catalog search, as the catalog now stands, in the oldest memo.
void remember_search(VolumeState& vs, int level, std::uint32_t parent, const char* name,
                     std::size_t length, std::uint8_t type, int result, std::uint32_t node, int index) {
  SearchMemo& m = vs.search_memo[vs.search_memo_next];
  vs.search_memo_next = (vs.search_memo_next + 1) % vs.search_memo.size();
  m.valid = true;
  m.changes = vs.catalog_changes;
  m.parent = parent;
  m.level = level;
  m.type = type;
  m.length = static_cast<std::uint8_t>(length);
  std::memcpy(m.name.data(), name, length);
  m.result = result;
  m.node = node;
  m.index = index;
}

}  // namespace

int cat_compare_name(const char* search, const std::uint8_t* record_name) {
  std::size_t b = record_name[0];
  if (b > kMaxNameLength) b = kMaxNameLength;
  return mac_compare_names(reinterpret_cast<const std::uint8_t*>(search), std::strlen(search),
                           record_name + 1, b);
}

int cat_compare_keys(const std::uint8_t* a, const std::uint8_t* b) {
  if (int c = sign(be32(a + 2), be32(b + 2)); c != 0) return c;
  return mac_compare_names(a + 7, a[6], b + 7, b[6]);
}

int ext_compare_keys(const std::uint8_t* a, const std::uint8_t* b) {
  if (int c = sign(be32(a + 2), be32(b + 2)); c != 0) return c;
  if (int c = sign(a[1], b[1]); c != 0) return c;
  return sign(be16(a + 6), be16(b + 6));
}

int cat_search(VolumeState& vs, int level, std::uint32_t parent, const char* name,
               std::uint8_t type, std::uint32_t& node, int& index) {
  if (name == nullptr) return -1;
  const std::size_t length = std::strlen(name);
  if (length > kMaxNameLength) return -1;
  // The same search since the last change of the catalog has the same answer. The place
  // it ends at does not depend on the type asked for, nor does a miss; a record found of
  // the type searched for then is of another type than any other asked for now (-2).
  // Only a search that found another type than it asked for tells nothing of the type.
  for (const SearchMemo& m : vs.search_memo)
    if (m.valid && m.changes == vs.catalog_changes && m.parent == parent && m.level == level &&
        m.length == length && std::memcmp(m.name.data(), name, length) == 0) {
      int result = m.result;
      if (level == 1 && m.type != type) {
        if (result == -2) continue;
        if (result == 1) result = -2;
      }
      node = m.node;
      index = m.index;
      return result;
    }
  const CatalogKey key{parent, reinterpret_cast<const std::uint8_t*>(name), length};
  auto compare = [&key](const std::uint8_t* n, const RecordSpan& s) { return compare_catalog(key, n, s); };
  std::uint32_t found_node = node;
  int found_index = index;
  const int r = tree_search(vs, kTreeCatalog, level, compare, type, found_node, found_index);
  if (r == -1) return r;  // node and index stay unchanged; a failure is not kept
  node = found_node;
  index = found_index;
  remember_search(vs, level, parent, name, length, type, r, node, index);
  return r;
}

void cat_search_found_at(VolumeState& vs, std::uint32_t parent, const char* name, std::uint8_t type,
                         std::uint32_t node, int index) {
  if (name == nullptr) return;
  const std::size_t length = std::strlen(name);
  if (length > kMaxNameLength) return;
  remember_search(vs, 1, parent, name, length, type, 1, node, index);
}

int ext_search(VolumeState& vs, int level, std::uint8_t fork, std::uint32_t file_id,
               std::uint32_t start_block, std::uint32_t& node, int& index) {
  const ExtentsKey key{fork, file_id, start_block};
  auto compare = [&key](const std::uint8_t* n, const RecordSpan& s) { return compare_extents(key, n, s); };
  return tree_search(vs, kTreeExtents, level, compare, 0, node, index);
}

void cat_search_answers_hold(VolumeState& vs, std::uint64_t before) {
  for (SearchMemo& m : vs.search_memo)
    if (m.valid && m.changes == before) m.changes = vs.catalog_changes;
}

std::uint32_t bt_node_count(const VolumeState& vs, int code) {
  if (code == kTreeExtents) return static_cast<std::uint32_t>(be32(vs.mdb.data() + mdb::kExtentsSize) / kNodeSize);
  if (code == kTreeCatalog) return static_cast<std::uint32_t>(be32(vs.mdb.data() + mdb::kCatalogSize) / kNodeSize);
  return 0;
}

int bt_read_node(VolumeState& vs, int code, std::uint32_t n, std::uint8_t* buf) {
  if (code != kTreeExtents && code != kTreeCatalog) return -1;
  if (n >= bt_node_count(vs, code)) return -1;
  CacheEntry* e = cache_lend(vs, code, n);
  if (e == nullptr) return -1;
  std::memcpy(buf, e->data.data(), kNodeSize);
  if ((e->marks & kMarkSane) == 0) {
    if (!bt_node_sane(buf)) return -1;
    e->marks |= kMarkSane;
  }
  return 0;
}

int bt_read_header(VolumeState& vs, int code, std::uint8_t* buf, TreeHeader& header) {
  if (bt_read_node(vs, code, 0, buf) != 0) return -1;
  return decode_header(buf, header) ? 0 : -1;
}

int bt_map_set(VolumeState& vs, int code, std::uint32_t n, bool in_use) {
  const std::uint32_t count = bt_node_count(vs, code);
  if (n >= count) return -1;
  std::array<std::uint8_t, kNodeSize> head{};
  TreeHeader hdr;
  if (bt_read_header(vs, code, head.data(), hdr) != 0) return -1;
  if (in_use && hdr.free_nodes == 0) return -1;

  // Find the map holding bit n: the header's map, then the map nodes chained from it.
  std::array<std::uint8_t, kNodeSize> map_node{};
  std::uint8_t* holder = head.data();
  std::uint32_t holder_number = 0;
  std::uint16_t start = 0, end = 0;
  if (!bt_record_bounds(holder, kHeaderMapRecord, start, end)) return -1;
  std::uint32_t r = n;
  for (std::uint32_t steps = 0; r >= 8u * (end - start); ++steps) {
    r -= 8u * (end - start);
    const std::uint32_t link = be32(holder + node::kForwardLink);
    if (link == 0 || link == holder_number || steps >= count) return -1;
    if (bt_read_node(vs, code, link, map_node.data()) != 0) return -1;
    holder = map_node.data();
    holder_number = link;
    if (holder[node::kKind] != node::kKindMap || bt_count(holder) != 1) return -1;
    if (!bt_record_bounds(holder, kMapNodeRecord, start, end)) return -1;
  }

  std::uint8_t& byte = holder[start + r / 8];
  const auto bit = static_cast<std::uint8_t>(0x80u >> (n % 8));
  byte = static_cast<std::uint8_t>(in_use ? (byte | bit) : (byte & ~bit));
  const std::uint32_t free_nodes = in_use ? hdr.free_nodes - 1 : hdr.free_nodes + 1;
  put_be32(head.data() + header::kFreeNodes, free_nodes);
  std::uint32_t& used_below = vs.nodes_used_below[static_cast<std::size_t>(code)];
  if (!in_use && n < used_below) used_below = n;
  if (holder_number != 0 && cache_write(vs, code, holder_number, holder) != 0) return -1;
  return cache_write(vs, code, 0, head.data());
}

}  // namespace ferry

// The tree part of the volume checker: the header record, the chain of node maps, a walk
// of the tree level by level from the root, and the map against the nodes the walk met.
#include <array>

#include "btree/check_parts.h"
#include "btree/node.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using Bytes = std::vector<std::uint8_t>;
using NodeBytes = std::array<std::uint8_t, kNodeSize>;

constexpr int kHeaderMapRecord = 2;
constexpr std::size_t kChildSize = 4;

struct TreeContext {
  VolumeState& vs;
  int code;
  const char* name;
  std::uint32_t total;          // nodes of the tree file
  CheckReport& report;
  std::vector<bool> in_map;     // the node map's bits
  std::vector<bool> reached;    // header, map nodes and the tree's nodes as met
};

// A node of the level being walked, with what its parent says of it.
struct Pending {
  std::uint32_t node = 0;
  Bytes parent_key;     // the index key naming it; empty for the root
  bool leftmost = true;  // the first node of its level
  std::uint32_t parent = 0;
  int parent_index = 0;
};

// The neighbour on the left of the node being checked, for the link and order checks.
struct LeftNeighbour {
  bool known = false;   // false at the start of a level or after an unreadable node
  std::uint32_t node = 0;
  std::uint32_t forward = 0;
  Bytes last_key;
};

bool key_sane(int code, const std::uint8_t* key, std::size_t room) {
  return code == kTreeCatalog ? cat_key_sane(key, room) : ext_key_sane(key, room);
}

int compare_keys(int code, const Bytes& a, const Bytes& b) {
  return code == kTreeCatalog ? cat_compare_keys(a.data(), b.data()) : ext_compare_keys(a.data(), b.data());
}

// Data bytes a leaf record needs: by record type in the catalog; 0 for an unknown type.
std::size_t leaf_data_needed(int code, std::uint8_t type) {
  return code == kTreeExtents ? kExtentRecordSize : catalog_record_size(type);
}

void check_header(TreeContext& t, const NodeBytes& head, const TreeHeader& h) {
  if (h.total_nodes != t.total)
    t.report.add("%s header: total nodes %u, the file holds %u", t.name, h.total_nodes, t.total);
  const std::uint16_t node_size = be16(head.data() + header::kNodeSize);
  if (node_size != kNodeSize) t.report.add("%s header: node size %u", t.name, node_size);
  if (h.depth == 0 && (h.root != 0 || h.first_leaf != 0 || h.last_leaf != 0 || h.leaf_records != 0))
    t.report.add("%s header: empty tree with root %u, leaves %u-%u, %u leaf records", t.name, h.root,
                 h.first_leaf, h.last_leaf, h.leaf_records);
  if (h.depth > 0 && (h.root == 0 || h.root >= t.total))
    t.report.add("%s header: root %u outside the tree", t.name, h.root);
}

// Reads the header's map and the map nodes chained from it into t.in_map.
void read_maps(TreeContext& t, const NodeBytes& head) {
  NodeBytes buf = head;
  std::uint32_t holder = 0;
  std::uint16_t start = 0, end = 0;
  if (!bt_record_bounds(buf.data(), kHeaderMapRecord, start, end)) {
    t.report.add("%s header: no node map", t.name);
    return;
  }
  std::uint64_t base = 0;
  for (;;) {
    const std::uint32_t bits = 8u * (end - start);
    for (std::uint32_t i = 0; i < bits && base + i < t.total; ++i)
      t.in_map[base + i] = (buf[start + i / 8] & (0x80u >> (i % 8))) != 0;
    base += bits;
    const std::uint32_t link = be32(buf.data() + node::kForwardLink);
    if (link == 0) break;
    if (link >= t.total || t.reached[link]) {
      t.report.add("%s node %u: map link to node %u", t.name, holder, link);
      break;
    }
    if (bt_read_node(t.vs, t.code, link, buf.data()) != 0) {
      t.report.add("%s node %u: map node unreadable or malformed", t.name, link);
      break;
    }
    t.reached[link] = true;
    if (buf[node::kKind] != node::kKindMap || bt_count(buf.data()) != 1 ||
        !bt_record_bounds(buf.data(), 0, start, end)) {
      t.report.add("%s node %u: map chain leads to a node of kind %u with %u records", t.name, link,
                   buf[node::kKind], bt_count(buf.data()));
      break;
    }
    holder = link;
  }
  if (base < t.total)
    t.report.add("%s map: covers %llu of %u nodes", t.name, static_cast<unsigned long long>(base), t.total);
}

// The records of a readable node of the right kind: each record well formed, keys rising.
// Leaf records go to the scan, index records' children to `children`. Returns false when a
// record is malformed (the node's later records are then not looked at).
bool check_records(TreeContext& t, const NodeBytes& buf, std::uint32_t n, bool is_leaf,
                   const Pending& self, std::vector<Pending>& children, TreeScan& scan, Bytes& first,
                   Bytes& last) {
  const int count = bt_count(buf.data());
  Bytes previous;
  for (int i = 0; i < count; ++i) {
    RecordSpan s;
    if (!bt_record_span(buf.data(), i, s) || !key_sane(t.code, buf.data() + s.start, s.end - s.start)) {
      t.report.add("%s node %u: record %d malformed", t.name, n, i);
      return false;
    }
    Bytes key(buf.begin() + s.start, buf.begin() + s.start + 1 + s.key_length);
    if (!previous.empty()) {
      const int c = compare_keys(t.code, previous, key);
      if (c == 0) t.report.add("%s node %u: duplicate key at %d", t.name, n, i);
      if (c > 0) t.report.add("%s node %u: records out of order at %d", t.name, n, i);
    }
    const std::size_t data_size = bt_data_size(s);
    if (is_leaf) {
      const std::uint8_t type = data_size > 0 ? buf[s.data] : 0;
      const std::size_t needed = leaf_data_needed(t.code, type);
      if (needed == 0) t.report.add("%s node %u: record %d of unknown type %u", t.name, n, i, type);
      else if (data_size < needed)
        t.report.add("%s node %u: record %d holds %zu data bytes of %zu", t.name, n, i, data_size, needed);
      ++scan.leaf_nodes.back().records;
      if (scan.keep_records) {
        LeafRecord r;
        r.bytes.reserve(key.size() + data_size);
        r.bytes.assign(key.begin(), key.end());
        r.bytes.insert(r.bytes.end(), buf.begin() + s.data, buf.begin() + s.end);
        r.key_size = static_cast<std::uint16_t>(key.size());
        r.node = n;
        r.index = i;
        scan.leaves.push_back(std::move(r));
      }
    } else if (data_size < kChildSize) {
      t.report.add("%s node %u: index record %d without a child", t.name, n, i);
    } else {
      const std::uint32_t child = be32(buf.data() + s.data);
      if (child == 0 || child >= t.total) t.report.add("%s node %u: record %d points to node %u", t.name, n, i, child);
      else children.push_back(Pending{child, key, self.leftmost && i == 0, n, i});
    }
    if (i == 0) first = key;
    previous = std::move(key);
  }
  last = previous;
  return true;
}

// The node's first key against its parent's index key and its left neighbour's last key.
void check_key_links(TreeContext& t, std::uint32_t n, const Pending& p, const LeftNeighbour& left,
                     const Bytes& first) {
  if (!p.parent_key.empty()) {
    const int c = compare_keys(t.code, p.parent_key, first);
    // A catalog key put in front of the leftmost node of a level may leave its parent's
    // key above it: searches still arrive there, as keys below the first index key go left.
    const bool allowed = c > 0 && t.code == kTreeCatalog && p.leftmost;
    if (c != 0 && !allowed)
      t.report.add("%s node %u: index record %d differs from the first key of node %u", t.name, p.parent,
                   p.parent_index, n);
  }
  if (left.known && !left.last_key.empty() && compare_keys(t.code, left.last_key, first) >= 0)
    t.report.add("%s node %u: first key not above the last key of node %u", t.name, n, left.node);
}

// Checks one node of height h met on the walk. Returns false when it could not be read.
bool check_node(TreeContext& t, const Pending& p, int h, LeftNeighbour& left, std::vector<Pending>& children,
                TreeScan& scan, std::uint32_t& leaf_records) {
  const std::uint32_t n = p.node;
  NodeBytes buf{};
  if (bt_read_node(t.vs, t.code, n, buf.data()) != 0) {
    t.report.add("%s node %u: unreadable or bad record offsets", t.name, n);
    return false;
  }
  const bool is_leaf = h == 1;
  const std::uint8_t want = is_leaf ? node::kKindLeaf : node::kKindIndex;
  if (buf[node::kKind] != want) {
    t.report.add("%s node %u: kind 0x%02X, expected 0x%02X", t.name, n, buf[node::kKind], want);
    return false;
  }
  if (buf[node::kHeight] != h) t.report.add("%s node %u: height %u, expected %d", t.name, n, buf[node::kHeight], h);
  const std::uint32_t backward = be32(buf.data() + node::kBackwardLink);
  const std::uint32_t expected_back = left.known ? left.node : 0;
  if ((left.known || p.leftmost) && backward != expected_back)
    t.report.add("%s node %u: backward link %u, expected %u", t.name, n, backward, expected_back);
  if (left.known && left.forward != n)
    t.report.add("%s node %u: forward link %u, expected %u", t.name, left.node, left.forward, n);
  if (bt_count(buf.data()) == 0) t.report.add("%s node %u: no records", t.name, n);
  if (is_leaf) leaf_records += bt_count(buf.data());

  Bytes first, last;
  if (is_leaf) scan.leaf_nodes.push_back(LeafNode{n, 0});
  const bool records_ok = check_records(t, buf, n, is_leaf, p, children, scan, first, last);
  if (!first.empty()) check_key_links(t, n, p, left, first);
  left = LeftNeighbour{true, n, be32(buf.data() + node::kForwardLink), records_ok ? last : Bytes{}};
  return true;
}

// Walks the tree level by level from the root, left to right.
void walk(TreeContext& t, const TreeHeader& h, TreeScan& scan) {
  Pending root;
  root.node = h.root;
  std::vector<Pending> level{root};
  std::uint32_t leaf_records = 0;
  for (int height = h.depth; height >= 1 && !level.empty(); --height) {
    std::vector<Pending> next;
    LeftNeighbour left;
    for (const Pending& p : level) {
      if (t.reached[p.node]) {
        t.report.add("%s node %u: reached twice", t.name, p.node);
        left = LeftNeighbour{};
        continue;
      }
      t.reached[p.node] = true;
      if (!check_node(t, p, height, left, next, scan, leaf_records)) left = LeftNeighbour{};
    }
    if (left.known && left.forward != 0)
      t.report.add("%s node %u: forward link %u at the end of its level", t.name, left.node, left.forward);
    if (height == 1) {
      if (h.first_leaf != level.front().node)
        t.report.add("%s header: first leaf %u, the tree's is %u", t.name, h.first_leaf, level.front().node);
      if (h.last_leaf != level.back().node)
        t.report.add("%s header: last leaf %u, the tree's is %u", t.name, h.last_leaf, level.back().node);
    } else if (next.empty()) {
      t.report.add("%s tree: no nodes at height %d", t.name, height - 1);
    }
    level = std::move(next);
  }
  if (leaf_records != h.leaf_records)
    t.report.add("%s header: %u leaf records, the leaves hold %u", t.name, h.leaf_records, leaf_records);
}

// The map against the nodes met, and the header's free count against the map.
void compare_map(TreeContext& t, const TreeHeader& h) {
  std::uint32_t free_nodes = 0;
  for (std::uint32_t n = 0; n < t.total; ++n) {
    if (!t.in_map[n]) ++free_nodes;
    if (t.reached[n] && !t.in_map[n]) t.report.add("%s node %u: in use but free in the map", t.name, n);
  }
  // Nodes marked but not met, as runs.
  for (std::uint32_t n = 1; n < t.total; ++n) {
    if (!t.in_map[n] || t.reached[n]) continue;
    std::uint32_t end = n;
    while (end + 1 < t.total && t.in_map[end + 1] && !t.reached[end + 1]) ++end;
    if (end == n) t.report.add("%s node %u: marked in the map but not in the tree", t.name, n);
    else t.report.add("%s nodes %u-%u: marked in the map but not in the tree", t.name, n, end);
    n = end;
  }
  if (h.free_nodes != free_nodes)
    t.report.add("%s header: %u free nodes, the map has %u", t.name, h.free_nodes, free_nodes);
}

}  // namespace

void visit_leaf_records(VolumeState& vs, int code, const TreeScan& scan,
                        const std::function<void(const LeafView&)>& visit) {
  NodeBytes buf{};
  for (const LeafNode& leaf : scan.leaf_nodes) {
    if (leaf.records == 0 || bt_read_node(vs, code, leaf.node, buf.data()) != 0) continue;
    for (int i = 0; i < leaf.records; ++i) {
      RecordSpan s;
      if (!bt_record_span(buf.data(), i, s)) break;
      const std::size_t key_size = std::size_t{1} + s.key_length;
      visit(LeafView{{buf.data() + s.start, key_size}, {buf.data() + s.data, bt_data_size(s)}});
    }
  }
}

void check_tree(VolumeState& vs, int code, CheckReport& report, TreeScan& scan) {
  TreeContext t{vs, code, tree_name(code), bt_node_count(vs, code), report, {}, {}};
  NodeBytes head{};
  if (t.total == 0) {
    report.add("%s tree: the file holds no nodes", t.name);
    return;
  }
  if (bt_read_header(vs, code, head.data(), scan.header) != 0) {
    report.add("%s header: unreadable or malformed", t.name);
    return;
  }
  scan.readable = true;
  t.in_map.assign(t.total, false);
  t.reached.assign(t.total, false);
  t.reached[0] = true;
  check_header(t, head, scan.header);
  read_maps(t, head);
  if (scan.header.depth > 0 && scan.header.root != 0 && scan.header.root < t.total) walk(t, scan.header, scan);
  compare_map(t, scan.header);
}

}  // namespace ferry

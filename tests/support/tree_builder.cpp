// Hand-built trees and node read-back for the tests of the changing tree operations.
#include "support/tree_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "btree/node.h"
#include "btree/search.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry::test {
namespace {

// Any type other than a directory or a file gets the thread record size, so both kinds of thread
// and unknown type bytes end up there.
std::size_t type_size(std::uint8_t type) {
  switch (type) {
    case kRecDirectory: return kDirRecordSize;
    case kRecFile: return kFileRecordSize;
    default: return kThreadRecordSize;
  }
}

// Bits count from the high end of each byte, as HFS node maps do: node 10 is byte 1, mask 0x80 >>
// 2 = 0x20.
void set_bit(std::uint8_t* map, std::uint32_t i, bool on) {
  const auto bit = static_cast<std::uint8_t>(0x80u >> (i % 8));
  map[i / 8] = static_cast<std::uint8_t>(on ? (map[i / 8] | bit) : (map[i / 8] & ~bit));
}

// Lays out a node in `buf` (zeroed first): descriptor, the records packed from byte 14,
// their offsets and the free-space offset. False when the records do not fit.
bool pack_node(std::uint8_t* buf, std::uint8_t kind, std::uint8_t height,
               const std::vector<Bytes>& records, std::uint32_t forward, std::uint32_t backward) {
  // Clearing first leaves the record count at 0 until the end, so a node that overflows halfway
  // reads as empty.
  std::fill_n(buf, kNodeSize, std::uint8_t{0});
  put_be32(buf + node::kForwardLink, forward);
  put_be32(buf + node::kBackwardLink, backward);
  buf[node::kKind] = kind;
  buf[node::kHeight] = height;
  std::size_t at = node::kDescriptorSize;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // After record i the offset table needs i + 2 entries of two bytes: one for each record so far
    // and one for the free space. A single record can therefore take at most 512 - 14 - 4 = 494
    // bytes.
    if (at + records[i].size() + 2 * (i + 2) > kNodeSize) return false;
    // The offset table grows downwards from the node's end: record 0 has its offset at byte 510,
    // record 1 at 508.
    put_be16(buf + 510 - 2 * i, static_cast<std::uint16_t>(at));
    std::memcpy(buf + at, records[i].data(), records[i].size());
    at += records[i].size();
  }
  // The free-space offset doubles as the end of the last record, which is how read_node finds that
  // record's length. With no records it is 14, stored at byte 510.
  put_be16(buf + 510 - 2 * records.size(), static_cast<std::uint16_t>(at));
  put_be16(buf + node::kRecordCount, static_cast<std::uint16_t>(records.size()));
  return true;
}

}  // namespace

// The length byte leaves itself out: one zero byte, four of parent ID, one of name length, then
// the name. "abc" gives 10 bytes with k[0] = 9. The result is not padded; cat_leaf does that.
Bytes cat_key(std::uint32_t parent, const std::string& name) {
  Bytes k(7 + name.size(), 0);
  k[0] = static_cast<std::uint8_t>(6 + name.size());
  put_be32(k.data() + 2, parent);
  k[6] = static_cast<std::uint8_t>(name.size());
  std::memcpy(k.data() + 7, name.data(), name.size());
  return k;
}

Bytes cat_data(std::uint8_t type) {
  Bytes d(type_size(type), 0);
  d[0] = type;
  return d;
}

// A data_size of 0 means the usual size for the type; another value makes a record of that many
// data bytes, with only the type byte set.
Bytes cat_leaf(std::uint32_t parent, const std::string& name, std::uint8_t type,
               std::size_t data_size) {
  Bytes r = cat_key(parent, name);
  // The data must start at an even offset. A two-letter name makes a 9-byte key, so one zero byte
  // follows it, while the key length byte stays 8 and does not count the pad.
  if (r.size() % 2 != 0) r.push_back(0);
  Bytes d(data_size != 0 ? data_size : type_size(type), 0);
  d[0] = type;
  r.insert(r.end(), d.begin(), d.end());
  return r;
}

// Index keys have a fixed length whatever the name, with zeros after it; r[6] still holds the real
// name length. The child's node number sits at byte 38, so a name may have at most 31 bytes (7 +
// 31 = 38) before it runs into the child.
Bytes cat_index(std::uint32_t parent, const std::string& name, std::uint32_t child) {
  Bytes r(kCatalogIndexRecordSize, 0);
  r[0] = kCatalogIndexKeyLength;
  put_be32(r.data() + 2, parent);
  r[6] = static_cast<std::uint8_t>(name.size());
  std::memcpy(r.data() + 7, name.data(), name.size());
  put_be32(r.data() + 38, child);
  return r;
}

// Key length 7 covers the fork byte, four bytes of file ID and two of start block; the child's
// node number follows at byte 8 without a pad.
Bytes ext_index(std::uint8_t fork, std::uint32_t file, std::uint16_t start, std::uint32_t child) {
  Bytes r(kExtentsIndexRecordSize, 0);
  r[0] = 7;
  r[1] = fork;
  put_be32(r.data() + 2, file);
  put_be16(r.data() + 6, start);
  put_be32(r.data() + 8, child);
  return r;
}

// Takes up to three extents and ignores further ones; unused slots stay zero. The second pair, for
// example, goes to bytes 12 and 14.
Bytes ext_leaf(std::uint8_t fork, std::uint32_t file, std::uint16_t start,
               std::vector<std::pair<std::uint16_t, std::uint16_t>> extents) {
  Bytes r(kExtentsLeafRecordSize, 0);
  r[0] = 7;
  r[1] = fork;
  put_be32(r.data() + 2, file);
  put_be16(r.data() + 6, start);
  for (std::size_t i = 0; i < extents.size() && i < 3; ++i) {
    put_be16(r.data() + 8 + 4 * i, extents[i].first);
    put_be16(r.data() + 10 + 4 * i, extents[i].second);
  }
  return r;
}

// Needs a tree whose header node is already there, since only some of its fields are replaced. The
// layout must list neither node 0, which the final header write would overwrite, nor a number
// twice, which would make the free count too low. A false result can leave some of the nodes
// written.
bool write_tree(VolumeState& vs, int code, const TreeLayout& layout) {
  std::array<std::uint8_t, kNodeSize> buf{};
  for (const NodeLayout& n : layout.nodes) {
    if (!pack_node(buf.data(), n.kind, n.height, n.records, n.forward, n.backward)) return false;
    if (cache_write(vs, code, n.number, buf.data()) != 0) return false;
  }
  // The buffer still holds the last node packed, so the header is read in afresh before its fields
  // are changed.
  if (cache_read(vs, code, 0, buf.data()) != 0) return false;
  std::uint8_t* h = buf.data();
  put_be16(h + header::kDepth, layout.depth);
  put_be32(h + header::kRoot, layout.root);
  put_be32(h + header::kLeafRecords, layout.leaf_records);
  put_be32(h + header::kFirstLeaf, layout.first_leaf);
  put_be32(h + header::kLastLeaf, layout.last_leaf);
  // The header map only: the trees built here stay below its 2,048 nodes.
  const std::uint16_t map_at = bt_offset(h, 2);
  const std::uint16_t map_end = bt_offset(h, 3);
  const std::uint32_t total = bt_node_count(vs, code);
  std::memset(h + map_at, 0, map_end - map_at);
  set_bit(h + map_at, 0, true);
  for (const NodeLayout& n : layout.nodes) set_bit(h + map_at, n.number, true);
  put_be32(h + header::kTotalNodes, total);
  // The extra 1 is the header node: with 20 nodes in total and 3 in the layout, 16 are free.
  put_be32(h + header::kFreeNodes, total - 1 - static_cast<std::uint32_t>(layout.nodes.size()));
  return cache_write(vs, code, 0, h) == 0;
}

// Leaves `out` untouched on failure. The sanity check comes before any offset is used, because the
// record copies below trust the offset table.
bool read_node(VolumeState& vs, int code, std::uint32_t n, NodeView& out) {
  std::array<std::uint8_t, kNodeSize> buf{};
  if (cache_read(vs, code, n, buf.data()) != 0 || !bt_node_sane(buf.data())) return false;
  out = NodeView{};
  out.forward = be32(buf.data() + node::kForwardLink);
  out.backward = be32(buf.data() + node::kBackwardLink);
  out.kind = buf[node::kKind];
  out.height = buf[node::kHeight];
  // Each record runs to the next one's offset, so a pad byte after a key is part of the copy.
  for (int i = 0; i < bt_count(buf.data()); ++i)
    out.records.emplace_back(buf.data() + bt_offset(buf.data(), i), buf.data() + bt_offset(buf.data(), i + 1));
  return true;
}

bool read_header(VolumeState& vs, int code, HeaderView& out) {
  std::array<std::uint8_t, kNodeSize> buf{};
  if (cache_read(vs, code, 0, buf.data()) != 0) return false;
  const std::uint8_t* h = buf.data();
  out.depth = be16(h + header::kDepth);
  out.root = be32(h + header::kRoot);
  out.leaf_records = be32(h + header::kLeafRecords);
  out.first_leaf = be32(h + header::kFirstLeaf);
  out.last_leaf = be32(h + header::kLastLeaf);
  out.total = be32(h + header::kTotalNodes);
  out.free = be32(h + header::kFreeNodes);
  return true;
}

// Looks in the header's map record first, then along the chain of map nodes, whose map is record 0
// rather than 2. False also means that a read failed or the maps end before node n.
bool node_in_use(VolumeState& vs, int code, std::uint32_t n) {
  std::array<std::uint8_t, kNodeSize> buf{};
  if (cache_read(vs, code, 0, buf.data()) != 0) return false;
  std::uint32_t at = bt_offset(buf.data(), 2);
  std::uint32_t bits = 8u * (bt_offset(buf.data(), 3) - at);
  // Each hop subtracts the bits already passed: if the header maps 2,048 nodes, node 2050 becomes
  // bit 2 of the first map node. The limit of 100 hops ends a chain that loops.
  for (int hops = 0; n >= bits && hops < 100; ++hops) {
    n -= bits;
    const std::uint32_t next = be32(buf.data() + node::kForwardLink);
    if (next == 0 || cache_read(vs, code, next, buf.data()) != 0) return false;
    at = bt_offset(buf.data(), 0);
    bits = 8u * (bt_offset(buf.data(), 1) - at);
  }
  if (n >= bits) return false;
  return (buf[at + n / 8] & (0x80u >> (n % 8))) != 0;
}

// A tree of depth 0 succeeds with no records, whatever its first-leaf field says. On failure `out`
// may hold the records of the leaves read so far.
bool leaf_records(VolumeState& vs, int code, std::vector<Bytes>& out) {
  out.clear();
  HeaderView h;
  if (!read_header(vs, code, h)) return false;
  std::uint32_t n = h.depth == 0 ? 0 : h.first_leaf;
  for (std::uint32_t hops = 0; n != 0; ++hops) {
    NodeView v;
    // More hops than the tree has nodes means that the forward links loop.
    if (hops > bt_node_count(vs, code) || !read_node(vs, code, n, v) || v.kind != node::kKindLeaf)
      return false;
    out.insert(out.end(), v.records.begin(), v.records.end());
    n = v.forward;
  }
  return true;
}

// Gives "parent:name" for the catalog and "file/fork/start" otherwise, such as "16/0/3"; a record
// too short for its key gives "?".
std::string describe_key(int code, const Bytes& r) {
  if (code == kTreeCatalog) {
    if (r.size() < 7 || r.size() < 7u + r[6]) return "?";
    return std::to_string(be32(r.data() + 2)) + ":" + std::string(r.begin() + 7, r.begin() + 7 + r[6]);
  }
  if (r.size() < 8) return "?";
  return std::to_string(be32(r.data() + 2)) + "/" + std::to_string(r[1]) + "/" +
         std::to_string(be16(r.data() + 6));
}

// A directory record under (parent, name) for directory `id` holding `valence` entries.
Bytes cat_dir(std::uint32_t parent, const std::string& name, std::uint32_t id,
              std::uint16_t valence) {
  Bytes r = cat_leaf(parent, name, kRecDirectory);
  // The data is found from the record's end, since the key's length varies with the name and its
  // pad.
  std::uint8_t* data = r.data() + r.size() - kDirRecordSize;
  put_be16(data + dirrec::kValence, valence);
  put_be32(data + dirrec::kDirId, id);
  return r;
}

// The thread record of directory `id`, whose record is (parent, name).
Bytes cat_thread(std::uint32_t id, std::uint32_t parent, const std::string& name) {
  // A thread is keyed by the directory's own ID with an empty name, so the key is 7 bytes and a
  // pad; the parent and the name go into the data.
  Bytes r = cat_leaf(id, "", kRecDirThread);
  std::uint8_t* data = r.data() + r.size() - kThreadRecordSize;
  put_be32(data + threadrec::kParentId, parent);
  data[threadrec::kName] = static_cast<std::uint8_t>(name.size());
  std::memcpy(data + threadrec::kName + 1, name.data(), name.size());
  return r;
}

// A node of the given kind and height holding the records packed from byte 14.
Node make_node(std::uint8_t kind, std::uint8_t height, const std::vector<Bytes>& records,
               std::uint32_t forward, std::uint32_t backward) {
  Node n{};
  // A non-fatal check, as gtest's ASSERT macros cannot be used in a function that returns a value.
  // The test fails but still gets a node, one with a record count of 0.
  EXPECT_TRUE(pack_node(n.data(), kind, height, records, forward, backward))
      << "records overflow the node";
  return n;
}

Node leaf(const std::vector<Bytes>& records, std::uint32_t forward, std::uint32_t backward) {
  return make_node(node::kKindLeaf, 1, records, forward, backward);
}
Node index_node(std::uint8_t height, const std::vector<Bytes>& records, std::uint32_t forward,
                std::uint32_t backward) {
  return make_node(node::kKindIndex, height, records, forward, backward);
}

// Node n of a tree, through the cache.
Node read_node(VolumeState& vs, int code, std::uint32_t n) {
  Node buf{};
  EXPECT_EQ(cache_read(vs, code, n, buf.data()), 0) << "tree " << code << " node " << n;
  return buf;
}
void write_node(VolumeState& vs, int code, std::uint32_t n, const Node& buf) {
  // The assertion leaves only this function; a caller carries on after a failed write.
  ASSERT_EQ(cache_write(vs, code, n, buf.data()), 0) << "tree " << code << " node " << n;
}

// Replaces the header's depth, root, leaf count and leaf ends; marks `used` nodes in use
// in the header map (the others free) and sets the free count to match.
void set_tree(VolumeState& vs, int code, std::uint16_t depth, std::uint32_t root,
              std::uint32_t leaf_records, std::uint32_t first_leaf, std::uint32_t last_leaf,
              const std::vector<std::uint32_t>& used) {
  Node h = read_node(vs, code, 0);
  put_be16(h.data() + header::kDepth, depth);
  put_be32(h.data() + header::kRoot, root);
  put_be32(h.data() + header::kLeafRecords, leaf_records);
  put_be32(h.data() + header::kFirstLeaf, first_leaf);
  put_be32(h.data() + header::kLastLeaf, last_leaf);
  std::uint16_t start = 0, end = 0;
  // Returning here leaves the stored header as it was, since the changed copy is written only at
  // the end.
  ASSERT_TRUE(bt_record_bounds(h.data(), 2, start, end));
  std::memset(h.data() + start, 0, end - start);
  h[start] = 0x80;  // the header itself
  for (std::uint32_t n : used) h[start + n / 8] |= static_cast<std::uint8_t>(0x80 >> (n % 8));
  const std::uint32_t total = be32(h.data() + header::kTotalNodes);
  put_be32(h.data() + header::kFreeNodes, total - 1 - static_cast<std::uint32_t>(used.size()));
  write_node(vs, code, 0, h);
}

// Every record of a tree's leaves, following the forward links from the first leaf.
std::vector<LeafEntry> walk_leaves(VolumeState& vs, int code) {
  std::vector<LeafEntry> out;
  Node buf{};
  TreeHeader hdr;
  if (bt_read_header(vs, code, buf.data(), hdr) != 0) {
    ADD_FAILURE() << "unreadable header";
    return out;
  }
  std::uint32_t n = hdr.first_leaf;
  // The step limit ends a looping chain without reporting a failure; the result then holds
  // repeated entries.
  for (std::uint32_t steps = 0; n != 0 && steps < bt_node_count(vs, code); ++steps) {
    if (bt_read_node(vs, code, n, buf.data()) != 0) {
      ADD_FAILURE() << "unreadable leaf " << n;
      break;
    }
    for (int i = 0; i < bt_count(buf.data()); ++i) {
      RecordSpan s;
      if (!bt_record_span(buf.data(), i, s)) {
        ADD_FAILURE() << "bad record " << i << " in node " << n;
        // Leaves only this node's records; the walk goes on with the next leaf.
        break;
      }
      LeafEntry e;
      e.node = n;
      e.index = i;
      // The copy includes the length byte itself, hence the 1, so key_name and key_parent can use
      // the same offsets as for a whole record.
      e.key.assign(buf.begin() + s.start, buf.begin() + s.start + 1 + s.key_length);
      // The first data byte is a record type only in the catalog; a record without data gives 0.
      e.type = s.data < s.end ? buf[s.data] : 0;
      out.push_back(e);
    }
    n = be32(buf.data() + node::kForwardLink);
  }
  return out;
}

// The name of a catalog key as a string.
std::string key_name(const Bytes& key) {
  // The name length is capped at the bytes present, so a damaged length byte cannot read past the
  // key.
  return key.size() > 7 ? std::string(key.begin() + 7, key.begin() + 7 + std::min<std::size_t>(key[6], key.size() - 7))
                        : std::string();
}
std::uint32_t key_parent(const Bytes& key) { return key.size() >= 6 ? be32(key.data() + 2) : 0; }

}  // namespace ferry::test

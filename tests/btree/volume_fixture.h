// Test helpers of the B-tree tests: a volume mounted from image bytes on the scripted
// disk, builders for hand-made nodes and records, and a walk of a tree's leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "btree/node.h"
#include "btree/search.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "support/scripted_disk.h"
#include "support/tree_builder.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/volume_state.h"

namespace ferry::test {

using Node = std::array<std::uint8_t, 512>;
using Bytes = std::vector<std::uint8_t>;

// A volume held by the scripted disk in drive 0 (or a cartridge drive) and mounted. Not
// the TestVolume of support/test_volume.h, which the same test program links: that one
// drives the command interface with a report of its own.
struct MountedVolume {
  ScriptedDisk disk;
  VolumeState vs;

  // Puts the bytes into the drive and mounts them. Returns volume_mount's result.
  int mount(Bytes bytes, std::uint16_t drive = 0) {
    disk.insert(drive, std::move(bytes));
    vs.disk = &disk;
    vs.drive = drive;
    return volume_mount(vs);
  }
  int mount_file(const std::string& path, std::uint16_t drive = 0) { return mount(read_file(path), drive); }

  // Flushes the volume and writes the medium's bytes to `path`. Returns false on failure.
  bool save(const std::string& path) {
    if (volume_flush(vs) != 0) return false;
    return write_file(path, disk.bytes(vs.drive));
  }
};

// A blank 1.44 MB image formatted by hfsutils, made once per test program; empty when
// hfsutils is missing.
inline const Bytes& blank_hfs_image() {
  static const Bytes image = [] {
    const std::string path = process_temp_dir() + "/blank.img";
    if (!hfsutils_available() || !make_hfs_image(path, 2880, "Blank")) return Bytes{};
    return read_file(path);
  }();
  return image;
}

#define REQUIRE_HFSUTILS()                                     \
  if (!::ferry::test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed"

// --- hand-built records and nodes -------------------------------------------------------
// Records come from support/tree_builder.h (cat_key, cat_leaf, cat_index, ext_leaf,
// ext_index); the directory and thread records and whole nodes are built here.

// A directory record under (parent, name) for directory `id` holding `valence` entries.
inline Bytes cat_dir(std::uint32_t parent, const std::string& name, std::uint32_t id,
                     std::uint16_t valence = 0) {
  Bytes r = cat_leaf(parent, name, kRecDirectory);
  std::uint8_t* data = r.data() + r.size() - kDirRecordSize;
  put_be16(data + dirrec::kValence, valence);
  put_be32(data + dirrec::kDirId, id);
  return r;
}

// The thread record of directory `id`, whose record is (parent, name).
inline Bytes cat_thread(std::uint32_t id, std::uint32_t parent, const std::string& name) {
  Bytes r = cat_leaf(id, "", kRecDirThread);
  std::uint8_t* data = r.data() + r.size() - kThreadRecordSize;
  put_be32(data + threadrec::kParentId, parent);
  data[threadrec::kName] = static_cast<std::uint8_t>(name.size());
  std::memcpy(data + threadrec::kName + 1, name.data(), name.size());
  return r;
}

// A node of the given kind and height holding the records packed from byte 14.
inline Node make_node(std::uint8_t kind, std::uint8_t height, const std::vector<Bytes>& records,
                      std::uint32_t forward = 0, std::uint32_t backward = 0) {
  Node n{};
  put_be32(n.data() + node::kForwardLink, forward);
  put_be32(n.data() + node::kBackwardLink, backward);
  n[node::kKind] = kind;
  n[node::kHeight] = height;
  put_be16(n.data() + node::kRecordCount, static_cast<std::uint16_t>(records.size()));
  std::size_t at = node::kDescriptorSize;
  for (std::size_t i = 0; i < records.size(); ++i) {
    put_be16(n.data() + 510 - 2 * i, static_cast<std::uint16_t>(at));
    EXPECT_LE(at + records[i].size(), 512 - 2 * (records.size() + 1)) << "records overflow the node";
    if (at + records[i].size() > 512) return n;
    std::memcpy(n.data() + at, records[i].data(), records[i].size());
    at += records[i].size();
  }
  put_be16(n.data() + 510 - 2 * records.size(), static_cast<std::uint16_t>(at));
  return n;
}

inline Node leaf(const std::vector<Bytes>& records, std::uint32_t forward = 0, std::uint32_t backward = 0) {
  return make_node(node::kKindLeaf, 1, records, forward, backward);
}
inline Node index_node(std::uint8_t height, const std::vector<Bytes>& records, std::uint32_t forward = 0,
                       std::uint32_t backward = 0) {
  return make_node(node::kKindIndex, height, records, forward, backward);
}

// Node n of a tree, through the cache.
inline Node read_node(VolumeState& vs, int code, std::uint32_t n) {
  Node buf{};
  EXPECT_EQ(cache_read(vs, code, n, buf.data()), 0) << "tree " << code << " node " << n;
  return buf;
}
inline void write_node(VolumeState& vs, int code, std::uint32_t n, const Node& buf) {
  ASSERT_EQ(cache_write(vs, code, n, buf.data()), 0) << "tree " << code << " node " << n;
}

// Replaces the header's depth, root, leaf count and leaf ends; marks `used` nodes in use
// in the header map (the others free) and sets the free count to match.
inline void set_tree(VolumeState& vs, int code, std::uint16_t depth, std::uint32_t root,
                     std::uint32_t leaf_records, std::uint32_t first_leaf, std::uint32_t last_leaf,
                     const std::vector<std::uint32_t>& used) {
  Node h = read_node(vs, code, 0);
  put_be16(h.data() + header::kDepth, depth);
  put_be32(h.data() + header::kRoot, root);
  put_be32(h.data() + header::kLeafRecords, leaf_records);
  put_be32(h.data() + header::kFirstLeaf, first_leaf);
  put_be32(h.data() + header::kLastLeaf, last_leaf);
  std::uint16_t start = 0, end = 0;
  ASSERT_TRUE(bt_record_bounds(h.data(), 2, start, end));
  std::memset(h.data() + start, 0, end - start);
  h[start] = 0x80;  // the header itself
  for (std::uint32_t n : used) h[start + n / 8] |= static_cast<std::uint8_t>(0x80 >> (n % 8));
  const std::uint32_t total = be32(h.data() + header::kTotalNodes);
  put_be32(h.data() + header::kFreeNodes, total - 1 - static_cast<std::uint32_t>(used.size()));
  write_node(vs, code, 0, h);
}

// One leaf record as the walk saw it.
struct LeafEntry {
  std::uint32_t node = 0;
  int index = 0;
  Bytes key;
  std::uint8_t type = 0;  // first data byte
};

// Every record of a tree's leaves, following the forward links from the first leaf.
inline std::vector<LeafEntry> walk_leaves(VolumeState& vs, int code) {
  std::vector<LeafEntry> out;
  Node buf{};
  TreeHeader hdr;
  if (bt_read_header(vs, code, buf.data(), hdr) != 0) {
    ADD_FAILURE() << "unreadable header";
    return out;
  }
  std::uint32_t n = hdr.first_leaf;
  for (std::uint32_t steps = 0; n != 0 && steps < bt_node_count(vs, code); ++steps) {
    if (bt_read_node(vs, code, n, buf.data()) != 0) {
      ADD_FAILURE() << "unreadable leaf " << n;
      break;
    }
    for (int i = 0; i < bt_count(buf.data()); ++i) {
      RecordSpan s;
      if (!bt_record_span(buf.data(), i, s)) {
        ADD_FAILURE() << "bad record " << i << " in node " << n;
        break;
      }
      LeafEntry e;
      e.node = n;
      e.index = i;
      e.key.assign(buf.begin() + s.start, buf.begin() + s.start + 1 + s.key_length);
      e.type = s.data < s.end ? buf[s.data] : 0;
      out.push_back(e);
    }
    n = be32(buf.data() + node::kForwardLink);
  }
  return out;
}

// The name of a catalog key as a string.
inline std::string key_name(const Bytes& key) {
  return key.size() > 7 ? std::string(key.begin() + 7, key.begin() + 7 + std::min<std::size_t>(key[6], key.size() - 7))
                        : std::string();
}
inline std::uint32_t key_parent(const Bytes& key) { return key.size() >= 6 ? be32(key.data() + 2) : 0; }

}  // namespace ferry::test

// Shared pieces of the tests of the changing tree operations: a freshly formatted
// diskette volume, and nodes described as short strings for compact expectations.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "btree/node.h"
#include "btree/search.h"
#include "support/test_volume.h"
#include "support/tree_builder.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry::test {

// Parent ID of the hand-built catalog records.
inline constexpr std::uint32_t kParent = 100;

// A catalog file record of exactly `size` bytes under kParent.
inline Bytes file_of_size(const std::string& name, std::size_t size) {
  const std::size_t keypart = (6 + name.size() + 2) & ~std::size_t{1};
  return cat_leaf(kParent, name, kRecFile, size - keypart);
}

// The records of a node as strings: catalog "name" (leaf) or "name>child" (index),
// extents "file" or "file>child" (fork and start left out when 0).
inline std::vector<std::string> describe(int code, const NodeView& v) {
  std::vector<std::string> out;
  for (const Bytes& r : v.records) {
    std::string s;
    if (code == kTreeCatalog) {
      s = r.size() > 7 ? std::string(r.begin() + 7, r.begin() + 7 + r[6]) : "?";
      if (v.kind == 0 && r.size() >= 42) s += ">" + std::to_string(be32(r.data() + 38));
    } else {
      s = std::to_string(be32(r.data() + 2));
      if (r[1] != 0) s += "r";
      if (be16(r.data() + 6) != 0) s += "@" + std::to_string(be16(r.data() + 6));
      if (v.kind == 0) s += ">" + std::to_string(be32(r.data() + 8));
    }
    out.push_back(s);
  }
  return out;
}

inline std::vector<std::string> node_records(VolumeState& vs, int code, std::uint32_t n) {
  NodeView v;
  if (!read_node(vs, code, n, v)) return {"<unreadable>"};
  return describe(code, v);
}

// Runs edit(data) on the data of catalog leaf record (parent, name) of `type` and writes
// its node back. Returns false when the record is not there.
template <typename Edit>
bool edit_catalog_record(VolumeState& vs, std::uint32_t parent, const std::string& name,
                         std::uint8_t type, Edit&& edit) {
  std::uint32_t n = 0;
  int i = -1;
  if (cat_search(vs, 1, parent, name.c_str(), type, n, i) != 1) return false;
  std::array<std::uint8_t, kNodeSize> buf{};
  if (cache_read(vs, kTreeCatalog, n, buf.data()) != 0) return false;
  std::uint8_t* rec = buf.data() + bt_offset(buf.data(), i);
  edit(rec + ((rec[0] + 2) & ~1));
  return cache_write(vs, kTreeCatalog, n, buf.data()) == 0;
}

// Whether allocation block b is marked in use in the volume bitmap.
inline bool block_in_use(VolumeState& vs, std::uint32_t b) {
  std::array<std::uint8_t, kNodeSize> buf{};
  if (cache_read(vs, kTreeBitmap, b / 4096, buf.data()) != 0) return false;
  return (buf[(b % 4096) / 8] & (0x80u >> (b % 8))) != 0;
}

// A fixture with a freshly formatted 1.44 MB volume mounted.
class FreshVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { use_volume(2880); }
  // Replaces the volume by a fresh one of `sectors` sectors.
  void use_volume(std::uint32_t sectors) {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    volume_ = std::make_unique<TestVolume>(TestVolume::Hformat{sectors, "Test", "", false});
    ASSERT_TRUE(volume_->ok()) << volume_->error();
    ASSERT_EQ(volume_->mount(), 0) << "the engine did not mount the image";
    vs_ = &volume_->vs;
  }
  VolumeState& vs() { return *vs_; }
  HeaderView header(int code) {
    HeaderView h;
    EXPECT_TRUE(read_header(*vs_, code, h));
    return h;
  }

  std::unique_ptr<TestVolume> volume_;
  VolumeState* vs_ = nullptr;
};

// The header's shape of a tree: its depth, root, first and last leaf, and leaf records.
inline void expect_tree_shape(const HeaderView& h, std::uint16_t depth, std::uint32_t root,
                              std::uint32_t first_leaf, std::uint32_t last_leaf,
                              std::uint32_t leaf_records) {
  EXPECT_EQ(h.depth, depth);
  EXPECT_EQ(h.root, root);
  EXPECT_EQ(h.first_leaf, first_leaf);
  EXPECT_EQ(h.last_leaf, last_leaf);
  EXPECT_EQ(h.leaf_records, leaf_records);
}

}  // namespace ferry::test

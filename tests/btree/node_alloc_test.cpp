// Node allocation and tree growth (clumps rounded to whole blocks, new map nodes, a
// volume without room), and appending runs to fork extents in the record and in the
// extents overflow tree.
#include "btree/node_alloc.h"

#include <cstring>

#include "btree/bitmap.h"
#include "btree/insert.h"
#include "files/mount.h"
#include "tree_test_util.h"
#include "volume/cache.h"

namespace ferry {
namespace {

using test::Bytes;
using Extent = std::pair<std::uint16_t, std::uint16_t>;

std::size_t size_at(int code) { return code == kTreeCatalog ? mdb::kCatalogSize : mdb::kExtentsSize; }
std::size_t record_at(int code) { return code == kTreeCatalog ? mdb::kCatalogExtents : mdb::kExtentsExtents; }
std::size_t clump_at(int code) { return code == kTreeCatalog ? mdb::kCatalogClump : mdb::kExtentsClump; }

std::vector<Extent> mdb_extents(VolumeState& vs, int code) {
  std::vector<Extent> out;
  const std::uint8_t* r = vs.mdb.data() + record_at(code);
  for (int i = 0; i < 3 && be16(r + 4 * i + 2) != 0; ++i) out.emplace_back(be16(r + 4 * i), be16(r + 4 * i + 2));
  return out;
}

class NodeAllocTest : public test::FreshVolumeTest {
 protected:
  // Makes the tree file of `code` lie in `extents` (blocks of 512 bytes, one node each)
  // with its first `in_use` nodes in use, and sets its clump size. Blocks of the new
  // extents are marked in use in the bitmap.
  void lay_out(int code, std::vector<Extent> extents, std::uint32_t in_use, std::uint32_t clump) {
    ASSERT_EQ(vs().block_size, 512u);
    std::uint8_t* m = vs().mdb.data();
    std::uint32_t total = 0;
    std::memset(m + record_at(code), 0, kExtentRecordSize);
    auto& runs = code == kTreeCatalog ? vs().catalog_file_runs : vs().extents_file_runs;
    runs.clear();
    for (std::size_t i = 0; i < extents.size(); ++i) {
      put_be16(m + record_at(code) + 4 * i, extents[i].first);
      put_be16(m + record_at(code) + 4 * i + 2, extents[i].second);
      runs.push_back({extents[i].first, extents[i].second});
      for (std::uint32_t b = extents[i].first; b < std::uint32_t{extents[i].first} + extents[i].second; ++b) {
        if (!test::block_in_use(vs(), b)) {
          ASSERT_EQ(alloc_mark_run(vs(), b, 1, 1), 0);
        }
      }
      total += extents[i].second;
    }
    put_be32(m + size_at(code), total * 512);
    put_be32(m + clump_at(code), clump);
    std::array<std::uint8_t, kNodeSize> h{};
    ASSERT_EQ(cache_read(vs(), code, 0, h.data()), 0);
    const std::uint16_t map = bt_offset(h.data(), 2);
    std::memset(h.data() + map, 0, bt_offset(h.data(), 3) - map);
    for (std::uint32_t n = 0; n < in_use; ++n) h[map + n / 8] |= static_cast<std::uint8_t>(0x80u >> (n % 8));
    put_be32(h.data() + header::kTotalNodes, total);
    put_be32(h.data() + header::kFreeNodes, total - in_use);
    ASSERT_EQ(cache_write(vs(), code, 0, h.data()), 0);
  }
  std::uint16_t free_blocks() { return be16(vs().mdb.data() + mdb::kFreeBlocks); }
};

TEST_F(NodeAllocTest, AFreeNodeBelowTheTotalIsTakenWithoutGrowth) {
  for (int code : {kTreeExtents, kTreeCatalog}) {
    SCOPED_TRACE(code);
    const auto before = header(code);
    const std::uint32_t size = be32(vs().mdb.data() + size_at(code));
    std::uint32_t n = 0;
    ASSERT_EQ(bt_alloc_node(vs(), code, n), 0);
    EXPECT_EQ(n, code == kTreeCatalog ? 2u : 1u);  // the catalog's node 1 holds its leaf
    EXPECT_TRUE(test::node_in_use(vs(), code, n));
    EXPECT_EQ(header(code).free, before.free - 1);
    EXPECT_EQ(be32(vs().mdb.data() + size_at(code)), size);
  }
}

// The search for a free node starts where the last one found one, and a node freed
// below that place is the first free node again.
TEST_F(NodeAllocTest, ANodeFreedBelowTheLastOneTakenIsTakenFirst) {
  std::uint32_t a = 0, b = 0, c = 0, again = 0, next = 0;
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, a), 0);
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, b), 0);
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, c), 0);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  ASSERT_EQ(bt_map_set(vs(), kTreeCatalog, a, false), 0);
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, again), 0);
  EXPECT_EQ(again, a);
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, next), 0);
  EXPECT_GT(next, c);
  EXPECT_FALSE(test::node_in_use(vs(), kTreeCatalog, next + 1));
}

TEST_F(NodeAllocTest, AFullTreeGrowsByOneClumpOfWholeBlocks) {
  struct Case {
    std::uint32_t clump;
    std::uint32_t added;
  };
  // Four blocks; a clump that is not a whole number of blocks rounds up; none at all
  // still grows by one block.
  for (const Case c : {Case{2048, 4}, Case{1000, 2}, Case{0, 1}}) {
    for (int code : {kTreeExtents, kTreeCatalog}) {
      SCOPED_TRACE(std::to_string(c.clump) + " " + std::to_string(code));
      SetUp();
      const std::uint16_t start = code == kTreeCatalog ? 22 : 0;
      lay_out(code, {{start, 10}}, 10, c.clump);
      const std::uint16_t free_before = free_blocks();
      std::uint32_t n = 0;
      ASSERT_EQ(bt_alloc_node(vs(), code, n), 0);
      EXPECT_EQ(n, 10u);
      const auto h = header(code);
      EXPECT_EQ(h.total, 10 + c.added);
      EXPECT_EQ(h.free, c.added - 1);
      EXPECT_EQ(be32(vs().mdb.data() + size_at(code)), (10 + c.added) * 512);
      EXPECT_EQ(free_blocks(), free_before - c.added);
      // The run comes from the allocation start, block 44, after the tree files.
      const std::vector<Extent> expect{{start, 10}, {44, static_cast<std::uint16_t>(c.added)}};
      EXPECT_EQ(mdb_extents(vs(), code), expect);
      const auto& runs = code == kTreeCatalog ? vs().catalog_file_runs : vs().extents_file_runs;
      ASSERT_EQ(runs.size(), 2u);
      EXPECT_EQ(runs[1].first_block, 44u);
      // The new node is reachable through the cache's mapping.
      std::array<std::uint8_t, kNodeSize> buf{};
      EXPECT_EQ(cache_read(vs(), code, 10 + c.added - 1, buf.data()), 0);
    }
  }
}

TEST_F(NodeAllocTest, ARunContinuingTheLastExtentWidensIt) {
  lay_out(kTreeCatalog, {{22, 22}}, 22, 2048);
  std::uint32_t n = 0;
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), 0);
  EXPECT_EQ(n, 22u);
  EXPECT_EQ(mdb_extents(vs(), kTreeCatalog), (std::vector<Extent>{{22, 26}}));
}

TEST_F(NodeAllocTest, AnExhaustedMapChainsANewMapNode) {
  struct Case {
    std::uint32_t nodes;        // the full tree's size
    std::uint32_t clump;
    std::uint32_t added;        // nodes the growth adds
    std::uint32_t map_node;     // the node that becomes a map node
    std::uint32_t returned;
    std::uint8_t map_byte0;     // the new map node's first byte afterwards
  };
  const Case cases[] = {
      {2048, 2048, 4, 2048, 2049, 0xC0},  // the header's 2,048 bits used up exactly
      {2046, 2048, 4, 2046, 2047, 0x00},  // two bits left, four new nodes
      // A one-block clump would make only the map node: the growth takes two blocks.
      {2048, 512, 2, 2048, 2049, 0xC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + " " + std::to_string(c.clump));
    use_volume(16384);
    lay_out(kTreeCatalog, {{127, static_cast<std::uint16_t>(c.nodes)}}, c.nodes, c.clump);
    std::uint32_t n = 0;
    ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), 0);
    EXPECT_EQ(n, c.returned);
    const auto h = header(kTreeCatalog);
    EXPECT_EQ(h.total, c.nodes + c.added);
    EXPECT_EQ(h.free, c.added - 2);
    std::array<std::uint8_t, kNodeSize> buf{};
    ASSERT_EQ(cache_read(vs(), kTreeCatalog, 0, buf.data()), 0);
    EXPECT_EQ(be32(buf.data() + node::kForwardLink), c.map_node);
    ASSERT_EQ(cache_read(vs(), kTreeCatalog, c.map_node, buf.data()), 0);
    EXPECT_EQ(buf[node::kKind], node::kKindMap);
    EXPECT_EQ(bt_count(buf.data()), 1);
    EXPECT_EQ(bt_offset(buf.data(), 0), 14);
    EXPECT_EQ(bt_offset(buf.data(), 1), 0x1FA);
    EXPECT_EQ(buf[14], c.map_byte0);
    EXPECT_TRUE(test::node_in_use(vs(), kTreeCatalog, c.map_node));
    EXPECT_TRUE(test::node_in_use(vs(), kTreeCatalog, c.returned));
    EXPECT_FALSE(test::node_in_use(vs(), kTreeCatalog, c.returned + 1));
    // The next allocations use the remaining new nodes, then grow again.
    for (std::uint32_t want : {c.returned + 1, c.returned + 2}) {
      if (want >= c.nodes + c.added) break;
      ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), 0);
      EXPECT_EQ(n, want);
    }
  }
}

TEST_F(NodeAllocTest, AMapChainLeadingToAnotherKindOfNodeIsRefused) {
  // A full tree whose header claims a further map in node 1, the catalog's leaf: no
  // node is handed out and the tree does not grow over what it cannot describe.
  lay_out(kTreeCatalog, {{22, 22}}, 22, 2048);
  std::array<std::uint8_t, kNodeSize> h{};
  ASSERT_EQ(cache_read(vs(), kTreeCatalog, 0, h.data()), 0);
  put_be32(h.data() + node::kForwardLink, 1);
  ASSERT_EQ(cache_write(vs(), kTreeCatalog, 0, h.data()), 0);
  const std::uint16_t free_before = free_blocks();
  std::uint32_t n = 0;
  EXPECT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), -1);
  EXPECT_EQ(header(kTreeCatalog).total, 22u);
  EXPECT_EQ(free_blocks(), free_before);
}

// Marks every block from `from` on in use except those `keep` says stay free.
template <typename Keep>
void use_all_but(VolumeState& vs, std::uint32_t from, Keep keep) {
  for (std::uint32_t b = from; b < 2874; ++b) {
    if (!keep(b) && !test::block_in_use(vs, b)) {
      ASSERT_EQ(alloc_mark_run(vs, b, 1, 1), 0);
    }
  }
}

TEST_F(NodeAllocTest, AClumpThatNoRunHoldsGrowsOverTheHoles) {
  lay_out(kTreeCatalog, {{22, 10}}, 10, 2048 * 4);
  // Free runs of 3 blocks only (44-46, 48-50, ...): a clump of 16 blocks takes six holes,
  // the longest first, the last one in part.
  use_all_but(vs(), 44, [](std::uint32_t b) { return b % 4 != 3; });
  std::uint32_t first = 0;
  ASSERT_EQ(alloc_find_run(vs(), 16, first), -1);
  const std::uint16_t free_before = free_blocks();
  std::uint32_t n = 0;
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), 0);
  EXPECT_EQ(n, 10u);
  const auto h = header(kTreeCatalog);
  EXPECT_EQ(h.total, 26u);
  EXPECT_EQ(h.free, 15u);
  EXPECT_EQ(free_blocks(), free_before - 16);
  EXPECT_EQ(be32(vs().mdb.data() + mdb::kCatalogSize), 26u * 512);
  EXPECT_EQ(mdb_extents(vs(), kTreeCatalog), (std::vector<Extent>{{22, 10}, {44, 3}, {48, 3}}));
  // The other four runs are overflow records of the catalog file (ID 4), three a record.
  std::vector<Bytes> recs;
  ASSERT_TRUE(test::leaf_records(vs(), kTreeExtents, recs));
  EXPECT_EQ(recs, (std::vector<Bytes>{test::ext_leaf(0, kCatalogFileId, 16, {{52, 3}, {56, 3}, {60, 3}}),
                                      test::ext_leaf(0, kCatalogFileId, 25, {{64, 1}})}));
  // Every new node maps to its block, also after a mount reads the overflow records.
  ASSERT_EQ(volume_->reload(), 0);
  ASSERT_EQ(vs().catalog_file_runs.size(), 7u);
  std::uint32_t sector_25 = 0;
  ASSERT_EQ(cache_map(vs(), kTreeCatalog, 25, sector_25), 0);
  EXPECT_EQ(sector_25, 64u);
  const auto r = test::run_hfs_on(volume_->image(), "hls -a");
  EXPECT_TRUE(r.ok()) << r.output;
}

TEST_F(NodeAllocTest, TheExtentsFileGrowsOverHolesOnlyAsFarAsItsMasterBlockRecordGoes) {
  lay_out(kTreeExtents, {{0, 10}}, 10, 2048 * 4);
  use_all_but(vs(), 44, [](std::uint32_t b) { return b % 4 != 3; });
  const std::uint16_t free_before = free_blocks();
  std::uint32_t n = 0;
  ASSERT_EQ(bt_alloc_node(vs(), kTreeExtents, n), 0);
  EXPECT_EQ(n, 10u);
  // Two holes fill the record's free descriptors; the growth ends there, short of a clump.
  EXPECT_EQ(mdb_extents(vs(), kTreeExtents), (std::vector<Extent>{{0, 10}, {44, 3}, {48, 3}}));
  EXPECT_EQ(header(kTreeExtents).total, 16u);
  EXPECT_EQ(free_blocks(), free_before - 6);
  EXPECT_EQ(be32(vs().mdb.data() + mdb::kExtentsSize), 16u * 512);
  EXPECT_FALSE(test::block_in_use(vs(), 52));
}

TEST_F(NodeAllocTest, GrowthBlocksCountTheClumpsATreeTakesForMoreNodes) {
  // Two free nodes; a clump of four blocks gives at least three more.
  lay_out(kTreeCatalog, {{22, 10}}, 8, 2048);
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {2, 0}, {3, 4}, {5, 4}, {6, 8}, {11, 12}};
  for (const auto& [nodes, blocks] : cases) {
    std::uint32_t got = 99;
    ASSERT_EQ(bt_growth_blocks(vs(), kTreeCatalog, nodes, got), 0);
    EXPECT_EQ(got, blocks) << nodes << " nodes";
  }
  std::uint32_t got = 0;
  EXPECT_EQ(bt_growth_blocks(vs(), 2, 1, got), -1);
}

TEST_F(NodeAllocTest, FewerFreeBlocksThanAClumpGrowTheTreeByThoseThereAre) {
  lay_out(kTreeCatalog, {{22, 10}}, 10, 2048 * 4);
  use_all_but(vs(), 44, [](std::uint32_t b) { return b == 100 || b == 101 || b == 2000; });
  ASSERT_EQ(free_blocks(), 3u);
  std::uint32_t n = 0;
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), 0);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(header(kTreeCatalog).total, 13u);
  EXPECT_EQ(free_blocks(), 0u);
  EXPECT_EQ(mdb_extents(vs(), kTreeCatalog), (std::vector<Extent>{{22, 10}, {100, 2}, {2000, 1}}));
}

TEST_F(NodeAllocTest, NoFreeBlockChangesNothing) {
  lay_out(kTreeCatalog, {{22, 10}}, 10, 2048 * 4);
  use_all_but(vs(), 0, [](std::uint32_t) { return false; });
  ASSERT_EQ(free_blocks(), 0u);
  const auto before = header(kTreeCatalog);
  std::uint32_t n = 0;
  EXPECT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), -1);
  const auto after = header(kTreeCatalog);
  EXPECT_EQ(after.total, before.total);
  EXPECT_EQ(after.free, before.free);
  EXPECT_EQ(free_blocks(), 0u);
  EXPECT_EQ(be32(vs().mdb.data() + mdb::kCatalogSize), 10u * 512);
  EXPECT_EQ(vs().catalog_file_runs.size(), 1u);
}

TEST_F(NodeAllocTest, TheExtentsFileGrowsOnlyWithinItsMasterBlockRecord) {
  // Its three descriptors are used: only a run continuing the last one can be recorded.
  struct Case {
    std::uint16_t search_start;
    int result;
  };
  for (const Case c : {Case{500, -1}, Case{306, 0}}) {
    SCOPED_TRACE(c.search_start);
    SetUp();
    lay_out(kTreeExtents, {{0, 10}, {200, 6}, {300, 6}}, 22, 2048);
    put_be16(vs().mdb.data() + mdb::kAllocPtr, c.search_start);
    const std::uint16_t free_before = free_blocks();
    std::uint32_t n = 0;
    EXPECT_EQ(bt_alloc_node(vs(), kTreeExtents, n), c.result);
    if (c.result == 0) {
      EXPECT_EQ(n, 22u);
      EXPECT_EQ(mdb_extents(vs(), kTreeExtents), (std::vector<Extent>{{0, 10}, {200, 6}, {300, 10}}));
    } else {
      EXPECT_EQ(free_blocks(), free_before);
      EXPECT_EQ(header(kTreeExtents).total, 22u);
      EXPECT_FALSE(test::block_in_use(vs(), 500));
    }
  }
}

TEST_F(NodeAllocTest, ACatalogGrowingAFourthExtentStillMountsAndLists) {
  lay_out(kTreeCatalog, {{22, 8}, {200, 7}, {300, 7}}, 22, 2048);
  put_be16(vs().mdb.data() + mdb::kAllocPtr, 500);
  std::uint32_t n = 0;
  ASSERT_EQ(bt_alloc_node(vs(), kTreeCatalog, n), 0);
  EXPECT_EQ(n, 22u);
  EXPECT_EQ(mdb_extents(vs(), kTreeCatalog).size(), 3u);
  // The fourth extent went into the extents tree, which was empty: its first leaf.
  const auto xh = header(kTreeExtents);
  EXPECT_EQ(xh.depth, 1);
  EXPECT_EQ(xh.root, 1u);
  EXPECT_EQ(xh.leaf_records, 1u);
  std::vector<Bytes> recs;
  ASSERT_TRUE(test::leaf_records(vs(), kTreeExtents, recs));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], test::ext_leaf(0, kCatalogFileId, 22, {{500, 4}}));
  // Mounting again finds the fourth extent in the extents tree.
  ASSERT_EQ(volume_->reload(), 0);
  EXPECT_EQ(vs().catalog_file_runs.size(), 4u);
  EXPECT_EQ(be32(vs().mdb.data() + mdb::kCatalogSize), 26u * 512);
  const auto r = test::run_hfs_on(volume_->image(), "hls -a");
  EXPECT_TRUE(r.ok()) << r.output;
}

class ForkAddExtentTest : public test::FreshVolumeTest {
 protected:
  using Record = std::array<std::uint8_t, kExtentRecordSize>;
  static Record record(std::vector<Extent> extents) {
    Record r{};
    for (std::size_t i = 0; i < extents.size(); ++i) {
      put_be16(r.data() + 4 * i, extents[i].first);
      put_be16(r.data() + 4 * i + 2, extents[i].second);
    }
    return r;
  }
  std::vector<Bytes> overflow() {
    std::vector<Bytes> recs;
    EXPECT_TRUE(test::leaf_records(vs(), kTreeExtents, recs));
    return recs;
  }
};

TEST_F(ForkAddExtentTest, RunsFillTheRecordThenTheOverflowTree) {
  Record rec{};
  const auto before = header(kTreeExtents);
  struct Step {
    std::uint32_t d, e, f;
    std::vector<Extent> in_record;
    std::vector<Bytes> in_tree;
  };
  const Step steps[] = {
      {0, 100, 2, {{100, 2}}, {}},
      {2, 102, 3, {{100, 5}}, {}},                      // continues: the descriptor widens
      {5, 110, 1, {{100, 5}, {110, 1}}, {}},
      {6, 120, 1, {{100, 5}, {110, 1}, {120, 1}}, {}},
      {7, 130, 2, {{100, 5}, {110, 1}, {120, 1}}, {test::ext_leaf(0, 20, 7, {{130, 2}})}},  // first leaf
      {9, 132, 1, {{100, 5}, {110, 1}, {120, 1}}, {test::ext_leaf(0, 20, 7, {{130, 3}})}},  // widens
      {10, 140, 1, {{100, 5}, {110, 1}, {120, 1}}, {test::ext_leaf(0, 20, 7, {{130, 3}, {140, 1}})}},
      {11, 150, 1, {{100, 5}, {110, 1}, {120, 1}}, {test::ext_leaf(0, 20, 7, {{130, 3}, {140, 1}, {150, 1}})}},
      {12, 160, 1, {{100, 5}, {110, 1}, {120, 1}},
       {test::ext_leaf(0, 20, 7, {{130, 3}, {140, 1}, {150, 1}}), test::ext_leaf(0, 20, 12, {{160, 1}})}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.d);
    ASSERT_EQ(fork_add_extent(vs(), kForkData, 20, s.d, s.e, s.f, rec.data()), 0);
    EXPECT_EQ(rec, record(s.in_record));
    EXPECT_EQ(overflow(), s.in_tree);
  }
  const auto h = header(kTreeExtents);
  test::expect_tree_shape(h, 1, 1, 1, 1, 2);
  EXPECT_EQ(h.free, before.free - 1);
  EXPECT_TRUE(test::node_in_use(vs(), kTreeExtents, 1));
}

TEST_F(ForkAddExtentTest, DisagreeingRecordsAndSizesAreRefusedUnchanged) {
  // An overflow record for the fork from block 6, covering one block.
  Record full = record({{100, 2}, {110, 2}, {120, 2}});
  ASSERT_EQ(fork_add_extent(vs(), kForkData, 20, 6, 130, 1, full.data()), 0);
  struct Case {
    const char* what;
    Record rec;
    std::uint32_t file, d, e, f;
  };
  const Case cases[] = {
      {"record larger than the fork", record({{100, 5}}), 20, 3, 200, 1},
      {"record with room short of the fork", record({{100, 2}}), 20, 5, 200, 1},
      {"an overflow record with that start exists", full, 20, 6, 200, 1},
      {"the last overflow record ends elsewhere", full, 20, 9, 200, 1},
      {"an empty run", record({{100, 2}}), 20, 2, 200, 0},
      {"a run past 16 bits", record({{100, 2}}), 20, 2, 65530, 10},
      {"the extents file beyond its master block record", full, kExtentsFileId, 6, 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record rec = c.rec;
    EXPECT_EQ(fork_add_extent(vs(), kForkData, c.file, c.d, c.e, c.f, rec.data()), -1);
    EXPECT_EQ(rec, c.rec);
  }
  EXPECT_EQ(overflow(), (std::vector<Bytes>{test::ext_leaf(0, 20, 6, {{130, 1}})}));
}

}  // namespace
}  // namespace ferry

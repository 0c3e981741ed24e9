// Record deletion and fork release: index keys following a deleted first record up the levels, emptied
// nodes unlinked and freed without any merging, the header's leaf ends and depth, and
// deletions refused before anything changes; forks released run by run with their
// overflow records, or refused whole.
#include "btree/delete.h"

#include <cstring>

#include "btree/bitmap.h"
#include "btree/insert.h"
#include "btree/node_alloc.h"
#include "tree_test_util.h"

namespace ferry {
namespace {

using test::Bytes;
using test::cat_index;
using test::cat_leaf;
using test::ext_index;
using test::ext_leaf;
using test::file_of_size;
using test::kParent;
using test::node_records;
using test::NodeLayout;
using test::TreeLayout;
using test::write_tree;
using Strings = std::vector<std::string>;

constexpr std::uint8_t kLeaf = node::kKindLeaf;
constexpr std::uint8_t kIndex = node::kKindIndex;

// Extents tree of depth 3:        5: [20>4, 40>6]
//                    4: [20>1, 30>2]          6: [40>3]
//           1: [20, 21]   2: [30, 31]    3: [40]
TreeLayout extents_three_levels() {
  // Each leaf record maps file f in fork 0, starting at file block 0, to a single one-block run,
  // so ext_delete(vs(), 1, 0, f, 0) names exactly the record that leaf(f) made.
  auto leaf = [](std::uint32_t f) { return ext_leaf(0, f, 0, {{static_cast<std::uint16_t>(f), 1}}); };
  // The leading numbers are depth 3, root 5, first leaf 1, last leaf 3 and 5 leaf records. In each
  // node the two numbers after the height are the forward and backward links, with 0 for no
  // neighbour. Tests change this tree by hand-traced steps, so links, header and records have to
  // stay in agreement.
  return TreeLayout{3, 5, 1, 3, 5,
                  {NodeLayout{5, kIndex, 3, 0, 0, {ext_index(0, 20, 0, 4), ext_index(0, 40, 0, 6)}},
                   NodeLayout{4, kIndex, 2, 6, 0, {ext_index(0, 20, 0, 1), ext_index(0, 30, 0, 2)}},
                   NodeLayout{6, kIndex, 2, 0, 4, {ext_index(0, 40, 0, 3)}},
                   NodeLayout{1, kLeaf, 1, 2, 0, {leaf(20), leaf(21)}},
                   NodeLayout{2, kLeaf, 1, 3, 1, {leaf(30), leaf(31)}},
                   NodeLayout{3, kLeaf, 1, 0, 2, {leaf(40)}}}};
}

// Reads nodes back after a deletion as short strings: a leaf record shows its key, an index entry
// shows key>child, so "21>4" means that key 21 leads to node 4.
class DeleteTest : public test::FreshVolumeTest {
 protected:
  Strings ext(std::uint32_t n) { return node_records(vs(), kTreeExtents, n); }
  Strings cat(std::uint32_t n) { return node_records(vs(), kTreeCatalog, n); }
  // A failed read marks the test as failed but still returns a default view, because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  test::NodeView node(int code, std::uint32_t n) {
    test::NodeView v;
    EXPECT_TRUE(test::read_node(vs(), code, n, v));
    return v;
  }
  // The extents tree's header says an empty tree, `freed` nodes more free than `before`.
  void expect_empty_extents_tree(const test::HeaderView& before, std::uint32_t freed) {
    // The header is read afresh here, so `before` has to be taken ahead of the first deletion for
    // the difference in free nodes to mean anything.
    const auto h = header(kTreeExtents);
    test::expect_tree_shape(h, 0, 0, 0, 0, 0);
    EXPECT_EQ(h.free, before.free + freed);
  }
};

TEST_F(DeleteTest, TheOnlyRecordOfAOneLeafTreeEmptiesTheTree) {
  ASSERT_TRUE(write_tree(vs(), kTreeExtents,
                         TreeLayout{1, 1, 1, 1, 1, {NodeLayout{1, kLeaf, 1, 0, 0, {ext_leaf(0, 20, 0, {{5, 1}})}}}}));
  const auto before = header(kTreeExtents);
  ASSERT_EQ(ext_delete(vs(), 1, 0, 20, 0), 0);
  expect_empty_extents_tree(before, 1);
  EXPECT_FALSE(test::node_in_use(vs(), kTreeExtents, 1));
}

// File 20 is the first key of leaf 1, node 4 and the root alike, so its removal has to rewrite an
// entry on both index levels. Stopping at node 4 would leave the root with a key that no longer
// exists below it.
TEST_F(DeleteTest, AFirstRecordGoneCarriesTheNewFirstKeyUpTwoLevels) {
  ASSERT_TRUE(write_tree(vs(), kTreeExtents, extents_three_levels()));
  ASSERT_EQ(ext_delete(vs(), 1, 0, 20, 0), 0);
  EXPECT_EQ(ext(1), (Strings{"21"}));
  EXPECT_EQ(ext(4), (Strings{"21>1", "30>2"}));
  EXPECT_EQ(ext(5), (Strings{"21>4", "40>6"}));
  EXPECT_EQ(header(kTreeExtents).leaf_records, 4u);
  // A leaf left with one record keeps it: nothing merges.
  EXPECT_EQ(node(kTreeExtents, 1).forward, 2u);
}

TEST_F(DeleteTest, EmptiedLeavesAreUnlinkedAndTheirEntriesDeleted) {
  // One way of emptying a leaf of the three-level tree, with the state expected once the last of
  // its records is gone.
  struct Case {
    std::vector<std::uint32_t> files;  // deleted in this order
    Strings n4, n5;                    // index nodes afterwards
    std::uint32_t first_leaf, last_leaf;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;  // node, forward
  };
  const Case cases[] = {
      // A middle leaf: its neighbours meet, the leaf ends stay.
      {{30, 31}, {"20>1"}, {"20>4", "40>6"}, 1, 3, {{1, 3}}},
      // The first leaf: the next one becomes the first, and its key goes up.
      {{20, 21}, {"30>2"}, {"30>4", "40>6"}, 2, 3, {{2, 3}}},
      // The last leaf, alone under its parent: the parent empties too, the root keeps
      // a single entry and the depth.
      {{40}, {"20>1", "30>2"}, {"20>4"}, 1, 2, {{2, 0}, {4, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.front());
    // gtest runs SetUp once per test, so the loop calls it again to give each case a fresh volume
    // instead of what the previous case left.
    SetUp();
    ASSERT_TRUE(write_tree(vs(), kTreeExtents, extents_three_levels()));
    const auto before = header(kTreeExtents);
    for (std::uint32_t f : c.files) ASSERT_EQ(ext_delete(vs(), 1, 0, f, 0), 0) << f;
    EXPECT_EQ(ext(4), c.n4);
    EXPECT_EQ(ext(5), c.n5);
    const auto h = header(kTreeExtents);
    // Depth stays 3 even when the root is down to one entry, as after file 40 goes: a root with a
    // single child is not collapsed.
    EXPECT_EQ(h.depth, 3);
    EXPECT_EQ(h.first_leaf, c.first_leaf);
    EXPECT_EQ(h.last_leaf, c.last_leaf);
    EXPECT_EQ(h.leaf_records, before.leaf_records - c.files.size());
    for (auto [n, fwd] : c.links) EXPECT_EQ(node(kTreeExtents, n).forward, fwd) << n;
    // Counts the freed nodes from the node bitmap and compares them with the header's free count,
    // so the two cannot drift apart. The first two cases free one node; deleting file 40 frees
    // two, leaf 3 and its parent 6.
    std::uint32_t freed = 0;
    for (std::uint32_t n = 1; n <= 6; ++n) freed += test::node_in_use(vs(), kTreeExtents, n) ? 0 : 1;
    EXPECT_EQ(h.free, before.free + freed);
    EXPECT_GE(freed, 1u);
  }
}

TEST_F(DeleteTest, EveryRecordGoneLeavesAnEmptyTree) {
  ASSERT_TRUE(write_tree(vs(), kTreeExtents, extents_three_levels()));
  const auto before = header(kTreeExtents);
  // The order mixes the paths. 31 leaves leaf 2 with 30; 20 sends key 21 up to the root; 40
  // empties leaf 3 and node 6; 21 empties leaf 1 and sends 30 up; the final 30 empties leaf 2,
  // node 4 and the root, which makes six freed nodes.
  for (std::uint32_t f : {31, 20, 40, 21, 30}) ASSERT_EQ(ext_delete(vs(), 1, 0, f, 0), 0) << f;
  expect_empty_extents_tree(before, 6);
}

TEST_F(DeleteTest, ARecordOfAnotherTypeOrMissingIsRefusedUnchanged) {
  ASSERT_TRUE(write_tree(vs(), kTreeCatalog,
                         TreeLayout{1, 1, 1, 1, 2,
                                  {NodeLayout{1, kLeaf, 1, 0, 0,
                                            {cat_leaf(kParent, "Docs", kRecDirectory), file_of_size("x", 110)}}}}));
  // The name exists but belongs to a directory, so asking for a file must fail just like the
  // absent name below.
  EXPECT_EQ(cat_delete(vs(), 1, kParent, "Docs", kRecFile), -1);
  EXPECT_EQ(cat_delete(vs(), 1, kParent, "y", kRecFile), -1);
  EXPECT_EQ(cat(1), (Strings{"Docs", "x"}));
  EXPECT_EQ(header(kTreeCatalog).leaf_records, 2u);
  EXPECT_EQ(cat_delete(vs(), 1, kParent, "docs", kRecDirectory), 0) << "names fold a to z";
  EXPECT_EQ(cat(1), (Strings{"x"}));
}

TEST_F(DeleteTest, ADamagedNeighbourOfAnEmptyingLeafStopsTheDeleteUnchanged) {
  ASSERT_TRUE(write_tree(vs(), kTreeExtents, extents_three_levels()));
  // Leaf 3, the neighbour of leaf 2, holds an offset past its own table.
  std::array<std::uint8_t, kNodeSize> buf{};
  ASSERT_EQ(cache_read(vs(), kTreeExtents, 3, buf.data()), 0);
  // The offset table runs backwards from the end of the node, so 510 holds the offset of record 0
  // and 508 the next one. With one record in leaf 3 that is the start of its free space, and 600
  // lies outside a 512-byte node.
  put_be16(buf.data() + 510 - 2, 600);
  ASSERT_EQ(cache_write(vs(), kTreeExtents, 3, buf.data()), 0);
  // This deletion leaves the links alone, so the damage in leaf 3 does not matter. Key 31 becomes
  // the first of leaf 2 and replaces 30 in node 4.
  ASSERT_EQ(ext_delete(vs(), 1, 0, 30, 0), 0) << "leaf 2 keeps a record";
  // Unlinking leaf 2 would have to change the backward link of leaf 3, so the delete must find the
  // damage before it touches the record, the index or the header.
  EXPECT_EQ(ext_delete(vs(), 1, 0, 31, 0), -1) << "leaf 2 would empty";
  EXPECT_EQ(ext(2), (Strings{"31"}));
  EXPECT_EQ(ext(4), (Strings{"20>1", "31>2"}));
  EXPECT_EQ(header(kTreeExtents).leaf_records, 4u);
}

TEST_F(DeleteTest, ACatalogFirstRecordGoneReplacesTheParentKey) {
  ASSERT_TRUE(write_tree(
      vs(), kTreeCatalog,
      TreeLayout{2, 3, 1, 2, 4,
               {NodeLayout{3, kIndex, 2, 0, 0, {cat_index(kParent, "a", 1), cat_index(kParent, "m", 2)}},
                NodeLayout{1, kLeaf, 1, 2, 0, {file_of_size("a", 110), file_of_size("b", 110)}},
                NodeLayout{2, kLeaf, 1, 0, 1, {file_of_size("m", 110), file_of_size("n", 110)}}}}));
  // "m" is the first key of leaf 2 but only the second entry of the root, so one key changes and
  // "a>1" stays.
  ASSERT_EQ(cat_delete(vs(), 1, kParent, "m", kRecFile), 0);
  EXPECT_EQ(cat(3), (Strings{"a>1", "n>2"}));
  // Leaf 2 is now empty and goes: leaf 1 becomes the last leaf with no forward link, and the root
  // stays at depth 2 with one entry.
  ASSERT_EQ(cat_delete(vs(), 1, kParent, "n", kRecFile), 0);
  EXPECT_EQ(cat(3), (Strings{"a>1"}));
  EXPECT_EQ(node(kTreeCatalog, 1).forward, 0u);
  EXPECT_EQ(header(kTreeCatalog).last_leaf, 1u);
  EXPECT_EQ(header(kTreeCatalog).depth, 2);
}

}  // namespace
}  // namespace ferry

namespace ferry {
namespace {

using test::Bytes;

// A file "frag" in the root with one fork spread over three runs in its catalog record
// and four in two overflow records.
class ForkReleaseTest : public test::FreshVolumeTest {
 protected:
  static constexpr std::uint32_t kFileId = 16;
  struct Run {
    std::uint32_t first, count;
  };
  // Eleven blocks in seven runs, none touching the next. The catalog record takes the first three,
  // covering file blocks 0 to 5; the overflow records start at file block 6 (runs 130, 140, 150)
  // and at file block 9 (run 160).
  const std::vector<Run> runs_{{100, 2}, {110, 1}, {120, 3}, {130, 1}, {140, 1}, {150, 1}, {160, 2}};

  // Builds the file in steps: the catalog record first, then the runs, then the extents and
  // lengths copied into that record. Until that copy the first three extents exist only in `rec`.
  void make_file(int data_fork) {
    Bytes key = test::cat_key(kRootDirId, "frag");
    Bytes data = test::cat_data(kRecFile);
    put_be32(data.data() + filerec::kFileId, kFileId);
    ASSERT_EQ(cat_insert(vs(), 1, key.data(), data.data()), 0);
    const std::uint8_t fork = data_fork ? kForkData : kForkResource;
    std::uint8_t rec[kExtentRecordSize] = {};
    std::uint32_t blocks = 0;
    for (const Run& r : runs_) {
      ASSERT_EQ(alloc_mark_run(vs(), r.first, r.count, 1), 0);
      // `blocks` is the file block at which the run starts: 0, 2, 3, 6, 7, 8 and 9 in turn. It has
      // to be passed before the run's own count is added.
      ASSERT_EQ(fork_add_extent(vs(), fork, kFileId, blocks, r.first, r.count, rec), 0);
      blocks += r.count;
    }
    const std::size_t ext_at = data_fork ? filerec::kDataExtents : filerec::kRsrcExtents;
    const std::size_t len_at = data_fork ? filerec::kDataLogical : filerec::kRsrcLogical;
    ASSERT_TRUE(test::edit_catalog_record(vs(), kRootDirId, "frag", kRecFile, [&](std::uint8_t* d) {
      std::memcpy(d + ext_at, rec, sizeof rec);
      // The logical length ends inside the last block, 5532 bytes against a physical length of
      // 5632, which is stored in the four bytes after it.
      put_be32(d + len_at, blocks * 512 - 100);
      put_be32(d + len_at + 4, blocks * 512);
    }));
    ASSERT_EQ(header(kTreeExtents).leaf_records, 2u);
  }
  // Uses the record editor purely to read: the callback copies the bytes out and changes none. If
  // the callback does not run, the result is empty.
  Bytes file_record() {
    Bytes out;
    test::edit_catalog_record(vs(), kRootDirId, "frag", kRecFile,
                              [&](std::uint8_t* d) { out.assign(d, d + kFileRecordSize); });
    return out;
  }
  // Returns what fork_release returns: 1 when blocks were freed, 0 when the fork had none, -1 when
  // it was refused. The name is a Pascal string with its length in the first byte.
  int release(int data_fork) {
    Bytes pname{4, 'f', 'r', 'a', 'g'};
    return fork_release(vs(), kRootDirId, pname.data(), data_fork);
  }
};

TEST_F(ForkReleaseTest, EveryRunIsFreedAndTheOverflowRecordsGo) {
  for (int data_fork : {1, 0}) {
    SCOPED_TRACE(data_fork);
    SetUp();
    // Taken before the file exists, so the count matches again only if the release gives back all
    // eleven blocks.
    const std::uint16_t free_before = be16(vs().mdb.data() + mdb::kFreeBlocks);
    make_file(data_fork);
    EXPECT_EQ(release(data_fork), 1);
    for (const Run& r : runs_)
      for (std::uint32_t b = r.first; b < r.first + r.count; ++b) EXPECT_FALSE(test::block_in_use(vs(), b)) << b;
    EXPECT_EQ(be16(vs().mdb.data() + mdb::kFreeBlocks), free_before);
    EXPECT_EQ(header(kTreeExtents).depth, 0);
    EXPECT_EQ(header(kTreeExtents).leaf_records, 0u);
    const Bytes d = file_record();
    const std::size_t len_at = data_fork ? filerec::kDataLogical : filerec::kRsrcLogical;
    const std::size_t ext_at = data_fork ? filerec::kDataExtents : filerec::kRsrcExtents;
    // Eight bytes cover the logical and physical lengths, and the twelve below cover the three
    // extents of four bytes each.
    EXPECT_EQ(Bytes(d.begin() + len_at, d.begin() + len_at + 8), Bytes(8, 0));
    EXPECT_EQ(Bytes(d.begin() + ext_at, d.begin() + ext_at + 12), Bytes(12, 0));
    EXPECT_EQ(release(data_fork), 0) << "nothing left to release";
  }
}

TEST_F(ForkReleaseTest, AForkWithoutBlocksOnlyLosesItsLengths) {
  make_file(1);
  // The resource fork is empty but claims a logical length.
  ASSERT_TRUE(test::edit_catalog_record(vs(), kRootDirId, "frag", kRecFile,
                                        [](std::uint8_t* d) { put_be32(d + filerec::kRsrcLogical, 77); }));
  // The result is 0 because no block was freed, yet the stale length of 77 must still be cleared.
  EXPECT_EQ(release(0), 0);
  const Bytes d = file_record();
  EXPECT_EQ(be32(d.data() + filerec::kRsrcLogical), 0u);
  EXPECT_NE(be32(d.data() + filerec::kDataPhysical), 0u) << "the other fork stays";
  EXPECT_EQ(header(kTreeExtents).leaf_records, 2u);
}

TEST_F(ForkReleaseTest, AForkWhoseExtentsDoNotAddUpIsRefusedWhole) {
  // Without its last overflow record the fork is short of blocks: nothing may be freed,
  // or the catalog record would still name runs that the bitmap hands out again.
  make_file(1);
  // Removes the overflow record that starts at file block 9, so the extents found cover 9 of the
  // 11 blocks that the physical length claims.
  ASSERT_EQ(ext_delete(vs(), 1, kForkData, kFileId, 9), 0);
  const Bytes before = file_record();
  const std::uint16_t free_before = be16(vs().mdb.data() + mdb::kFreeBlocks);
  EXPECT_EQ(release(1), -1);
  EXPECT_EQ(file_record(), before);
  EXPECT_EQ(be16(vs().mdb.data() + mdb::kFreeBlocks), free_before);
  // Run 160 is checked too: no record names it any longer, but its blocks stay marked because the
  // refused release leaves the bitmap alone.
  for (const Run& r : runs_) EXPECT_TRUE(test::block_in_use(vs(), r.first)) << r.first;
  EXPECT_EQ(header(kTreeExtents).leaf_records, 1u);
}

// A missing name gives -1, which keeps it apart from the 0 of an existing file with nothing to
// release.
TEST_F(ForkReleaseTest, AMissingFileIsRefused) {
  Bytes pname{4, 'n', 'o', 'n', 'e'};
  EXPECT_EQ(fork_release(vs(), kRootDirId, pname.data(), 1), -1);
}

}  // namespace
}  // namespace ferry

// Record insertion: the room rule, rotation into the left sibling, splits with the new
// node to the left, root growth, index keys that follow a changed first record, and
// insertions that fail without leaving a change behind.
#include "btree/insert.h"

#include "btree/bitmap.h"
#include "btree/search.h"
#include "tree_test_util.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::Bytes;
using test::cat_data;
using test::cat_index;
using test::cat_key;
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

class InsertTest : public test::FreshVolumeTest {
 protected:
  int insert_file(const std::string& name) {
    const Bytes key = cat_key(kParent, name);
    const Bytes data = cat_data(kRecFile);
    return cat_insert(vs(), 1, key.data(), data.data());
  }
  Strings cat(std::uint32_t n) { return node_records(vs(), kTreeCatalog, n); }
  Strings ext(std::uint32_t n) { return node_records(vs(), kTreeExtents, n); }
};

// A root index over two leaves: node 1 with room to spare, node 2 filled by four records.
TreeLayout full_leaf_with_left_sibling() {
  return TreeLayout{
      2, 3, 1, 2, 5,
      {NodeLayout{3, kIndex, 2, 0, 0, {cat_index(kParent, "a", 1), cat_index(kParent, "m", 2)}},
       NodeLayout{1, kLeaf, 1, 2, 0, {file_of_size("a", 110)}},
       NodeLayout{2, kLeaf, 1, 0, 1,
                  {file_of_size("m", 122), file_of_size("o", 122), file_of_size("q", 122),
                   file_of_size("s", 122)}}}};
}

TEST_F(InsertTest, ExactRoomTakesTheRecordAndOneByteLessSplits) {
  // Three records of 378 bytes leave free space at 392: a 110-byte record and its
  // table entry fill the node to the last byte.
  struct Case {
    std::size_t first_size;
    bool splits;
  };
  for (const Case c : {Case{126, false}, Case{128, true}}) {
    SCOPED_TRACE(c.first_size);
    SetUp();
    ASSERT_TRUE(write_tree(vs(), kTreeCatalog,
                           TreeLayout{1, 1, 1, 1, 3,
                                    {NodeLayout{1, kLeaf, 1, 0, 0,
                                              {file_of_size("a", c.first_size), file_of_size("b", 126),
                                               file_of_size("z", 126)}}}}));
    const auto before = header(kTreeCatalog);
    ASSERT_EQ(insert_file("m"), 0);
    const auto after = header(kTreeCatalog);
    EXPECT_EQ(after.leaf_records, 4u);
    if (!c.splits) {
      EXPECT_EQ(cat(1), (Strings{"a", "b", "m", "z"}));
      EXPECT_EQ(after.free, before.free);
      EXPECT_EQ(after.depth, 1);
    } else {
      EXPECT_EQ(after.depth, 2);
      EXPECT_EQ(after.free, before.free - 2);
    }
  }
}

TEST_F(InsertTest, AFullLeafGivesItsFirstRecordToItsLeftSibling) {
  ASSERT_TRUE(write_tree(vs(), kTreeCatalog, full_leaf_with_left_sibling()));
  const auto before = header(kTreeCatalog);
  ASSERT_EQ(insert_file("p"), 0);
  EXPECT_EQ(cat(1), (Strings{"a", "m"}));
  EXPECT_EQ(cat(2), (Strings{"o", "p", "q", "s"}));
  EXPECT_EQ(cat(3), (Strings{"a>1", "o>2"}));
  const auto after = header(kTreeCatalog);
  EXPECT_EQ(after.free, before.free) << "a rotation takes no node";
  EXPECT_EQ(after.leaf_records, before.leaf_records + 1);
}

TEST_F(InsertTest, ARotationThatIsNotEnoughIsFollowedByASplit) {
  // The first record is a small thread record; the new record is a file record with a
  // long name that still does not fit after the thread moved left.
  const std::string big(30, 'o');
  ASSERT_TRUE(write_tree(
      vs(), kTreeCatalog,
      TreeLayout{2, 3, 1, 2, 5,
               {NodeLayout{3, kIndex, 2, 0, 0, {cat_index(kParent, "a", 1), cat_index(kParent, "m", 2)}},
                NodeLayout{1, kLeaf, 1, 2, 0, {file_of_size("a", 110)}},
                NodeLayout{2, kLeaf, 1, 0, 1,
                         {cat_leaf(kParent, "m", kRecDirThread), file_of_size("n", 138),
                          file_of_size("o", 138), file_of_size("p", 138)}}}}));
  ASSERT_EQ(insert_file("o" + big), 0);
  // Node 4 is the first free node: the new left half of node 2.
  EXPECT_EQ(cat(1), (Strings{"a", "m"}));
  EXPECT_EQ(cat(4), (Strings{"n", "o"}));
  EXPECT_EQ(cat(2), (Strings{"o" + big, "p"}));
  EXPECT_EQ(cat(3), (Strings{"a>1", "n>4", "o" + big + ">2"}));
  EXPECT_EQ(header(kTreeCatalog).leaf_records, 6u);
}

TEST_F(InsertTest, AFullLeafWithoutLeftSiblingSplitsToTheLeft) {
  struct Case {
    std::string name;
    Strings left, right, parent;
  };
  const Case cases[] = {
      {"a", {"a", "b"}, {"d", "f", "h"}, {"a>4", "d>1", "x>2"}},  // in front of everything
      {"c", {"b", "c"}, {"d", "f", "h"}, {"b>4", "d>1", "x>2"}},  // position 1
      {"g", {"b", "d"}, {"f", "g", "h"}, {"b>4", "f>1", "x>2"}},  // position 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(write_tree(
        vs(), kTreeCatalog,
        TreeLayout{2, 3, 1, 2, 5,
                 {NodeLayout{3, kIndex, 2, 0, 0, {cat_index(kParent, "b", 1), cat_index(kParent, "x", 2)}},
                  NodeLayout{1, kLeaf, 1, 2, 0,
                           {file_of_size("b", 122), file_of_size("d", 122), file_of_size("f", 122),
                            file_of_size("h", 122)}},
                  NodeLayout{2, kLeaf, 1, 0, 1, {file_of_size("x", 110)}}}}));
    ASSERT_EQ(insert_file(c.name), 0);
    EXPECT_EQ(cat(4), c.left);
    EXPECT_EQ(cat(1), c.right);
    EXPECT_EQ(cat(3), c.parent);
    test::NodeView n, old;
    ASSERT_TRUE(test::read_node(vs(), kTreeCatalog, 4, n));
    ASSERT_TRUE(test::read_node(vs(), kTreeCatalog, 1, old));
    EXPECT_EQ(n.forward, 1u);
    EXPECT_EQ(n.backward, 0u);
    EXPECT_EQ(old.backward, 4u);
    const auto h = header(kTreeCatalog);
    EXPECT_EQ(h.first_leaf, 4u);
    EXPECT_EQ(h.last_leaf, 2u);
    EXPECT_EQ(h.leaf_records, 6u);
    EXPECT_TRUE(test::node_in_use(vs(), kTreeCatalog, 4));
  }
}

TEST_F(InsertTest, SplittingTheRootLeafGrowsANewRoot) {
  struct Case {
    std::string name;
    Strings left, right, root;
  };
  const Case cases[] = {
      {"e", {"b", "d"}, {"e", "f", "h"}, {"b>2", "e>1"}},
      {"a", {"a", "b"}, {"d", "f", "h"}, {"a>2", "d>1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(write_tree(vs(), kTreeCatalog,
                           TreeLayout{1, 1, 1, 1, 4,
                                    {NodeLayout{1, kLeaf, 1, 0, 0,
                                              {file_of_size("b", 122), file_of_size("d", 122),
                                               file_of_size("f", 122), file_of_size("h", 122)}}}}));
    ASSERT_EQ(insert_file(c.name), 0);
    const auto h = header(kTreeCatalog);
    EXPECT_EQ(h.depth, 2);
    EXPECT_EQ(h.root, 3u);
    EXPECT_EQ(h.first_leaf, 2u);
    EXPECT_EQ(h.last_leaf, 1u);
    EXPECT_EQ(cat(2), c.left);
    EXPECT_EQ(cat(1), c.right);
    EXPECT_EQ(cat(3), c.root);
    test::NodeView root;
    ASSERT_TRUE(test::read_node(vs(), kTreeCatalog, 3, root));
    EXPECT_EQ(root.kind, kIndex);
    EXPECT_EQ(root.height, 2);
  }
}

// Depth 3, the leftmost node of every level holding the smallest key.
TreeLayout three_levels(int code) {
  auto leaf = [code](std::uint32_t k) {
    return code == kTreeCatalog ? file_of_size(std::string(1, static_cast<char>('a' + k)), 110)
                                : ext_leaf(0, 20 + k, 0, {{100 + k, 1}});
  };
  auto index = [code](std::uint32_t k, std::uint32_t child) {
    return code == kTreeCatalog ? cat_index(kParent, std::string(1, static_cast<char>('a' + k)), child)
                                : ext_index(0, 20 + k, 0, child);
  };
  return TreeLayout{3, 5, 1, 3, 5,
                  {NodeLayout{5, kIndex, 3, 0, 0, {index(1, 4), index(5, 6)}},
                   NodeLayout{4, kIndex, 2, 6, 0, {index(1, 1), index(3, 2)}},
                   NodeLayout{6, kIndex, 2, 0, 4, {index(5, 3)}},
                   NodeLayout{1, kLeaf, 1, 2, 0, {leaf(1), leaf(2)}},
                   NodeLayout{2, kLeaf, 1, 3, 1, {leaf(3), leaf(4)}},
                   NodeLayout{3, kLeaf, 1, 0, 2, {leaf(5)}}}};
}

TEST_F(InsertTest, ARecordInFrontOfEverythingCarriesItsKeyUpToTheRoot) {
  // Both trees: the catalog does what the extents tree does, so that a later split of
  // the leftmost nodes finds their parent entries.
  for (int code : {kTreeExtents, kTreeCatalog}) {
    SCOPED_TRACE(code);
    SetUp();
    ASSERT_TRUE(write_tree(vs(), code, three_levels(code)));
    if (code == kTreeCatalog) {
      ASSERT_EQ(insert_file("a"), 0);
      EXPECT_EQ(cat(1), (Strings{"a", "b", "c"}));
      EXPECT_EQ(cat(4), (Strings{"a>1", "d>2"}));
      EXPECT_EQ(cat(5), (Strings{"a>4", "f>6"}));
    } else {
      ASSERT_EQ(ext_insert(vs(), 1, 0, 20, 0, 300, 2, 0), 0);
      EXPECT_EQ(ext(1), (Strings{"20", "21", "22"}));
      EXPECT_EQ(ext(4), (Strings{"20>1", "23>2"}));
      EXPECT_EQ(ext(5), (Strings{"20>4", "25>6"}));
    }
    EXPECT_EQ(header(code).leaf_records, 6u);
  }
}

// After every insertion (into room, by rotation, by a split, by a new root) the search
// for the new key made at once, before the catalog changes again, lands where a search
// of the changed tree lands: on the record, in the node it went to.
TEST_F(InsertTest, TheSearchRightAfterAnInsertionFindsTheNewRecord) {
  // Names of varied lengths, in an order that fills the front, the middle and the end.
  Strings names;
  for (int i = 0; i < 48; ++i) {
    const int k = (i * 29) % 48;
    names.push_back(std::string(1 + k % 9, static_cast<char>('a' + k % 26)) + std::to_string(k));
  }
  std::uint32_t node = 0;
  int index = -1;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(insert_file(name), 0);
    node = 77;
    index = 77;
    ASSERT_EQ(cat_search(vs(), 1, kParent, name.c_str(), kRecFile, node, index), 1);
    const std::uint32_t at_once_node = node;
    const int at_once_index = index;
    ++vs().catalog_changes;
    node = 77;
    index = 77;
    ASSERT_EQ(cat_search(vs(), 1, kParent, name.c_str(), kRecFile, node, index), 1);
    EXPECT_EQ(at_once_node, node);
    EXPECT_EQ(at_once_index, index);
  }
  EXPECT_GE(header(kTreeCatalog).depth, 3) << "the names did not make the tree grow";
}

TEST_F(InsertTest, AKeyThatExistsIsRefusedWhateverItsType) {
  ASSERT_TRUE(write_tree(vs(), kTreeCatalog,
                         TreeLayout{1, 1, 1, 1, 2,
                                  {NodeLayout{1, kLeaf, 1, 0, 0,
                                            {cat_leaf(kParent, "Docs", kRecDirectory), file_of_size("x", 110)}}}}));
  for (std::uint8_t type : {kRecFile, kRecDirectory}) {
    const Bytes key = cat_key(kParent, "DOCS");
    const Bytes data = cat_data(type);
    EXPECT_EQ(cat_insert(vs(), 1, key.data(), data.data()), -1) << int{type};
  }
  EXPECT_EQ(cat(1), (Strings{"Docs", "x"}));
  EXPECT_EQ(header(kTreeCatalog).leaf_records, 2u);
}

TEST_F(InsertTest, MalformedRecordsAreRefused) {
  Bytes key = cat_key(kParent, "name");
  const Bytes data = cat_data(kRecFile);
  key[0] = 5;  // shorter than its name
  EXPECT_EQ(cat_insert(vs(), 1, key.data(), data.data()), -1);
  key = cat_key(kParent, "name");
  Bytes odd = data;
  odd[0] = 9;  // no such record type
  EXPECT_EQ(cat_insert(vs(), 1, key.data(), odd.data()), -1);
  EXPECT_EQ(ext_insert(vs(), 1, 0, 20, 0x10000, 5, 1, 0), -1) << "start block beyond 16 bits";
}

TEST_F(InsertTest, AnEmptyTreeTakesNoRecord) {
  const auto before = header(kTreeExtents);
  ASSERT_EQ(before.depth, 0);
  EXPECT_EQ(ext_insert(vs(), 1, 0, 20, 0, 5, 1, 0), 0) << "the extents tree's first record comes from fork_add_extent";
  EXPECT_EQ(header(kTreeExtents).leaf_records, 0u);
  EXPECT_EQ(header(kTreeExtents).free, before.free);
  // A catalog without levels is damaged: an insert into it must not report success.
  ASSERT_TRUE(write_tree(vs(), kTreeCatalog, TreeLayout{}));
  EXPECT_EQ(insert_file("x"), -1);
}

TEST_F(InsertTest, ASplitWithoutNodesForItChangesNothing) {
  // A root split needs two nodes; the tree has one free and the volume no room to grow.
  TreeLayout layout{1, 1, 1, 1, 4,
                {NodeLayout{1, kLeaf, 1, 0, 0,
                          {file_of_size("b", 122), file_of_size("d", 122), file_of_size("f", 122),
                           file_of_size("h", 122)}}}};
  const std::uint32_t total = header(kTreeCatalog).total;
  for (std::uint32_t n = 2; n + 1 < total; ++n) layout.nodes.push_back(NodeLayout{n, kLeaf, 1, 0, 0, {}});
  ASSERT_TRUE(write_tree(vs(), kTreeCatalog, layout));
  ASSERT_EQ(header(kTreeCatalog).free, 1u);
  std::uint32_t first = 0;
  while (alloc_find_run(vs(), 1, first) == 0) ASSERT_EQ(alloc_mark_run(vs(), first, 1, 1), 0);
  const std::uint32_t catalog_size = be32(vs().mdb.data() + mdb::kCatalogSize);

  EXPECT_EQ(insert_file("e"), -1);
  EXPECT_EQ(cat(1), (Strings{"b", "d", "f", "h"}));
  const auto h = header(kTreeCatalog);
  EXPECT_EQ(h.depth, 1);
  EXPECT_EQ(h.root, 1u);
  EXPECT_EQ(h.free, 1u);
  EXPECT_EQ(h.leaf_records, 4u);
  EXPECT_FALSE(test::node_in_use(vs(), kTreeCatalog, total - 1));
  EXPECT_EQ(be32(vs().mdb.data() + mdb::kCatalogSize), catalog_size);
}

TEST_F(InsertTest, ADamagedSiblingStopsTheInsertBeforeAnyChange) {
  ASSERT_TRUE(write_tree(vs(), kTreeCatalog, full_leaf_with_left_sibling()));
  // The left sibling claims more records than its offset table can hold.
  std::array<std::uint8_t, kNodeSize> buf{};
  ASSERT_EQ(cache_read(vs(), kTreeCatalog, 1, buf.data()), 0);
  put_be16(buf.data() + node::kRecordCount, 300);
  ASSERT_EQ(cache_write(vs(), kTreeCatalog, 1, buf.data()), 0);
  const auto before = header(kTreeCatalog);
  EXPECT_EQ(insert_file("p"), -1);
  EXPECT_EQ(cat(2), (Strings{"m", "o", "q", "s"}));
  EXPECT_EQ(cat(3), (Strings{"a>1", "m>2"}));
  EXPECT_EQ(header(kTreeCatalog).free, before.free);
  EXPECT_EQ(header(kTreeCatalog).leaf_records, before.leaf_records);
}

TEST_F(InsertTest, ReplacingAnIndexKeyFollowsFirstRecordsUpward) {
  ASSERT_TRUE(write_tree(vs(), kTreeExtents, three_levels(kTreeExtents)));
  // Node 1 is the first child of node 4, which is the first child of the root.
  EXPECT_EQ(ext_replace_index_key(vs(), 2, 0, 21, 0, 0, 19, 0, 1), 0);
  EXPECT_EQ(ext(4), (Strings{"19>1", "23>2"}));
  EXPECT_EQ(ext(5), (Strings{"19>4", "25>6"}));
  // A second entry changes its own node only.
  EXPECT_EQ(ext_replace_index_key(vs(), 2, 0, 23, 0, 0, 22, 0, 2), 0);
  EXPECT_EQ(ext(4), (Strings{"19>1", "22>2"}));
  EXPECT_EQ(ext(5), (Strings{"19>4", "25>6"}));
  EXPECT_EQ(ext_replace_index_key(vs(), 2, 0, 99, 0, 0, 98, 0, 2), -1) << "no such entry";
  EXPECT_EQ(ext_replace_index_key(vs(), 4, 0, 99, 0, 0, 98, 0, 2), 0) << "above the root";
}

}  // namespace
}  // namespace ferry

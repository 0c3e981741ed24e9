// Searches of both trees and the node map, on hand-built trees laid into a volume that
// hfsutils formatted: the results at the edges of the key range, the record type check,
// the extents key order, and malformed nodes on the path, which must fail cleanly.
#include "btree/search.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "btree/node.h"
#include "support/test_volume.h"
#include "support/tree_builder.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::Bytes;
using test::Node;

// Mounts a blank image for each test, whose body then writes hand-made nodes over the trees and
// searches them. The helpers leave the place a search found in the members `node` and `index`, so
// a test has to check those before it makes its next search.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps gtest from running the test body, so the tests can
    // take a mounted volume for granted.
    if (test::blank_hfs_image().empty()) GTEST_SKIP() << "hfsutils is not installed";
    ASSERT_EQ(tv.mount(test::blank_hfs_image()), 0);
  }

  // A two-level catalog: leaves 1, 2 and 4 under the index root 3; the root directory's
  // own records first, so that the volume still mounts.
  void build_catalog() {
    // Keys sort by parent ID, then name. The root directory's own record lies under parent 1 and
    // its thread under (2, ""), so both come before its children. Records count from 0: Alpha is
    // index 2, Beta 3, Gamma 4.
    write(kTreeCatalog, 1, test::leaf({test::cat_dir(1, "Blank", 2, 6), test::cat_thread(2, 1, "Blank"),
                                       test::cat_leaf(2, "Alpha", kRecDirectory),
                                       test::cat_leaf(2, "Beta", kRecFile),
                                       test::cat_leaf(2, "Gamma", kRecFile)},
                                      2, 0));
    write(kTreeCatalog, 2, test::leaf({test::cat_leaf(2, "Kappa", kRecDirectory),
                                       test::cat_leaf(2, "Lambda", kRecFile)},
                                      4, 1));
    // The thread at (5, "") is the greatest key in the tree, so a search for parent 9 ends behind
    // it, at leaf 4, index 1.
    write(kTreeCatalog, 4, test::leaf({test::cat_leaf(2, "Sigma", kRecFile),
                                       test::cat_leaf(5, "", kRecDirThread)},
                                      0, 2));
    // An index key repeats the first key of its child. A search goes down through the greatest
    // index key not above the one sought: 2:Hotel lies between 1:Blank and 2:Kappa and so leads to
    // leaf 1.
    write(kTreeCatalog, 3, test::index_node(2, {test::cat_index(1, "Blank", 1),
                                                test::cat_index(2, "Kappa", 2),
                                                test::cat_index(2, "Sigma", 4)}));
    // The header has to agree with the nodes written above: depth 2, root 3, 5 + 2 + 2 = 9 leaf
    // records, first leaf 1, last leaf 4, and nodes 1 to 4 in use.
    test::set_tree(tv.vs, kTreeCatalog, 2, 3, 9, 1, 4, {1, 2, 3, 4});
  }

  // A two-level extents tree: leaves 1 and 2 under the index root 3.
  void build_extents() {
    write(kTreeExtents, 1, test::leaf({test::ext_leaf(kForkData, 20, 0, {{100, 3}}),
                                       test::ext_leaf(kForkResource, 20, 0, {{110, 1}}),
                                       test::ext_leaf(kForkData, 21, 0, {{120, 2}})},
                                      2, 0));
    // File 21's data fork is split over both leaves, start block 0 in leaf 1 and 16 here, so that
    // the start block alone decides which leaf a search enters.
    write(kTreeExtents, 2, test::leaf({test::ext_leaf(kForkData, 21, 16, {{130, 2}}),
                                       test::ext_leaf(kForkData, 30, 4, {{140, 2}})},
                                      0, 1));
    write(kTreeExtents, 3, test::index_node(2, {test::ext_index(kForkData, 20, 0, 1),
                                                test::ext_index(kForkData, 21, 16, 2)}));
    test::set_tree(tv.vs, kTreeExtents, 2, 3, 5, 1, 2, {1, 2, 3});
  }

  void write(int code, std::uint32_t n, const Node& node) { test::write_node(tv.vs, code, n, node); }

  // `type` matters at level 1, where a record with the right key but another type gives -2; the
  // level 2 searches here pass 0.
  int cat(int level, std::uint32_t parent, const std::string& name, std::uint8_t type) {
    return cat_search(tv.vs, level, parent, name.c_str(), type, node, index);
  }
  int ext(int level, std::uint8_t fork, std::uint32_t file, std::uint32_t start) {
    return ext_search(tv.vs, level, fork, file, start, node, index);
  }

  test::TestVolume tv;
  std::uint32_t node = 0;
  int index = 0;
};

// What a search should give: 1 for found, 0 for not found, -2 for a record of another type, -1 for
// failure. With 0, `node` and `index` still name the last record below the key, the place after
// which it would be inserted; index -1 means before the first record.
struct Expect {
  int result;
  std::uint32_t node;
  int index;
};

struct CatalogCase {
  int level;
  std::uint32_t parent;
  const char* name;
  std::uint8_t type;
  Expect want;
  const char* why;
};

TEST_F(SearchTest, CatalogResultsAcrossTheKeyRange) {
  build_catalog();
  // Two rows traced: 2:Hotel goes down to leaf 1, whose last key below it is Gamma, giving {0, 1,
  // 4}. 2:Mu goes through Kappa's index record to leaf 2 and ends after Lambda, giving {0, 2, 1}.
  const CatalogCase cases[] = {
      {1, 2, "beta", kRecFile, {1, 1, 3}, "found, case folded"},
      {1, 2, "Beta", kRecDirectory, {-2, 1, 3}, "found with another type"},
      {1, 1, "Aardvark", kRecFile, {0, 1, -1}, "below every key: leftmost leaf, index -1"},
      {1, 0, "Zulu", kRecFile, {0, 1, -1}, "a smaller parent ID is below every key"},
      {1, 9, "Zulu", kRecFile, {0, 4, 1}, "above every key: last leaf, last index"},
      {1, 2, "Aardvark", kRecFile, {0, 1, 1}, "after the thread's empty name"},
      {1, 2, "Hotel", kRecFile, {0, 1, 4}, "between leaves: the lower leaf's end"},
      {1, 2, "Kappa", kRecDirectory, {1, 2, 0}, "equal to an index key"},
      {1, 2, "Mu", kRecFile, {0, 2, 1}, "after the last record of a middle leaf"},
      {1, 5, "", kRecDirThread, {1, 4, 1}, "a thread under an empty name"},
      {1, 2, "", kRecDirThread, {1, 1, 1}, "the root's thread"},
      {2, 2, "Lambda", 0, {0, 3, 1}, "level 2: the greatest index key below"},
      {2, 2, "kappa", 0, {1, 3, 1}, "level 2: the equal index key"},
      {2, 1, "Aa", 0, {0, 3, -1}, "level 2: below every index key"},
  };
  for (const CatalogCase& c : cases) {
    // 77 is neither a node nor an index expected here, so a search that leaves its outputs unset
    // shows up as a mismatch instead of passing on the values of the case before.
    node = 77;
    index = 77;
    EXPECT_EQ(cat(c.level, c.parent, c.name, c.type), c.want.result) << c.why;
    EXPECT_EQ(node, c.want.node) << c.why;
    EXPECT_EQ(index, c.want.index) << c.why;
  }
}

// A node of many records that is searched again unchanged is searched by halves once
// its keys are known in good order, and still in order when they are not (two records
// swapped, a malformed key past where the scan stops): every search lands where the
// scan in order landed on the same node.
TEST_F(SearchTest, ASearchByHalvesLandsWhereTheScanLands) {
  // With the two records here and the fourteen files below, the leaf holds 16 records; file number
  // i sits at index i + 1.
  std::vector<Bytes> records = {test::cat_dir(1, "Blank", 2, 6), test::cat_thread(2, 1, "Blank")};
  // The zero in front of one-digit numbers keeps the names in key order: F2 would sort after F14,
  // but F02 sorts before it.
  for (int i = 1; i <= 14; ++i)
    records.push_back(test::cat_leaf(2, "F" + std::string(i < 10 ? "0" : "") + std::to_string(i), kRecFile, 2));
  std::vector<Bytes> swapped = records;
  // Indexes 6 and 11 are F05 and F10. With those two exchanged, halving could turn the wrong way
  // and end elsewhere than a scan from the front does.
  std::swap(swapped[6], swapped[11]);
  std::vector<Bytes> bad_key = records;
  // Index 14 is F13, and byte 6 of a catalog key is the length of its name.
  bad_key[14][6] = 40;  // a name longer than 31 near the node's end
  const std::vector<std::pair<const char*, std::vector<Bytes>>> nodes = {
      {"in good order", records}, {"two records swapped", swapped}, {"a malformed key", bad_key}};
  const char* names[] = {"", "Blank", "F01", "f05", "F05a", "F09", "F10", "F13", "F14", "F99", "A", "Zulu"};
  for (const auto& [what, held] : nodes)
    for (std::uint32_t parent : {1u, 2u, 3u})
      for (const char* name : names) {
        // The leaf is written again for each key, so the first search meets a node that has just
        // changed; its answer is the one the repeats are held to.
        write(kTreeCatalog, 1, test::leaf(held, 0, 0));
        test::set_tree(tv.vs, kTreeCatalog, 1, 1, static_cast<std::uint32_t>(held.size()), 1, 1, {1});
        node = 77;
        index = 77;
        const int first = cat(1, parent, name, kRecFile);
        const std::uint32_t first_node = node;
        const int first_index = index;
        // Twice more, each after the volume's generation moved (so that neither is the
        // answer kept from the search before): by then the node was checked for its order.
        for (int again = 0; again < 2; ++again) {
          // Without this step the repeat could be answered from the remembered result, and the
          // search by halves would not be tested at all.
          ++tv.vs.catalog_changes;
          node = 77;
          index = 77;
          EXPECT_EQ(cat(1, parent, name, kRecFile), first) << what << " " << parent << ":" << name;
          EXPECT_EQ(node, first_node) << what << " " << parent << ":" << name;
          EXPECT_EQ(index, first_index) << what << " " << parent << ":" << name;
        }
      }
}

// A search made again before the volume changes may take the last answer; any change
// of a node (here: the leaf rewritten without the record, then with it elsewhere) gives
// the answer the tree now holds.
TEST_F(SearchTest, ASearchAfterAChangeSeesTheChange) {
  build_catalog();
  ASSERT_EQ(cat(1, 2, "Gamma", kRecFile), 1);
  EXPECT_EQ(cat(1, 2, "Gamma", kRecFile), 1);
  EXPECT_EQ(node, 1u);
  EXPECT_EQ(index, 4);
  write(kTreeCatalog, 1, test::leaf({test::cat_dir(1, "Blank", 2, 6), test::cat_thread(2, 1, "Blank"),
                                     test::cat_leaf(2, "Alpha", kRecDirectory),
                                     test::cat_leaf(2, "Beta", kRecFile)},
                                    2, 0));
  // With Gamma gone, the last record below its key is Beta at index 3. An answer kept from before
  // the write would still say found, at index 4.
  EXPECT_EQ(cat(1, 2, "Gamma", kRecFile), 0);
  EXPECT_EQ(index, 3);
  write(kTreeCatalog, 1, test::leaf({test::cat_dir(1, "Blank", 2, 6), test::cat_thread(2, 1, "Blank"),
                                     test::cat_leaf(2, "Gamma", kRecDirectory)},
                                    2, 0));
  // Gamma is back, now as a directory and at index 2 because Alpha and Beta are gone. The key
  // matches and the type does not, hence -2 along with the place of the record.
  EXPECT_EQ(cat(1, 2, "Gamma", kRecFile), -2);
  EXPECT_EQ(index, 2);
}

// A search made again for the same key with another record type, before the catalog
// changes, answers as a search of the tree would: the same place, found or not, and a
// record of another type than asked for as -2.
TEST_F(SearchTest, ASearchForAnotherTypeAnswersAsTheTreeDoes) {
  build_catalog();
  const std::pair<std::uint32_t, const char*> keys[] = {
      {2, "Alpha"}, {2, "beta"}, {2, "Hotel"}, {5, ""}, {2, ""}, {9, "Zulu"}};
  const std::uint8_t types[] = {kRecDirectory, kRecFile, kRecDirThread, kRecFileThread};
  for (const auto& [parent, name] : keys)
    for (std::uint8_t first : types)
      for (std::uint8_t then : types) {
        // The first step of the change counter drops what the previous round left, so `first` is
        // really searched. The search for `then` follows with no change between and may reuse that
        // answer; the second step forces a new search to compare it with.
        ++tv.vs.catalog_changes;
        ASSERT_NE(cat(1, parent, name, first), -1);
        node = 77;
        index = 77;
        const int kept = cat(1, parent, name, then);
        const std::uint32_t kept_node = node;
        const int kept_index = index;
        ++tv.vs.catalog_changes;
        node = 77;
        index = 77;
        const std::string why = std::to_string(parent) + ":" + name + " type " + std::to_string(first) +
                                " then " + std::to_string(then);
        EXPECT_EQ(kept, cat(1, parent, name, then)) << why;
        EXPECT_EQ(kept_node, node) << why;
        EXPECT_EQ(kept_index, index) << why;
      }
}

// Bad arguments fail with -1 before the outputs are touched. An empty catalog is an error too,
// unlike an empty extents tree, which gives a plain not found.
TEST_F(SearchTest, CatalogRefusals) {
  build_catalog();
  node = 77;
  index = 77;
  EXPECT_EQ(cat(3, 2, "Beta", 0), -1) << "level above the depth";
  EXPECT_EQ(cat(0, 2, "Beta", 0), -1) << "level 0";
  // Catalog names hold at most 31 characters, so 32 is the shortest length to be refused.
  EXPECT_EQ(cat(1, 2, std::string(32, 'x'), kRecFile), -1) << "name of 32 characters";
  EXPECT_EQ(node, 77u);
  EXPECT_EQ(index, 77);
  test::set_tree(tv.vs, kTreeCatalog, 0, 0, 0, 0, 0, {});
  EXPECT_EQ(cat(1, 2, "Beta", kRecFile), -1) << "an empty catalog";
}

TEST_F(SearchTest, SearchesNeverWrite) {
  build_catalog();
  build_extents();
  // Taken after the trees are built, since building them writes nodes and the comparison should
  // cover the searches alone.
  const std::uint64_t before = tv.vs.generation;
  tv.disk.clear_calls();
  cat(1, 2, "Lambda", kRecFile);
  cat(2, 2, "Lambda", 0);
  ext(1, kForkData, 21, 16);
  EXPECT_EQ(tv.vs.generation, before);
  EXPECT_EQ(tv.disk.count(DiskService::write), 0u);
}

TEST_F(SearchTest, ExtentsKeyOrder) {
  build_extents();
  struct Case {
    std::uint8_t fork;
    std::uint32_t file;
    std::uint32_t start;
    Expect want;
    const char* why;
  };
  // Extents keys sort by file ID, then fork, then start block: (20, data, 0), (20, resource, 0),
  // (21, data, 0). 65,552 is 65,536 + 16, so cut to 16 bits it would wrongly equal the record at
  // block 16; it has to compare as greater and give 0.
  const Case cases[] = {
      {kForkResource, 20, 0, {1, 1, 1}, "the resource fork follows the data fork"},
      {kForkData, 20, 5, {0, 1, 0}, "between (20, data, 0) and (20, resource, 0)"},
      {kForkData, 21, 16, {1, 2, 0}, "start block 16"},
      {kForkData, 21, 65552, {0, 2, 0}, "65,552 does not match the 16-bit start block 16"},
      {kForkData, 19, 0, {0, 1, -1}, "below every key"},
      {kForkResource, 99, 0, {0, 2, 1}, "above every key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext(1, c.fork, c.file, c.start), c.want.result) << c.why;
    EXPECT_EQ(node, c.want.node) << c.why;
    EXPECT_EQ(index, c.want.index) << c.why;
  }
  EXPECT_EQ(ext(2, kForkData, 21, 20), 0);
  EXPECT_EQ(node, 3u);
  EXPECT_EQ(index, 1);
}

TEST_F(SearchTest, EmptyExtentsTreeGivesNotFound) {
  // A freshly formatted volume has no overflow records.
  node = 77;
  index = 77;
  // Not found in an empty tree is reported as node 0, index -1. Node 0 is the header, so it cannot
  // be mistaken for a leaf.
  EXPECT_EQ(ext(1, kForkData, 16, 0), 0);
  EXPECT_EQ(node, 0u);
  EXPECT_EQ(index, -1);
}

// One damage done to the two-level catalog, and a search whose path crosses it.
struct Damage {
  const char* what;
  std::uint32_t node;
  std::function<void(Node&)> harm;
  const char* name = "Lambda";
};

TEST_F(SearchTest, MalformedNodesOnThePathFail) {
  // These return closures that run later, in the loop below, so they must capture `at` and `v` by
  // value; references would dangle once the helper has returned.
  auto set16 = [](std::size_t at, std::uint16_t v) { return [=](Node& n) { put_be16(n.data() + at, v); }; };
  auto set8 = [](std::size_t at, std::uint8_t v) { return [=](Node& n) { n[at] = v; }; };
  auto set32 = [](std::size_t at, std::uint32_t v) { return [=](Node& n) { put_be32(n.data() + at, v); }; };
  // Record offsets are stored backwards from the node's end: 510 for record 0, 508 for record 1,
  // 506 for the next. Record 1 is Lambda in leaf 2 and the index record leading to leaf 2 in root
  // 3. Within a record, byte 0 is the key length, byte 6 the name length and byte 38 the child
  // number. A name length of 12 passes the limit of 31 but overruns the key of the six-letter
  // Lambda.
  const Damage damages[] = {
      {"root without records", 3, set16(node::kRecordCount, 0)},
      {"leaf where an index node belongs", 3, set8(node::kKind, node::kKindLeaf)},
      {"height byte off by one", 2, set8(node::kHeight, 2)},
      {"record count beyond what a node holds", 2, set16(node::kRecordCount, 300)},
      {"record count larger than the table", 2, set16(node::kRecordCount, 40)},
      {"record offset outside the node", 2, set16(508, 600)},
      {"record offsets falling", 2, set16(508, 12)},
      {"first record not at 14", 2, set16(510, 16)},
      {"free space running into the table", 2, set16(506, 509)},
      {"key length past its record", 2, [](Node& n) { n[be16(n.data() + 508)] = 200; }},
      {"name longer than 31", 2, [](Node& n) { n[be16(n.data() + 508) + 6] = 40; }},
      {"name past its key", 2, [](Node& n) { n[be16(n.data() + 508) + 6] = 12; }},
      {"child outside the tree file", 3, [](Node& n) { put_be32(n.data() + be16(n.data() + 508) + 38, 5000); }},
      {"child 0, the header", 3, [](Node& n) { put_be32(n.data() + be16(n.data() + 508) + 38, 0); }},
      {"child pointing back at the root", 3, [](Node& n) { put_be32(n.data() + be16(n.data() + 508) + 38, 3); }},
      {"index record too short for its child", 3, [](Node& n) { n[be16(n.data() + 508)] = 40; }},
      {"root outside the tree file", 0, set32(header::kRoot, 999)},
      {"root 0", 0, set32(header::kRoot, 0)},
      {"header of another kind", 0, set8(node::kKind, node::kKindLeaf)},
      {"header record too short", 0, set16(508, 30)},
      {"leaf record without data", 1,
       [](Node& n) { n = test::leaf({test::cat_key(2, "Alpha"), test::cat_leaf(2, "Beta", kRecFile)}, 2, 0); },
       "Alpha"},
  };
  for (const Damage& d : damages) {
    // Writing the whole tree again keeps damage to nodes 1 to 4 from reaching the next case, which
    // could then fail for the wrong reason.
    build_catalog();
    Node n = test::read_node(tv.vs, kTreeCatalog, d.node);
    d.harm(n);
    write(kTreeCatalog, d.node, n);
    node = 77;
    index = 77;
    EXPECT_EQ(cat(1, 2, d.name, kRecFile), -1) << d.what;
    // A failed search must leave the caller's outputs as they were, even when the damage is met
    // only after some levels have been passed.
    EXPECT_EQ(node, 77u) << d.what;
  }
}

TEST_F(SearchTest, MalformedExtentsKeyFails) {
  build_extents();
  Node n = test::read_node(tv.vs, kTreeExtents, 2);
  // Record 0 is harmed while the search wants record 1, (30, data, 4): a bad key that is merely
  // passed on the way has to fail the search as well.
  n[be16(n.data() + 510)] = 3;  // key length 3: too short for the fields
  write(kTreeExtents, 2, n);
  EXPECT_EQ(ext(1, kForkData, 30, 4), -1);
}

TEST_F(SearchTest, UnreadableNodeFails) {
  build_catalog();
  // The second mount starts from the disk's bytes, so the tree built in the cache has to be
  // written out first.
  ASSERT_EQ(volume_flush(tv.vs), 0);
  std::uint32_t sector = 0;
  ASSERT_EQ(cache_sector(tv.vs, kTreeCatalog, 2, sector), 0);
  // A fresh mount, so that node 2 is not in the cache.
  test::TestVolume again;
  ASSERT_EQ(again.mount(tv.disk.bytes(0)), 0);
  // Set after the mount, so that the error strikes the search and not the mounting.
  again.disk.fail_sector(0, sector);
  EXPECT_EQ(cat_search(again.vs, 1, 2, "Lambda", kRecFile, node, index), -1);
  // Beta lies in leaf 1, and its path does not touch the bad sector: one unreadable leaf must not
  // spoil searches that go elsewhere.
  EXPECT_EQ(cat_search(again.vs, 1, 2, "Beta", kRecFile, node, index), 1);
}

// --- the node map -----------------------------------------------------------------------

std::uint32_t free_nodes(VolumeState& vs, int code) {
  return be32(test::read_node(vs, code, 0).data() + header::kFreeNodes);
}
// Record 2 of the header node is its map, one bit a node with the high bit first. `i` counts bytes
// from the start of that record and is not checked against its end, so callers must stay inside
// it.
std::uint8_t header_map_byte(VolumeState& vs, int code, int i) {
  Node h = test::read_node(vs, code, 0);
  std::uint16_t start = 0, end = 0;
  EXPECT_TRUE(bt_record_bounds(h.data(), 2, start, end));
  return h[start + i];
}

TEST_F(SearchTest, MapBitsAndFreeCount) {
  const std::uint32_t free_before = free_nodes(tv.vs, kTreeCatalog);
  // Node 9 is bit 9 % 8 = 1 of byte 9 / 8 = 1, and 0x80 >> 1 is 0x40. Setting a bit also takes one
  // off the header's free count, and clearing it gives one back.
  ASSERT_EQ(bt_map_set(tv.vs, kTreeCatalog, 9, true), 0);
  EXPECT_EQ(header_map_byte(tv.vs, kTreeCatalog, 1) & 0x40, 0x40);
  EXPECT_EQ(free_nodes(tv.vs, kTreeCatalog), free_before - 1);
  ASSERT_EQ(bt_map_set(tv.vs, kTreeCatalog, 9, false), 0);
  EXPECT_EQ(header_map_byte(tv.vs, kTreeCatalog, 1) & 0x40, 0);
  EXPECT_EQ(free_nodes(tv.vs, kTreeCatalog), free_before);
  EXPECT_EQ(bt_node_count(tv.vs, kTreeCatalog), 22u);
  // The file has 22 nodes, numbered 0 to 21, so 22 is the first number outside it even though the
  // header's map has bits to spare.
  EXPECT_EQ(bt_map_set(tv.vs, kTreeCatalog, 22, true), -1) << "beyond the tree file";
  EXPECT_EQ(bt_map_set(tv.vs, kTreeBitmap, 1, true), -1) << "not a tree";
}

TEST_F(SearchTest, MarkingWithNoFreeNodeIsRefused) {
  Node h = test::read_node(tv.vs, kTreeExtents, 0);
  put_be32(h.data() + header::kFreeNodes, 0);
  write(kTreeExtents, 0, h);
  const std::uint64_t before = tv.vs.generation;
  // Marking node 5 would take the free count below zero, so it is refused before the map or the
  // header is written.
  EXPECT_EQ(bt_map_set(tv.vs, kTreeExtents, 5, true), -1);
  EXPECT_EQ(tv.vs.generation, before) << "nothing may be written";
  EXPECT_EQ(bt_map_set(tv.vs, kTreeExtents, 5, false), 0) << "freeing needs no free node";
}

class MapChainTest : public SearchTest {
 protected:
  // A catalog of 2,100 nodes (the file stretched over the volume's blocks for the test)
  // whose header map covers 2,048 nodes and whose map node 20 covers the rest.
  void SetUp() override {
    SearchTest::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function alone. Without this check the code
    // below would go on with a volume that was never mounted.
    if (IsSkipped()) return;
    put_be32(tv.vs.mdb.data() + mdb::kCatalogSize, 2100 * 512);
    // The run must agree with the size set above: 2,100 blocks of 512 bytes from block 22, one
    // node a block, so that node n lies at block 22 + n.
    tv.vs.catalog_file_runs = {{22, 2100}};
    Node h = test::read_node(tv.vs, kTreeCatalog, 0);
    std::uint16_t start = 0, end = 0;
    ASSERT_TRUE(bt_record_bounds(h.data(), 2, start, end));
    ASSERT_EQ(end - start, 256) << "hfsutils writes a 256-byte header map";
    // 256 bytes are 2,048 bits, for nodes 0 to 2047. The forward link names the map node that goes
    // on from node 2048.
    put_be32(h.data() + node::kForwardLink, 20);
    write(kTreeCatalog, 0, h);
    Node map{};
    map[node::kKind] = node::kKindMap;
    put_be16(map.data() + node::kRecordCount, 1);
    // The map is one record from 14 to 506: 492 bytes, or 3,936 bits, for nodes 2048 to 5983. The
    // rest of the node is zero, so its nodes count as free and its forward link of 0 ends the
    // chain.
    put_be16(map.data() + 510, 14);
    put_be16(map.data() + 508, 506);
    write(kTreeCatalog, 20, map);
  }
};

TEST_F(MapChainTest, NodesPastTheHeaderMapLiveInTheMapNode) {
  ASSERT_EQ(bt_map_set(tv.vs, kTreeCatalog, 2048, true), 0);
  EXPECT_EQ(test::read_node(tv.vs, kTreeCatalog, 20)[14], 0x80);
  ASSERT_EQ(bt_map_set(tv.vs, kTreeCatalog, 2058, true), 0);
  // Bits in a map node count from the first node it covers: 2058 - 2048 = 10, which is byte 1, bit
  // 2, so 0x80 >> 2 = 0x20 at offset 14 + 1.
  EXPECT_EQ(test::read_node(tv.vs, kTreeCatalog, 20)[15], 0x20);
}

TEST_F(MapChainTest, BrokenChainsAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t node;
    std::function<void(Node&)> harm;
  };
  const Case cases[] = {
      {"no forward link", 0, [](Node& n) { put_be32(n.data() + node::kForwardLink, 0); }},
      {"link outside the tree", 0, [](Node& n) { put_be32(n.data() + node::kForwardLink, 9999); }},
      {"map node of another kind", 20, [](Node& n) { n[node::kKind] = node::kKindLeaf; }},
      {"map node with two records", 20, [](Node& n) {
         // Both records get well-formed bounds, 14 to 200 and 200 to 300, so the count of two is
         // what is wrong with the node.
         put_be16(n.data() + node::kRecordCount, 2);
         put_be16(n.data() + 508, 200);
         put_be16(n.data() + 506, 300);
       }},
      {"map node pointing at itself", 20, [](Node& n) { put_be32(n.data() + node::kForwardLink, 20); }},
  };
  for (const Case& c : cases) {
    // Mounts a fresh volume and chain, since the case before left a harmed node and perhaps a
    // larger file size behind.
    SetUp();
    Node n = test::read_node(tv.vs, kTreeCatalog, c.node);
    c.harm(n);
    write(kTreeCatalog, c.node, n);
    // The self-link needs a node past the map node's 3,936 bits, so that the chain goes
    // on from it: the walk must end rather than go round.
    const bool self_link = std::string(c.what).find("itself") != std::string::npos;
    // 2048 + 3,936 = 5984 is the first node past the map node's range, whereas 2050 lies within it
    // and would be found before the self-link is followed.
    const std::uint32_t target = self_link ? 2048 + 492 * 8 : 2050;
    if (self_link) put_be32(tv.vs.mdb.data() + mdb::kCatalogSize, (target + 1) * 512);
    const std::uint64_t before = tv.vs.generation;
    EXPECT_EQ(bt_map_set(tv.vs, kTreeCatalog, target, true), -1) << c.what;
    // The chain has to be checked before anything is written, so a refusal leaves the volume's
    // generation where it was.
    EXPECT_EQ(tv.vs.generation, before) << c.what;
  }
}

}  // namespace
}  // namespace ferry

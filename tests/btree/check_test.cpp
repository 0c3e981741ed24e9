// The volume checker: volumes hfsutils wrote and the real images check clean; each kind
// of damage done to a clean volume is named; random damage never crashes it.
#include "btree/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "btree/bitmap.h"
#include "btree/node.h"
#include "btree/search.h"
#include "support/macbinary.h"
#include "support/test_volume.h"
#include "support/tree_builder.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::Bytes;
using test::Node;

// Reads a field straight from the image bytes, where the master block starts at byte 1024 (sector
// 2). It serves while no volume is mounted; the tests read the mounted copy in tv.vs.mdb instead.
std::uint16_t mdb16(const Bytes& image, std::size_t field) { return be16(image.data() + 1024 + field); }

// A diskette hfsutils filled: nested directories, a file with a resource fork, enough
// entries for index nodes in the catalog, and a file written into a fragmented free
// space, so that its extents continue in the extents tree. Made once per test program.
const Bytes& rich_image() {
  // The lambda runs at the first call only. An empty result is kept as well, so when a step fails
  // the tests that need the image skip without trying to build it again.
  static const Bytes image = []() -> Bytes {
    if (!test::hfsutils_available()) return {};
    const std::string dir = test::process_temp_dir();
    const std::string img = dir + "/rich.img";
    if (!test::make_hfs_image(img, 2880, "Rich")) return {};
    // 1500 data bytes and 700 resource bytes take 3 and 2 blocks of 512. The MacBinary wrapping
    // carries both forks through the one hcopy -m.
    test::MacFile letter{"Letter", "TEXT", "ttxt", test::pattern_bytes(1500), test::pattern_bytes(700, 3)};
    test::write_file(dir + "/letter.bin", test::macbinary_encode(letter));
    test::write_file(dir + "/small.bin", test::pattern_bytes(3000, 1));
    test::write_file(dir + "/big.bin", test::pattern_bytes(60000, 2));
    std::string cmd = "hmkdir :Docs :Docs:Old :Games && hcopy -m " + test::shell_quote(dir + "/letter.bin") +
                      " :Docs:Letter";
    for (int i = 0; i < 40; ++i) cmd += " && hmkdir ':Games:Level " + std::to_string(i) + "'";
    for (int i = 10; i < 70; ++i) cmd += " && hcopy -r " + test::shell_quote(dir + "/small.bin") + " :s" + std::to_string(i);
    if (!test::run_hfs_on(img, cmd).ok()) return {};
    // Fill what is left, free every other small file, and write a file larger than a gap.
    const std::uint32_t free_blocks = mdb16(test::read_file(img), mdb::kFreeBlocks);
    // Leaves 4 blocks free, so that the later file has to live almost wholly in the holes made by
    // the deletions.
    test::write_file(dir + "/fill.bin", Bytes((free_blocks - 4) * 512u, 0));
    cmd = "hcopy -r " + test::shell_quote(dir + "/fill.bin") + " :fill";
    // Only s10, s12, ..., s68 go; the odd ones between them stay, so the holes cannot join up.
    // Each hole comes from 3000 bytes, that is 6 blocks, while the 60000 bytes of big need 118,
    // far more than the three extents of a file record can reach.
    for (int i = 10; i < 70; i += 2) cmd += " && hdel :s" + std::to_string(i);
    cmd += " && hcopy -r " + test::shell_quote(dir + "/big.bin") + " :Docs:big";
    if (!test::run_hfs_on(img, cmd).ok()) return {};
    return test::read_file(img);
  }();
  return image;
}

// Mounts the rich image for each test. The helpers change the mounted volume in tv, never the
// shared image, which is const, and problems() then checks whatever state tv is in.
class CheckTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running. EachDamageIsNamed also
  // calls it by hand, to get an undamaged volume for each row of its table.
  void SetUp() override {
    if (rich_image().empty()) GTEST_SKIP() << "hfsutils is not installed or failed";
    ASSERT_EQ(tv.mount(rich_image()), 0);
  }

  // Returns the problem lines; the return code and the tallies of the same run are left in
  // `result` and `counts`, so read those only after this call.
  std::vector<std::string> problems() {
    std::vector<std::string> out;
    result = volume_check(tv.vs, out, counts);
    return out;
  }

  // The leaf node and span of a catalog record.
  RecordSpan find(std::uint32_t parent, const std::string& name, std::uint8_t type, std::uint32_t& node) {
    int index = 0;
    RecordSpan s;
    // EXPECT, since ASSERT cannot be used in a function that returns a value: after a miss the
    // lines below still run, and the name in the message tells which record was wanted.
    EXPECT_EQ(cat_search(tv.vs, 1, parent, name.c_str(), type, node, index), 1) << name;
    Node buf = test::read_node(tv.vs, kTreeCatalog, node);
    EXPECT_TRUE(bt_record_span(buf.data(), index, s));
    return s;
  }

  // Changes the data of a catalog record in place.
  void edit(std::uint32_t parent, const std::string& name, std::uint8_t type,
            const std::function<void(std::uint8_t* data)>& change) {
    // find() gives the record's place, then the node is read again, changed in a local copy and
    // written back whole. `change` gets a bare pointer to the record's data and must stay within
    // the record, whose length is fixed here.
    std::uint32_t node = 0;
    const RecordSpan s = find(parent, name, type, node);
    Node buf = test::read_node(tv.vs, kTreeCatalog, node);
    change(buf.data() + s.data);
    test::write_node(tv.vs, kTreeCatalog, node, buf);
  }

  // The ID found here is also the parent under which the directory's own thread record is filed,
  // with an empty name; the thread damages below look it up that way.
  std::uint32_t dir_id(std::uint32_t parent, const std::string& name) {
    std::uint32_t node = 0;
    const RecordSpan s = find(parent, name, kRecDirectory, node);
    return be32(test::read_node(tv.vs, kTreeCatalog, node).data() + s.data + dirrec::kDirId);
  }

  // Changes the bitmap alone and leaves the master block's free count as it was. Block 4100, for
  // example, is bit 4 of bitmap block 1: byte 0, mask 0x80 >> 4 = 0x08.
  void set_bit(std::uint32_t block, bool on) {
    Node b = test::read_node(tv.vs, kTreeBitmap, block / 4096);
    const auto bit = static_cast<std::uint8_t>(0x80 >> (block % 8));
    std::uint8_t& byte = b[(block % 4096) / 8];
    byte = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
    test::write_node(tv.vs, kTreeBitmap, block / 4096, b);
  }

  // For damage outside a catalog record's data: links, kind, height, keys, and the tree header and
  // map, which are both in node 0.
  void edit_node(int code, std::uint32_t n, const std::function<void(Node&)>& change) {
    Node buf = test::read_node(tv.vs, code, n);
    change(buf);
    test::write_node(tv.vs, code, n, buf);
  }

  TreeHeader header(int code) {
    Node buf{};
    TreeHeader h;
    EXPECT_EQ(bt_read_header(tv.vs, code, buf.data(), h), 0);
    return h;
  }

  test::TestVolume tv;
  CheckCounts counts;
  // None of the codes the tests expect (0, 1, -1), so a check that never ran cannot pass for one
  // that did.
  int result = -9;
};

TEST_F(CheckTest, HfsutilsVolumeIsClean) {
  const auto found = problems();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
  // The volume is what the test meant to build.
  EXPECT_GE(header(kTreeCatalog).depth, 2) << "the catalog has index nodes";
  // The damage tests rely on this shape as well: without an overflow record for big, or with a
  // catalog of one leaf, some of their edits would have nothing to act on.
  EXPECT_GE(header(kTreeExtents).leaf_records, 1u) << "a fork continues in the extents tree";
  EXPECT_EQ(counts.files, 30u + 3);        // s11, s13, ..., fill, Letter, big
  EXPECT_EQ(counts.directories, 43u + 1);  // Docs, Old, Games, 40 levels, and the root
  EXPECT_EQ(counts.free_blocks, be16(tv.vs.mdb.data() + mdb::kFreeBlocks));
  // The two tallies must add up to the whole volume, so no block is left out or counted twice.
  EXPECT_EQ(counts.used_blocks + counts.free_blocks, be16(tv.vs.mdb.data() + mdb::kTotalBlocks));
}

// The using-declarations make the protected helpers public: the harms are lambdas outside the
// class and reach the fixture only through a CheckDamage reference.
class CheckDamage : public CheckTest {
 public:
  using CheckTest::dir_id;
  using CheckTest::edit;
  using CheckTest::edit_node;
  using CheckTest::header;
  using CheckTest::set_bit;
  using CheckTest::tv;

  // The first extent's first block of a file's data fork, in the root.
  std::uint16_t data_start(const std::string& name) {
    // Uses edit() merely to read; the node is written back unchanged.
    std::uint16_t start = 0;
    edit(kRootDirId, name, kRecFile, [&](std::uint8_t* d) { start = be16(d + filerec::kDataExtents); });
    return start;
  }
  std::uint32_t file_id(std::uint32_t parent, const std::string& name) {
    std::uint32_t id = 0;
    edit(parent, name, kRecFile, [&](std::uint8_t* d) { id = be32(d + filerec::kFileId); });
    return id;
  }
  std::string expect;  // set by a harm whose line depends on the volume's layout

  // The second leaf of the catalog.
  std::uint32_t second_leaf() {
    // The first leaf's forward link. In a catalog of a single leaf it would be 0, the header node,
    // and the harms would then damage the header instead of a leaf.
    const std::uint32_t first = header(kTreeCatalog).first_leaf;
    return be32(test::read_node(tv.vs, kTreeCatalog, first).data() + node::kForwardLink);
  }
};

std::string num(std::uint32_t v) { return std::to_string(v); }

// One damage and the line the checker must give for it: a part of one problem line,
// `expected`, or the harm's own `d.expect` when it sets one.
struct Damage {
  const char* what;
  // Runs on a freshly mounted volume and may set d.expect when block numbers or IDs in the line
  // are known only then.
  std::function<void(CheckDamage&)> harm;
  std::string expected;
};

TEST_F(CheckDamage, EachDamageIsNamed) {
  const Damage damages[] = {
      {"valence off by one",
       [](CheckDamage& d) { d.edit(1, "Rich", kRecDirectory, [](std::uint8_t* d) {
                            put_be16(d + dirrec::kValence, static_cast<std::uint16_t>(be16(d + dirrec::kValence) + 1));
                          }); },
       "catalog: directory 2 has valence"},
      {"master block file count",
       [](CheckDamage& d) { put_be32(d.tv.vs.mdb.data() + mdb::kFileCount, 99); },
       "master block: 99 files, the catalog has 33"},
      {"master block root directory count",
       [](CheckDamage& d) { put_be16(d.tv.vs.mdb.data() + mdb::kRootDirCount, 7); },
       "master block: 7 directories in the root, the catalog has 2"},
      {"next ID below an ID in use",
       [](CheckDamage& d) { put_be32(d.tv.vs.mdb.data() + mdb::kNextId, 16); },
       "master block: next ID 16"},
      {"free count",
       [](CheckDamage& d) {
         // Only the recorded count moves, up by 3; the bitmap is untouched, so the two disagree.
         std::uint8_t* m = d.tv.vs.mdb.data();
         put_be16(m + mdb::kFreeBlocks, static_cast<std::uint16_t>(be16(m + mdb::kFreeBlocks) + 3));
       },
       "free blocks, the bitmap has"},
      {"used block free in the bitmap",
       [](CheckDamage& d) { d.set_bit(d.data_start("s11"), false); },
       " in use but free in the bitmap"},
      {"unused block marked",
       [](CheckDamage& d) {
         // The search marks nothing, so the block it returns is still free and belongs to no file.
         // Its number depends on the layout, hence the line built at run time.
         std::uint32_t free_block = 0;
         ASSERT_EQ(alloc_find_run(d.tv.vs, 1, free_block), 0);
         d.set_bit(free_block, true);
         d.expect = "bitmap: block " + num(free_block) + " marked in the bitmap but unused";
       },
       ""},
      {"physical length beyond the extents",
       [](CheckDamage& d) { d.edit(kRootDirId, "s11", kRecFile, [](std::uint8_t* d) {
                            // One block of 512 more than the extents hold.
                            put_be32(d + filerec::kDataPhysical, be32(d + filerec::kDataPhysical) + 512);
                          }); },
       "data fork: extents cover "},
      {"logical length above physical",
       [](CheckDamage& d) { d.edit(kRootDirId, "s13", kRecFile, [](std::uint8_t* d) {
                            // One byte past the allocated space, the smallest length that breaks
                            // the rule.
                            put_be32(d + filerec::kDataLogical, be32(d + filerec::kDataPhysical) + 1);
                          }); },
       "data fork: logical length "},
      {"two files on the same blocks",
       [](CheckDamage& d) {
         // s13 keeps its block count and only its first extent's start moves onto s11's. Its
         // former blocks lose their owner, which can add other lines; the test needs just one that
         // matches.
         const std::uint16_t start = d.data_start("s11");
         d.edit(kRootDirId, "s13", kRecFile, [&](std::uint8_t* r) { put_be16(r + filerec::kDataExtents, start); });
       },
       "also used by file"},
      {"a resource fork on another file's data blocks",
       [](CheckDamage& d) {
         const std::uint16_t start = d.data_start("s11");
         const std::uint32_t owner = d.file_id(kRootDirId, "s11");
         const std::uint32_t other = d.file_id(kRootDirId, "s13");
         const std::uint32_t block_size = d.tv.vs.block_size;
         // s13 was copied raw and has no resource fork, so it gets a consistent one: 1 byte long,
         // one block allocated, one extent of one block. The shared block is then what is wrong
         // with it. With a start of 100 the line reads "blocks 100-100".
         d.edit(kRootDirId, "s13", kRecFile, [&](std::uint8_t* r) {
           put_be32(r + filerec::kRsrcLogical, 1);
           put_be32(r + filerec::kRsrcPhysical, block_size);
           put_be16(r + filerec::kRsrcExtents, start);
           put_be16(r + filerec::kRsrcExtents + 2, 1);
         });
         d.expect = "file " + num(other) + " resource fork: blocks " + num(start) + "-" + num(start) +
                    " also used by file " + num(owner) + " data fork";
       },
       ""},
      {"run outside the volume",
       [](CheckDamage& d) { d.edit(kRootDirId, "s15", kRecFile, [](std::uint8_t* d) {
                            // The start is inside the volume but the run is not: the 6 blocks for
                            // 3000 bytes would be 2870 to 2875, and the last block is 2873.
                            put_be16(d + filerec::kDataExtents, 2870);
                          }); },
       "outside the volume's 2874"},
      {"duplicate file ID",
       [](CheckDamage& d) {
         const std::uint32_t id = d.file_id(kRootDirId, "s11");
         d.edit(kRootDirId, "s13", kRecFile, [&](std::uint8_t* r) { put_be32(r + filerec::kFileId, id); });
       },
       " used twice"},
      {"thread turned into a file thread",
       [](CheckDamage& d) {
         const std::uint32_t id = d.dir_id(kRootDirId, "Docs");
         // The first byte is the record's type. The record stays under its key, but the directory
         // no longer has a thread of the directory kind.
         d.edit(id, "", kRecDirThread, [](std::uint8_t* r) { r[0] = kRecFileThread; });
       },
       " has no thread"},
      {"thread naming another directory",
       [](CheckDamage& d) {
         const std::uint32_t id = d.dir_id(kRootDirId, "Games");
         // kName is the length byte, so the first letter is one further on: "Games" becomes
         // "Xames".
         d.edit(id, "", kRecDirThread, [](std::uint8_t* r) { r[threadrec::kName + 1] = 'X'; });
       },
       "names 2:\"Xames\""},
      {"thread name longer than any name",
       [](CheckDamage& d) {
         const std::uint32_t id = d.dir_id(kRootDirId, "Games");
         // A name field holds 31 characters at most. The expected text shows the five real letters
         // running on into the zero bytes behind them, printed as escapes.
         d.edit(id, "", kRecDirThread, [](std::uint8_t* r) { r[threadrec::kName] = 200; });
       },
       "names 2:\"Games\\x00"},
      {"leaf record count",
       [](CheckDamage& d) { d.edit_node(kTreeCatalog, 0, [](Node& h) {
                            put_be32(h.data() + header::kLeafRecords, be32(h.data() + header::kLeafRecords) + 1);
                          }); },
       "leaf records, the leaves hold"},
      {"free node count",
       [](CheckDamage& d) { d.edit_node(kTreeExtents, 0, [](Node& h) {
                            put_be32(h.data() + header::kFreeNodes, be32(h.data() + header::kFreeNodes) + 1);
                          }); },
       "free nodes, the map has"},
      {"tree node free in the map",
       [](CheckDamage& d) {
         const std::uint32_t leaf = d.second_leaf();
         d.edit_node(kTreeCatalog, 0, [&](Node& h) {
           // Record offsets are stored backwards from the node's end: 510 for record 0, 508 for
           // record 1, 506 for record 2, the map. Leaf 9, for example, is byte 1 of the map, mask
           // 0x40.
           h[be16(h.data() + 506) + leaf / 8] &= static_cast<std::uint8_t>(~(0x80 >> (leaf % 8)));
         });
       },
       ": in use but free in the map"},
      {"unused node marked in the map",
       [](CheckDamage& d) { d.edit_node(kTreeExtents, 0, [](Node& h) {
                            // Byte 2 of the map covers nodes 16 to 23, and 0x04 is its sixth bit:
                            // 16 + 5 = 21.
                            h[be16(h.data() + 506) + 2] |= 0x04;  // node 21, the file's last
                          }); },
       "21: marked in the map but not in the tree"},
      {"broken forward link",
       [](CheckDamage& d) {
         d.edit_node(kTreeCatalog, d.header(kTreeCatalog).first_leaf,
                     [](Node& n) { put_be32(n.data() + node::kForwardLink, 0); });
       },
       ": forward link 0, expected "},
      {"broken backward link",
       [](CheckDamage& d) {
         d.edit_node(kTreeCatalog, d.second_leaf(), [](Node& n) { put_be32(n.data() + node::kBackwardLink, 9); });
       },
       ": backward link 9, expected "},
      {"leaf of the wrong kind",
       [](CheckDamage& d) {
         // An index node's kind is 0x00 and a leaf's 0xFF. The node is still linked among the
         // leaves, so the kind contradicts its place.
         d.edit_node(kTreeCatalog, d.second_leaf(), [](Node& n) { n[node::kKind] = node::kKindIndex; });
       },
       ": kind 0x00, expected 0xFF"},
      {"height byte",
       [](CheckDamage& d) {
         d.edit_node(kTreeCatalog, d.second_leaf(), [](Node& n) { n[node::kHeight] = 3; });
       },
       ": height 3, expected 1"},
      {"records out of order",
       [](CheckDamage& d) {
         // Raising a name's first character to 0xFF sorts the record behind its neighbour, so the
         // line names the neighbour, i + 1. If no record qualifies, d.expect stays empty and the
         // table's own text turns up in the failure message as the reason.
         const std::uint32_t leaf = d.second_leaf();
         d.edit_node(kTreeCatalog, leaf, [&](Node& n) {
           // The first record with a name that is not the node's last: its name raised.
           for (int i = 0; i + 1 < bt_count(n.data()); ++i) {
             std::uint8_t* key = n.data() + bt_offset(n.data(), i);
             // Byte 6 of a catalog key is the name's length and byte 7 its first character. Thread
             // records have an empty name and so no character to raise.
             if (key[6] == 0) continue;
             key[7] = 0xFF;
             d.expect = "catalog node " + num(leaf) + ": records out of order at " + num(i + 1);
             return;
           }
         });
       },
       "(no record with a name)"},
      {"index key not the child's first key",
       [](CheckDamage& d) {
         // The root's second entry: one more character in its name.
         d.edit_node(kTreeCatalog, d.header(kTreeCatalog).root, [](Node& n) {
           // The offset at 508 belongs to record 1, the root's second entry. Index keys are padded
           // to 38 bytes, so the name can grow by one without moving the child's node number
           // behind it.
           std::uint8_t* key = n.data() + be16(n.data() + 508);
           key[7 + key[6]] = '!';
           ++key[6];
         });
       },
       ": index record 1 differs from the first key of node "},
      {"missing overflow record",
       [](CheckDamage& d) {
         const std::uint32_t docs = d.dir_id(kRootDirId, "Docs");
         d.edit(docs, "big", kRecFile, [](std::uint8_t* r) {
           // Extents are pairs of 2-byte start and count, so the third lies 8 bytes in. If the
           // three covered 18 blocks they now cover 17, and the fork should continue at 17 while
           // the overflow record is still filed under 18.
           std::uint8_t* third = r + filerec::kDataExtents + 8;
           put_be16(third + 2, static_cast<std::uint16_t>(be16(third + 2) - 1));
         });
       },
       "data fork: overflow extents from block "},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Mounts the image again, so that damages do not add up from one row to the next.
    SetUp();
    // The member outlives the row; a line left by an earlier harm would otherwise be taken for
    // this one's.
    expect.clear();
    d.harm(*this);
    const std::string wanted = expect.empty() ? d.expected : expect;
    const auto found = problems();
    EXPECT_EQ(result, 1);
    bool named = false;
    // One damage may give several lines, in any order, so a single line containing the wanted text
    // is enough.
    for (const std::string& line : found) named = named || line.find(wanted) != std::string::npos;
    EXPECT_TRUE(named) << "expected \"" << wanted << "\" in " << testing::PrintToString(found);
  }
}

// The exception to the rule in the damage table, where an index key that differs from its child's
// first key is a problem: on the left edge of the tree it is not.
TEST_F(CheckTest, CatalogKeyAboveTheLeftmostNodesFirstKeyIsAllowed) {
  // The index keys down the left edge raised above the first leaf's first key (1, "Rich")
  // but kept below its second, as a catalog insert at the very front leaves them.
  std::uint32_t n = header(kTreeCatalog).root;
  // Goes down from the root and stops at height 2, so each index node on the left edge is changed
  // and the leaf keeps its true first key.
  for (int h = header(kTreeCatalog).depth; h > 1; --h) {
    Node buf = test::read_node(tv.vs, kTreeCatalog, n);
    std::uint8_t* key = buf.data() + bt_offset(buf.data(), 0);
    ASSERT_EQ(test::key_name(Bytes(key, key + 38)), "Rich");
    // "Rich" becomes "Rich!": later than the leaf's first key, yet still under parent 1 and so
    // before any key with parent 2.
    key[7 + key[6]] = '!';
    ++key[6];
    test::write_node(tv.vs, kTreeCatalog, n, buf);
    // The child's node number follows the 38-byte key. `key` points into the local buffer, which
    // still holds the node after the write.
    n = be32(key + 38);
  }
  const auto found = problems();
  EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

// Same edit as the table's "missing overflow record", seen from the other side: there the fork's
// line is wanted, here the line for the extents record that no fork claims.
TEST_F(CheckDamage, OrphanOverflowRecordIsNamed) {
  // The fork's extents shortened by a block: the overflow record no longer follows on.
  const std::uint32_t docs = dir_id(kRootDirId, "Docs");
  std::uint32_t id = 0;
  edit(docs, "big", kRecFile, [&](std::uint8_t* r) {
    id = be32(r + filerec::kFileId);
    std::uint8_t* third = r + filerec::kDataExtents + 8;
    put_be16(third + 2, static_cast<std::uint16_t>(be16(third + 2) - 1));
  });
  const auto found = problems();
  bool named = false;
  // Compared with 0, so the line must begin with this text and not just contain it.
  for (const std::string& line : found)
    named = named || line.find("extents record (file " + num(id) + ", data fork, block ") == 0;
  EXPECT_TRUE(named) << testing::PrintToString(found);
}

TEST_F(CheckDamage, ListIsCutAtTheLimitAndSaysHowManyMore) {
  // Every other block marked, whether used or not: every block alone is a run of one
  // wrong bit or lies between two.
  Node bm{};
  // 0xAA is 10101010: even blocks read as used, odd ones as free. In a free stretch each even
  // block is wrong, in a used stretch each odd one.
  bm.fill(0xAA);
  test::write_node(tv.vs, kTreeBitmap, 0, bm);
  const auto found = problems();
  // The listed problems up to the limit, and one last line for the rest.
  ASSERT_EQ(found.size(), kCheckProblemLimit + 1);
  // counts.problems goes on counting past the limit; being above it also keeps the subtraction
  // below from wrapping.
  EXPECT_GT(counts.problems, kCheckProblemLimit);
  EXPECT_EQ(found.back(), num(counts.problems - kCheckProblemLimit) + " more problems not listed");
}

TEST(VolumeCheck, UnmountedVolumeCannotBeChecked) {
  VolumeState vs;
  std::vector<std::string> found;
  EXPECT_EQ(volume_check(vs, found), -1);
  // The form that returns the list has no code to return, so it gives one line instead: an empty
  // list would look like a clean volume.
  EXPECT_EQ(volume_check(vs).size(), 1u);
}

TEST(VolumeCheck, RandomDamageNeverCrashes) {
  if (rich_image().empty()) GTEST_SKIP() << "hfsutils is not installed or failed";
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(7);
  int flagged = 0;
  for (int round = 0; round < 150; ++round) {
    test::TestVolume tv;
    ASSERT_EQ(tv.mount(rich_image()), 0);
    // A few bytes of some tree node, bitmap block or the master block copy.
    for (int hits = 1 + static_cast<int>(rng() % 4); hits > 0; --hits) {
      // 0 to 2 are used directly as tree codes; 3 stands for the master block.
      const int where = static_cast<int>(rng() % 4);
      if (where == 3) {
        tv.vs.mdb[rng() % 0xA2] = static_cast<std::uint8_t>(rng());
        continue;
      }
      const int code = where;
      // The 2874 blocks of this volume fit in the 4096 bits of bitmap block 0.
      const std::uint32_t n = code == kTreeBitmap ? 0 : rng() % bt_node_count(tv.vs, code);
      Node buf{};
      // An earlier hit of the same round may have damaged the master block so that this read
      // fails; the hit is then dropped.
      if (cache_read(tv.vs, code, n, buf.data()) != 0) continue;
      buf[rng() % 512] = static_cast<std::uint8_t>(rng());
      // Bytes 504 to 511 hold a tree node's last four record offsets, which decide where records
      // are looked for. A plain random hit would land there only 8 times in 512.
      if (rng() % 2) buf[504 + rng() % 8] = static_cast<std::uint8_t>(rng());
      cache_write(tv.vs, code, n, buf.data());  // refused once the master block lies
    }
    // The searches and the bitmap meet the same damage.
    std::uint32_t node = 0, first = 0;
    int index = 0;
    // The results are ignored: on damaged trees any answer will do, as long as the call returns.
    for (const char* name : {"s11", "Docs", "zzz", ""}) cat_search(tv.vs, 1, kRootDirId, name, kRecFile, node, index);
    ext_search(tv.vs, 1, kForkData, 121, 12, node, index);
    alloc_find_run(tv.vs, 8, first);
    std::vector<std::string> found;
    const int r = volume_check(tv.vs, found);
    // -1 is for a volume that cannot be checked and must not come from damage. 0 is allowed, since
    // a hit may land on a byte that nothing depends on or write the value already there.
    ASSERT_TRUE(r == 0 || r == 1) << r;
    if (r == 1) ++flagged;
  }
  // Keeps the test meaningful: more than a third of the 150 rounds must do damage the checker
  // notices.
  EXPECT_GT(flagged, 50);
}

// --- real images ------------------------------------------------------------------------

struct Fixture {
  const char* file;
  std::uint16_t drive;
  std::uint32_t files;
  // Includes the root, so 1 means no other directory; 0 means the count is not compared.
  std::uint32_t directories;
};

TEST(CheckFixtures, RealImagesCheckClean) {
  const Fixture fixtures[] = {
      {"opf-hello-world.img", 0, 1, 1},
      {"opf-JW_disk9_hfstest_9.img", 0, 19, 1},
      {"cp2-simple-gsos.po", 0x80, 13, 4},
      {"cp2-simple-linux.po", 0x80, 9, 0},
      {"cp2-apm-prodos-hfs.iso", 0x80, 1, 1},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.file);
    const Bytes bytes = test::read_file(std::string(FERRY_TEST_DATA_DIR) + "/fixtures/" + f.file);
    // Unlike the hfsutils tests, a missing image fails the test and does not skip it.
    ASSERT_FALSE(bytes.empty());
    test::TestVolume tv;
    ASSERT_EQ(tv.mount(bytes, f.drive), 0);
    std::vector<std::string> found;
    CheckCounts counts;
    EXPECT_EQ(volume_check(tv.vs, found, counts), 0);
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
    EXPECT_EQ(counts.files, f.files);
    if (f.directories > 0) {
      EXPECT_EQ(counts.directories, f.directories);
    }
  }
}

}  // namespace
}  // namespace ferry

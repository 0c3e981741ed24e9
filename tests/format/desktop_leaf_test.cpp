// The hand-built catalog leaf of a new volume: offsets, key lengths, record order,
// valence, dates and the desktop files' fields.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "format/desktop_leaf.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using Node = std::array<std::uint8_t, 512>;

// Walks the table that grows backwards from the end of the 512-byte node, two bytes an entry, the
// first at 510. The loop includes i == records because one more entry follows the last record's:
// the start of the free space. Three records therefore give four numbers.
std::vector<std::uint16_t> offset_table(const Node& n) {
  std::vector<std::uint16_t> out;
  std::uint16_t records = be16(n.data() + node::kRecordCount);
  for (std::uint16_t i = 0; i <= records; ++i) out.push_back(be16(n.data() + 510 - 2 * i));
  return out;
}

// The record data of record i: after the key, at the next even offset.
const std::uint8_t* record_data(const Node& n, int i) {
  std::size_t at = be16(n.data() + 510 - 2 * i);
  // The key's length byte does not count itself, hence the + 1. For "Untitled" the root record
  // starts at 14 with key length 15, so its data starts at 14 + 15 + 1 = 30.
  std::size_t data = at + n[at] + 1;
  return n.data() + data + (data % 2);
}

// A catalog key is a length byte, a reserved byte, a four-byte parent ID, the name's own length at
// + 6 and its characters from + 7. Reading the name's length instead of the key's keeps a pad byte
// out of the result.
std::string key_name(const Node& n, int i) {
  std::size_t at = be16(n.data() + 510 - 2 * i);
  return std::string(reinterpret_cast<const char*>(n.data() + at + 7), n[at + 6]);
}

std::uint32_t key_parent(const Node& n, int i) {
  return be32(n.data() + be16(n.data() + 510 - 2 * i) + 2);
}

TEST(DesktopLeaf, OffsetsForUntitled) {
  Node d{}, c{};
  desktop_leaf_diskette(d.data(), "Untitled");
  desktop_leaf_cartridge(c.data(), "Untitled", 44);
  // Each step is key plus data: 16 + 70 for the root directory, 8 + 46 for its thread, 14 + 102
  // for "Desktop". The last number is the free space.
  EXPECT_EQ(offset_table(d), (std::vector<std::uint16_t>{14, 100, 154, 270}));
  // "Desktop DB" and "Desktop DF" have ten characters, so each key takes 17 bytes and a pad: 18 +
  // 102 = 120 per file.
  EXPECT_EQ(offset_table(c), (std::vector<std::uint16_t>{14, 100, 154, 274, 394}));
}

TEST(DesktopLeaf, A27CharacterNameFits) {
  const char* name = "abcdefghijklmnopqrstuvwxyz1";
  Node d{}, c{};
  desktop_leaf_diskette(d.data(), name);
  desktop_leaf_cartridge(c.data(), name, 88);
  // The root key grows from 16 to 34 bytes, which moves everything behind it by 18: 270 becomes
  // 288, and 394 becomes 412 on the cartridge.
  EXPECT_EQ(offset_table(d).back(), 288);
  EXPECT_EQ(offset_table(c).back(), 412);
  EXPECT_EQ(key_name(d, 0), name);
  // A longer name is cut to the 27 characters a volume name holds.
  desktop_leaf_diskette(d.data(), "abcdefghijklmnopqrstuvwxyz1234");
  EXPECT_EQ(key_name(d, 0), name);
}

// An odd key length plus its length byte is even, so the data can follow without a gap. "A" gives
// 6 + 1 = 7, and "AB" gets a pad byte counted in the length, 7 + 2 = 9.
TEST(DesktopLeaf, TheRootKeyLengthIsAlwaysOdd) {
  for (const char* name : {"A", "AB", "Odd", "Even", "Untitled", "Seven77"}) {
    Node n{};
    desktop_leaf_diskette(n.data(), name);
    std::size_t len = std::strlen(name);
    EXPECT_EQ(n[14], len % 2 ? 6 + len : 7 + len) << name;
    EXPECT_EQ((record_data(n, 0) - n.data()) % 2, 0) << name;
    EXPECT_EQ(record_data(n, 0)[0], kRecDirectory) << name;
  }
}

// Keys sort by parent ID first and then by name, and a lookup in the tree depends on that order.
// The root directory sits under parent 1, its thread under the root's own ID 2 with an empty name,
// ahead of the files.
TEST(DesktopLeaf, RecordsAreInCatalogKeyOrder) {
  Node d{}, c{};
  desktop_leaf_diskette(d.data(), "Zebra");
  desktop_leaf_cartridge(c.data(), "Zebra", 44);
  EXPECT_EQ(key_parent(d, 0), 1u);
  EXPECT_EQ(key_name(d, 0), "Zebra");
  EXPECT_EQ(key_parent(d, 1), 2u);
  EXPECT_EQ(key_name(d, 1), "");
  EXPECT_EQ(key_name(d, 2), "Desktop");
  EXPECT_EQ(key_name(c, 2), "Desktop DB");
  EXPECT_EQ(key_name(c, 3), "Desktop DF");
  EXPECT_EQ(d[8], node::kKindLeaf);
  EXPECT_EQ(d[9], 1);
  // The forward and backward links are zero because this leaf has no neighbours.
  EXPECT_EQ(be32(d.data()), 0u);
  EXPECT_EQ(be32(d.data() + 4), 0u);
}

TEST(DesktopLeaf, ValenceCountsTheDesktopFilesAndEveryDateIsTheSame) {
  Node d{}, c{};
  desktop_leaf_diskette(d.data(), "V");
  desktop_leaf_cartridge(c.data(), "V", 88);
  EXPECT_EQ(be16(record_data(d, 0) + dirrec::kValence), 1);
  EXPECT_EQ(be16(record_data(c, 0) + dirrec::kValence), 2);
  for (const Node* n : {&d, &c}) {
    std::uint32_t date = be32(record_data(*n, 0) + dirrec::kCreateDate);
    EXPECT_NE(date, 0u);
    EXPECT_EQ(be32(record_data(*n, 0) + dirrec::kModifyDate), date);
    int records = be16(n->data() + node::kRecordCount);
    // Records 0 and 1 are the root directory and its thread, so the files start at 2. The thread
    // is not counted in the valence either.
    for (int i = 2; i < records; ++i) {
      EXPECT_EQ(be32(record_data(*n, i) + filerec::kCreateDate), date);
      EXPECT_EQ(be32(record_data(*n, i) + filerec::kModifyDate), date);
    }
  }
}

TEST(DesktopLeaf, TheDisketteDesktopIsAnInvisibleResourceFile) {
  Node d{};
  desktop_leaf_diskette(d.data(), "Untitled");
  const std::uint8_t* f = record_data(d, 2);
  EXPECT_EQ(f[0], kRecFile);
  // Type, creator and the flags word are compared in one go; 0x4000 is the Finder's invisible
  // flag. The explicit length of 10 is needed because the last byte is zero.
  EXPECT_EQ(std::memcmp(f + filerec::kType, "FNDRERIK\x40\x00", 10), 0);
  EXPECT_EQ(be32(f + filerec::kFileId), 16u);
  EXPECT_EQ(be32(f + filerec::kDataLogical), 0u);
  EXPECT_EQ(be32(f + filerec::kRsrcLogical), 321u);
  // 23 blocks of 512 bytes make 11776, so the physical size must agree with the extent checked
  // below, which starts at block 44.
  EXPECT_EQ(be32(f + filerec::kRsrcPhysical), 11776u);
  EXPECT_EQ(be16(f + filerec::kRsrcExtents), 44);
  EXPECT_EQ(be16(f + filerec::kRsrcExtents + 2), 23);
  const std::uint8_t* thread = record_data(d, 1);
  EXPECT_EQ(thread[0], kRecDirThread);
  EXPECT_EQ(be32(thread + threadrec::kParentId), 1u);
}

// Expected values for one cartridge size. The sizes are in bytes, the places and counts in
// allocation blocks, so the two kinds must agree through the block size.
struct CartridgeCase {
  int megabytes;
  std::uint8_t type_byte;
  std::uint32_t db_length, db_block, df_physical, df_block, df_count;
};
void PrintTo(const CartridgeCase& c, std::ostream* os) { *os << c.megabytes << " MB"; }

class CartridgeLeaf : public testing::TestWithParam<CartridgeCase> {};

TEST_P(CartridgeLeaf, PlacesTheDesktopDatabasePair) {
  const CartridgeCase& k = GetParam();
  Node c{};
  desktop_leaf_cartridge(c.data(), "Untitled", k.megabytes);
  const std::uint8_t* root = record_data(c, 0);
  EXPECT_EQ(be16(root + 30), 0x0100);
  EXPECT_EQ(be16(root + 32), 61);
  EXPECT_EQ(be16(root + 34), 438);

  const std::uint8_t* db = record_data(c, 2);
  EXPECT_EQ(db[filerec::kFileTypeByte], k.type_byte);
  EXPECT_EQ(std::memcmp(db + filerec::kType, "BTFLDMGR\x40\x00", 10), 0);
  // The leaf is ordered by name, not by file ID: "Desktop DB" comes first although it has the
  // higher ID.
  EXPECT_EQ(be32(db + filerec::kFileId), 17u);
  EXPECT_EQ(be32(db + filerec::kDataLogical), k.db_length);
  EXPECT_EQ(be32(db + filerec::kDataPhysical), k.db_length);
  EXPECT_EQ(be16(db + filerec::kDataExtents), k.db_block);
  EXPECT_EQ(be16(db + filerec::kDataExtents + 2), 4);

  const std::uint8_t* df = record_data(c, 3);
  EXPECT_EQ(df[filerec::kFileTypeByte], k.type_byte);
  EXPECT_EQ(std::memcmp(df + filerec::kType, "DTFLDMGR\x40\x00", 10), 0);
  EXPECT_EQ(be32(df + filerec::kFileId), 16u);
  // Desktop DF holds no data yet but already owns its space, so the logical size is 0 while the
  // physical size is not.
  EXPECT_EQ(be32(df + filerec::kDataLogical), 0u);
  EXPECT_EQ(be32(df + filerec::kDataPhysical), k.df_physical);
  EXPECT_EQ(be16(df + filerec::kDataExtents), k.df_block);
  EXPECT_EQ(be16(df + filerec::kDataExtents + 2), k.df_count);
}

// At 44 MB the block is 1024 bytes: 4096 / 4 and 65536 / 64. At 88 MB it is 1536: 6144 / 4 and
// 66048 / 43. In both, DF starts right behind DB's four blocks, 676 + 4 = 680 and 904 + 4 = 908.
INSTANTIATE_TEST_SUITE_P(Sizes, CartridgeLeaf,
                         testing::Values(CartridgeCase{44, 0x7B, 4096, 676, 65536, 680, 64},
                                         CartridgeCase{88, 0x7A, 6144, 904, 66048, 908, 43}),
                         [](const auto& info) { return std::to_string(info.param.megabytes); });

}  // namespace
}  // namespace ferry

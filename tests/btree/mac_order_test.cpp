// The catalog name order: the ASCII rules, the accented letters, and agreement with the
// catalogs hfsutils writes (its leaf order, the names it refuses as already present, and
// a catalog with index nodes in which every accented name must be found).
#include "btree/mac_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "btree/node.h"
#include "btree/search.h"
#include "support/test_volume.h"
#include "support/tree_builder.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::Bytes;

int compare(const std::string& search, const std::string& record) {
  Bytes p(1 + record.size());
  p[0] = static_cast<std::uint8_t>(record.size());
  std::copy(record.begin(), record.end(), p.begin() + 1);
  return cat_compare_name(search.c_str(), p.data());
}

struct OrderCase {
  const char* left;
  const char* right;
  int expected;
  const char* why;
};

TEST(MacOrder, NamePairs) {
  const OrderCase cases[] = {
      {"Read Me", "READ ME", 0, "case folds"},
      {"ABC", "ABCD", -1, "a prefix sorts first"},
      {"ABCD", "ABC", 1, "a prefix sorts first"},
      {"", "", 0, "two empty names"},
      {"", "a", -1, "the empty name sorts first"},
      {"_x", "ZZ", 1, "the underscore sorts after Z"},
      {"a", "[", -1, "a folds below ["},
      {"z", "{", -1, "braces sort after every letter"},
      {"\x83t\x8E", "\x8E" "T\x83", 0, "\xC9 and \xE9 are one letter (0x83, 0x8E)"},
      {"\x8E", "e", 1, "an accent counts"},
      {"\x8E", "f", -1, "an accented E sorts before F"},
      {"\x8E", "\x8F", -1, "e acute before e grave"},
      {"\xCB", "\x88", 0, "A grave in both cases"},
      {"\xCE", "\xCF", 0, "OE ligature in both cases"},
      {"\xAE", "\xBE", 0, "AE ligature in both cases"},
      {"\x87", "\xCB", 1, "a acute, having no capital, after A grave"},
      {"`", "A", 1, "the backquote sorts among the forms of A"},
      {"`", "b", -1, "the backquote sorts before B"},
      {"\xCA", " ", 0, "no-break space is a space"},
      {"\xD2", "\"", 1, "curly quotes follow the straight quote"},
      {"\xD2", "#", -1, "curly quotes come before #"},
      {"\xA7", "S", 1, "sharp s after S"},
      {"\xA7", "t", -1, "sharp s before T"},
      {"\xD8", "z", -1, "y diaeresis before Z"},
      {"\xA0", "\x7F", 1, "symbols above the letters"},
      {"ab", "\x80", -1, "the first character decides"},
  };
  for (const OrderCase& c : cases) EXPECT_EQ(compare(c.left, c.right), c.expected) << c.why;
}

TEST(MacOrder, LongRecordNameReadsAsThirtyOneCharacters) {
  Bytes p(1 + 40, 'a');
  p[0] = 40;
  EXPECT_EQ(cat_compare_name(std::string(31, 'a').c_str(), p.data()), 0);
}

TEST(MacOrder, KeysCompareParentFirst) {
  const Bytes a = test::cat_key(5, "zz"), b = test::cat_key(6, "aa"), c = test::cat_key(6, "AA");
  EXPECT_EQ(cat_compare_keys(a.data(), b.data()), -1);
  EXPECT_EQ(cat_compare_keys(b.data(), a.data()), 1);
  EXPECT_EQ(cat_compare_keys(b.data(), c.data()), 0);
}

// --- against hfsutils -----------------------------------------------------------------

// The name as hfsutils takes it in a path argument: its pattern characters escaped.
std::string hfs_arg(const std::string& name) {
  std::string out = ":";
  for (char c : name) {
    if (std::string("*?[]{}\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return test::shell_quote(out);
}

// Makes a fresh diskette image with hfsutils and creates the directories in order, each
// after the ones before it; returns false when hfsutils failed to make the image.
bool image_with_dirs(const std::string& image, const std::vector<std::string>& names) {
  if (!test::make_hfs_image(image, 2880, "Order")) return false;
  std::string cmd = "hmkdir";
  for (const std::string& n : names) cmd += " " + hfs_arg(n);
  test::run_hfs_on(image, cmd + " ; true");
  return true;
}

// Names directly inside the root, in leaf order.
std::vector<std::string> root_names(test::TestVolume& tv) {
  std::vector<std::string> out;
  for (const test::LeafEntry& e : test::walk_leaves(tv.vs, kTreeCatalog))
    if (test::key_parent(e.key) == kRootDirId && e.type == kRecDirectory) out.push_back(test::key_name(e.key));
  return out;
}

int mac_compare(const std::string& a, const std::string& b) {
  return mac_compare_names(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                           reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
}

// Every name the peer kept is in strictly rising order, and every name it refused equals
// (only) a name created before it.
void expect_peer_agrees(const std::vector<std::string>& created, const std::vector<std::string>& kept) {
  for (std::size_t i = 1; i < kept.size(); ++i)
    EXPECT_EQ(mac_compare(kept[i - 1], kept[i]), -1)
        << "hfsutils keeps " << testing::PrintToString(kept[i - 1]) << " before "
        << testing::PrintToString(kept[i]);
  const std::set<std::string> kept_set(kept.begin(), kept.end());
  std::vector<std::string> before;
  for (const std::string& name : created) {
    const bool equal_to_earlier = std::any_of(before.begin(), before.end(),
                                              [&](const std::string& b) { return mac_compare(b, name) == 0; });
    EXPECT_EQ(kept_set.count(name) == 0, equal_to_earlier)
        << testing::PrintToString(name) << (equal_to_earlier ? " should have been refused" : " was refused");
    if (!equal_to_earlier) before.push_back(name);
  }
}

TEST(MacOrderPeer, EverySingleCharacterAsHfsutilsOrdersIt) {
  REQUIRE_HFSUTILS();
  test::TempDir dir;
  std::vector<std::string> names;
  for (int c = 1; c < 256; ++c)
    if (c != ':') names.emplace_back(1, static_cast<char>(c));
  ASSERT_TRUE(image_with_dirs(dir.file("chars.img"), names));
  test::TestVolume tv;
  ASSERT_EQ(tv.mount_file(dir.file("chars.img")), 0);
  const std::vector<std::string> kept = root_names(tv);
  EXPECT_GT(kept.size(), 200u);
  expect_peer_agrees(names, kept);
}

TEST(MacOrderPeer, MixedNamesAsHfsutilsOrdersThem) {
  REQUIRE_HFSUTILS();
  // Letters in both cases, their accented forms, the backquote, spaces and neighbours.
  const std::string alphabet = "aAeE`\x80\x8A\x83\x8E\x8F\xCB\x88\x87 \xCA!\"\xD2_Zz[~\xA7sS\xD8y";
  std::mt19937 rng(20240611);
  std::vector<std::string> names;
  for (int i = 0; i < 220; ++i) {
    std::string n(1 + rng() % 3, ' ');
    for (char& c : n) c = alphabet[rng() % alphabet.size()];
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  test::TempDir dir;
  ASSERT_TRUE(image_with_dirs(dir.file("mixed.img"), names));
  test::TestVolume tv;
  ASSERT_EQ(tv.mount_file(dir.file("mixed.img")), 0);
  expect_peer_agrees(names, root_names(tv));
}

// The other-case form of each character that has one in Mac Roman.
std::string swap_case(const std::string& name) {
  static const std::map<unsigned char, unsigned char> pairs = [] {
    std::map<unsigned char, unsigned char> m;
    const unsigned char upper_lower[][2] = {{0x80, 0x8A}, {0x81, 0x8C}, {0x82, 0x8D}, {0x83, 0x8E},
                                            {0x84, 0x96}, {0x85, 0x9A}, {0x86, 0x9F}, {0xCB, 0x88},
                                            {0xCC, 0x8B}, {0xCD, 0x9B}, {0xAE, 0xBE}, {0xAF, 0xBF},
                                            {0xCE, 0xCF}};
    for (auto& p : upper_lower) {
      m[p[0]] = p[1];
      m[p[1]] = p[0];
    }
    for (unsigned char c = 'A'; c <= 'Z'; ++c) {
      m[c] = static_cast<unsigned char>(c + 32);
      m[static_cast<unsigned char>(c + 32)] = c;
    }
    return m;
  }();
  std::string out = name;
  for (char& c : out) {
    auto it = pairs.find(static_cast<unsigned char>(c));
    if (it != pairs.end()) c = static_cast<char>(it->second);
  }
  return out;
}

TEST(MacOrderPeer, CatalogWithIndexNodesFindsEveryAccentedName) {
  REQUIRE_HFSUTILS();
  // Accented names spread over many leaves: the index keys then hold accented
  // characters, and a search in any other order takes wrong turns.
  const std::vector<std::string> stems = {"\x83t\x8E", "caf\x8E", "\x80pfel", "\x8Cngstr\x9Am", "na\x8Fve",
                                          "`quote", "\x87gua", "Zo\x8E", "\xCEuvre", "\x85l",
                                          "\xA7tra\xA7", "\xAEsop", "Sm\xD8rre", "M\x9F" "hle"};
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i)
    for (const std::string& s : stems) names.push_back(s + " " + std::to_string(i));
  test::TempDir dir;
  const std::string image = dir.file("accents.img");
  ASSERT_TRUE(image_with_dirs(image, names));
  // Files too, under a directory of their own.
  ASSERT_TRUE(test::write_file(dir.file("data.txt"), std::string("data")));
  std::string cmd = "hmkdir ':F\x8E'";
  for (int i = 0; i < 30; ++i)
    cmd += " && hcopy -r " + test::shell_quote(dir.file("data.txt")) + " " +
           test::shell_quote(":F\x8E:\x83l\x8E ve " + std::to_string(i));
  ASSERT_TRUE(test::run_hfs_on(image, cmd).ok());

  test::TestVolume tv;
  ASSERT_EQ(tv.mount_file(image), 0);
  test::Node head{};
  TreeHeader hdr;
  ASSERT_EQ(bt_read_header(tv.vs, kTreeCatalog, head.data(), hdr), 0);
  ASSERT_GE(hdr.depth, 2) << "the catalog should have index nodes";
  ASSERT_EQ(root_names(tv).size(), names.size() + 1);

  std::uint32_t node = 0;
  int index = 0;
  for (const std::string& n : names) {
    EXPECT_EQ(cat_search(tv.vs, 1, kRootDirId, n.c_str(), kRecDirectory, node, index), 1)
        << testing::PrintToString(n);
    EXPECT_EQ(cat_search(tv.vs, 1, kRootDirId, swap_case(n).c_str(), kRecDirectory, node, index), 1)
        << testing::PrintToString(swap_case(n));
  }
  std::uint32_t fe_node = 0;
  ASSERT_EQ(cat_search(tv.vs, 1, kRootDirId, "f\x83", kRecDirectory, fe_node, index), 1);
  // The directory's ID, from its record, is the files' parent.
  test::Node buf = test::read_node(tv.vs, kTreeCatalog, fe_node);
  RecordSpan s;
  ASSERT_TRUE(bt_record_span(buf.data(), index, s));
  const std::uint32_t fe_id = be32(buf.data() + s.data + dirrec::kDirId);
  for (int i = 0; i < 30; ++i) {
    const std::string n = "\x83l\x8E ve " + std::to_string(i);
    EXPECT_EQ(cat_search(tv.vs, 1, fe_id, n.c_str(), kRecFile, node, index), 1) << n;
    EXPECT_EQ(cat_search(tv.vs, 1, fe_id, n.c_str(), kRecDirectory, node, index), -2) << n;
  }
  // The leaves are in strictly rising key order.
  const auto entries = test::walk_leaves(tv.vs, kTreeCatalog);
  for (std::size_t i = 1; i < entries.size(); ++i)
    EXPECT_EQ(cat_compare_keys(entries[i - 1].key.data(), entries[i].key.data()), -1) << "at " << i;
}

}  // namespace
}  // namespace ferry

// Command l against hfsutils: every directory of volumes it wrote lists exactly what
// hls lists, in the catalog's leaf order, across leaves and index nodes, with resource forks and
// accented names; the resumable cursor; damaged catalogs.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>

#include "btree/node.h"
#include "btree/search.h"
#include "engine/command.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::Call;
using test::ListedEntry;
using test::shell_quote;
using test::TestVolume;

constexpr int kManyEntries = 90;

std::string many_name(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Entry %03d with a longer name", i);
  return buf;
}

// Names in Mac Roman, among them letters whose HFS order is not their byte order.
const std::vector<std::string> kAccented = {
    "Caf\x8e",            // Café
    "\x83" "cole",        // École
    "na\x95" "ve",        // naïve
    "\x80rger",           // Ärger
    "Stra\xa7" "e",       // Straße
    "`backquote",
    "_underscore",
    "Zebra",
    "apple",
    "\xc4" "older",       // ƒolder
    "\xbf" "ber",         // øber
    "Ma\x96" "ana",       // Mañana
};
const std::string kAccentedDir = "R\x8esum\x8es";  // Résumés

// One volume for the whole program: a directory spread over many leaves, files with
// both forks, accented names in a tree with index nodes.
struct Interop {
  std::string path;
  std::vector<std::uint8_t> image;
  std::string error;
};

const Interop& interop() {
  static const Interop v = [] {
    Interop r;
    const std::string dir = test::process_temp_dir();
    r.path = dir + "/interop.img";
    test::write_file(dir + "/small", std::string("small file\n"));
    test::write_file(dir + "/both.bin",
                     test::macbinary_encode({"Both", "TEXT", "ttxt", std::vector<std::uint8_t>(1000, 'd'),
                                             std::vector<std::uint8_t>(3000, 'r')}));
    test::write_file(dir + "/rsrc.bin", test::macbinary_encode({"Rsrc", "APPL", "????", {},
                                                                std::vector<std::uint8_t>(700, 'r')}));
    const std::string small = shell_quote(dir + "/small");
    std::string s = "hmkdir :Many && hmkdir :Forks && hmkdir :Accents && hmkdir :Empty && ";
    for (int i = 0; i < kManyEntries; ++i) s += "hcopy " + small + " " + shell_quote(":Many:" + many_name(i)) + " && ";
    s += "hmkdir :Many:Sub && hcopy " + small + " :Many:Sub:inner && ";
    s += "hcopy -m " + shell_quote(dir + "/both.bin") + " ':Forks:Both forks' && ";
    s += "hcopy -m " + shell_quote(dir + "/rsrc.bin") + " ':Forks:Rsrc only' && ";
    for (const std::string& n : kAccented) s += "hcopy " + small + " " + shell_quote(":Accents:" + n) + " && ";
    s += "hmkdir " + shell_quote(":Accents:" + kAccentedDir) + " && ";
    s += "hcopy " + small + " " + shell_quote(":Accents:" + kAccentedDir + ":Lebenslauf") + " && ";
    s += "hcopy " + small + " ':Read me' && hcopy " + small + " ':Desktop DB'";
    r.image = test::hfs_image(r.path, 2880, "Interop", s, &r.error);
    return r;
  }();
  return v;
}

class ListingInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    ASSERT_FALSE(interop().image.empty()) << interop().error;
    v = std::make_unique<TestVolume>(interop().image);
    ASSERT_EQ(v->command('f'), 0);
  }
  // Lists the directory at `path` (from the root) and compares it with hls.
  void expect_like_hls(const std::vector<std::string>& path) {
    ASSERT_EQ(v->command('t'), 0);
    std::string joined;
    for (const std::string& name : path) {
      ASSERT_EQ(v->enter(name), 0) << name;
      joined += (joined.empty() ? "" : ":") + name;
    }
    auto ours = v->list();
    ASSERT_TRUE(ours.has_value()) << joined;
    auto theirs = test::hls_entries(interop().path, joined);
    ASSERT_TRUE(theirs.has_value()) << joined;
    EXPECT_EQ(test::sorted(*ours), test::sorted(*theirs))
        << joined << "\nours:\n" << test::describe(*ours) << "hls:\n" << test::describe(*theirs);
    std::vector<std::string> names;
    for (const ListedEntry& e : *ours) names.push_back(e.name);
    EXPECT_EQ(names, test::leaf_order(interop().image, current_dir_id(v->vs))) << joined;
    EXPECT_EQ(ours->size(), current_valence(v->vs));
  }
  std::unique_ptr<TestVolume> v;
};

TEST_F(ListingInterop, TheCatalogHasIndexNodes) {
  // The catalog's depth is above 1, so names are found through index records.
  std::uint8_t header[512];
  ASSERT_EQ(cache_read(v->vs, kTreeCatalog, 0, header), 0);
  EXPECT_GE(be16(header + header::kDepth), 2);
}

TEST_F(ListingInterop, EveryDirectoryListsAsHlsListsIt) {
  // Walk every directory from the root, entering each subdirectory by name.
  std::vector<std::vector<std::string>> pending = {{}};
  int directories = 0;
  while (!pending.empty()) {
    const std::vector<std::string> path = pending.back();
    pending.pop_back();
    expect_like_hls(path);
    ++directories;
    auto entries = v->list();
    ASSERT_TRUE(entries.has_value());
    for (const ListedEntry& e : *entries) {
      if (!e.directory) continue;
      auto sub = path;
      sub.push_back(e.name);
      pending.push_back(sub);
    }
  }
  EXPECT_EQ(directories, 7);
}

TEST_F(ListingInterop, EntriesCarryTheirKindParentAndForks) {
  ASSERT_EQ(v->enter("Forks"), 0);
  const std::uint32_t forks_id = current_dir_id(v->vs);
  Call c;
  c.index = 1;
  ASSERT_EQ(v->command('l', c), 1);
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.id, forks_id);
  EXPECT_STREQ(c.name, "Both forks");
  EXPECT_EQ(c.value1, 1000);
  EXPECT_EQ(c.value2, 3000);
  ASSERT_EQ(v->command('t'), 0);
  auto root = v->list();
  ASSERT_TRUE(root.has_value());
  // The desktop files are the window's business: the engine lists them.
  EXPECT_EQ(std::count_if(root->begin(), root->end(),
                          [](const ListedEntry& e) { return e.name == "Desktop DB"; }),
            1);
}

TEST_F(ListingInterop, AccentedNamesAreFoundByName) {
  ASSERT_EQ(v->enter("Accents"), 0);
  ASSERT_EQ(v->enter(kAccentedDir), 0);
  auto inside = v->list();
  ASSERT_TRUE(inside.has_value());
  ASSERT_EQ(inside->size(), 1u);
  EXPECT_EQ(inside->front().name, "Lebenslauf");
  // The same directory typed with the capital letter of the accented vowels.
  ASSERT_EQ(v->command('u'), 0);
  ASSERT_EQ(v->enter("R\x83sum\x83s"), 0);
}

TEST_F(ListingInterop, CursorGivesWhatAFreshWalkGives) {
  ASSERT_EQ(v->enter("Many"), 0);
  auto sequential = v->list();
  ASSERT_TRUE(sequential.has_value());
  ASSERT_EQ(sequential->size(), static_cast<std::size_t>(kManyEntries + 1));
  // Backwards, and with the cursor dropped before every call.
  for (bool drop : {false, true}) {
    for (int i = static_cast<int>(sequential->size()); i >= 1; --i) {
      if (drop) v->vs.list_cursor = ListCursor{};
      Call c;
      c.index = static_cast<std::int16_t>(i);
      ASSERT_EQ(v->command('l', c), 1) << i;
      EXPECT_EQ(c.name, (*sequential)[i - 1].name) << i;
    }
  }
  // Skipping forward from the cursor across leaves.
  for (int i : {3, 40, 41, 90, 91}) {
    Call c;
    c.index = static_cast<std::int16_t>(i);
    ASSERT_EQ(v->command('l', c), 1);
    EXPECT_EQ(c.name, (*sequential)[i - 1].name) << i;
  }
}

TEST_F(ListingInterop, CursorDoesNotSurviveADirectoryChangeOrANewEntry) {
  ASSERT_EQ(v->enter("Many"), 0);
  Call c;
  c.index = 5;
  ASSERT_EQ(v->command('l', c), 1);
  ASSERT_EQ(v->command('u'), 0);
  ASSERT_EQ(v->enter("Forks"), 0);
  auto forks = v->list();
  ASSERT_TRUE(forks.has_value());
  ASSERT_EQ(forks->size(), 2u);

  // A directory made here sorts first: the next listing shows it at position 1.
  Call m;
  std::strcpy(m.name, "Aardvark");
  ASSERT_EQ(v->command('m', m), 0);
  auto after = v->list();
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->size(), 3u);
  EXPECT_EQ(after->front().name, "Aardvark");
  EXPECT_EQ((*after)[1], (*forks)[0]);
}

// --- damaged catalogs -----------------------------------------------------------------

// A small volume: directory D (a, b) and directory E (c), whose records come last in
// the catalog.
class ListingDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    const std::string dir = test::process_temp_dir();
    const std::string one = shell_quote(dir + "/one");
    test::write_file(dir + "/one", std::string("1"));
    image = test::hfs_image(dir + "/damage.img", 2880, "Damage",
                            "hmkdir :D && hmkdir :E && hcopy " + one + " :D:a && hcopy " + one +
                                " :D:b && hcopy " + one + " :E:c");
    ASSERT_FALSE(image.empty());
    v = std::make_unique<TestVolume>(image);
    ASSERT_EQ(v->command('f'), 0);
  }
  // The bytes of catalog node n on the disk.
  std::uint8_t* node_on_disk(std::uint32_t n) {
    std::uint32_t sector = 0;
    EXPECT_EQ(cache_sector(v->vs, kTreeCatalog, n, sector), 0);
    return v->disk.sector(0, sector).data();
  }
  std::uint32_t last_leaf() {
    std::uint8_t header[512];
    EXPECT_EQ(cache_read(v->vs, kTreeCatalog, 0, header), 0);
    return be32(header + header::kLastLeaf);
  }
  // Forgets the cache and enters `name` again, so that damage done on the disk is seen.
  void remount_into(const char* name) {
    ASSERT_EQ(v->command('e'), 0);
    ASSERT_EQ(v->enter(name), 0);
  }
  void inflate_valence(std::uint16_t valence) {
    put_be16(v->vs.current.dir_data.data() + dirrec::kValence, valence);
  }

  std::vector<std::uint8_t> image;
  std::unique_ptr<TestVolume> v;
};

TEST_F(ListingDamage, AValenceAboveTheEntriesEndsAtTheNextDirectorysRecords) {
  ASSERT_EQ(v->enter("D"), 0);
  inflate_valence(40);
  auto listed = v->list();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].name, "b");
}

TEST_F(ListingDamage, AValenceAboveTheCatalogsEndFails) {
  // E's records end the last leaf, whose forward link 0 leads to the header node.
  ASSERT_EQ(v->enter("E"), 0);
  inflate_valence(3);
  int failure = 0;
  EXPECT_FALSE(v->list(&failure).has_value());
  EXPECT_EQ(failure, ERR_LIST);
}

TEST_F(ListingDamage, AForwardLinkLoopEndsTheListing) {
  // An unused node becomes an empty leaf that links to itself, and the last leaf links
  // to it; E claims many more entries than it holds.
  const std::uint32_t spare = bt_node_count(v->vs, kTreeCatalog) - 1;
  std::uint8_t* loop = node_on_disk(spare);
  std::memset(loop, 0, kNodeSize);
  put_be32(loop + node::kForwardLink, spare);
  loop[node::kKind] = node::kKindLeaf;
  loop[node::kHeight] = 1;
  put_be16(loop + 510, node::kDescriptorSize);
  put_be32(node_on_disk(last_leaf()) + node::kForwardLink, spare);
  remount_into("E");
  inflate_valence(30000);
  int failure = 0;
  EXPECT_FALSE(v->list(&failure).has_value());
  EXPECT_EQ(failure, ERR_LIST);
}

TEST_F(ListingDamage, AMissingThreadFailsTheListing) {
  // The current directory claims an ID that has no thread record.
  ASSERT_EQ(v->enter("D"), 0);
  put_be32(v->vs.current.thread_key.data() + 2, 0x00FFFFFFu);
  Call c;
  c.index = 1;
  EXPECT_EQ(v->command('l', c), ERR_LIST);
}

TEST_F(ListingDamage, OverlongNamesAndShortRecordsFailTheListing) {
  ASSERT_EQ(v->enter("D"), 0);
  const std::uint32_t d = current_dir_id(v->vs);
  std::uint32_t node = 0;
  int index = -1;
  ASSERT_EQ(cat_search(v->vs, 1, d, "a", kRecFile, node, index), 1);
  std::uint8_t* n = node_on_disk(node);
  std::uint8_t* key = n + bt_offset(n, index);
  const std::uint8_t saved = key[6];
  key[6] = 40;  // a name longer than 31 and than its key
  remount_into("D");
  Call c;
  c.index = 1;
  EXPECT_EQ(v->command('l', c), ERR_LIST);
  key[6] = saved;
  // The next record's offset moved up to leave the file record 20 bytes of data.
  put_be16(n + 510 - 2 * (index + 1), static_cast<std::uint16_t>(bt_offset(n, index) + 8 + 20));
  remount_into("D");
  EXPECT_EQ(v->command('l', c), ERR_LIST);
}

}  // namespace
}  // namespace ferry

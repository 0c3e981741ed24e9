// The scan of a directory for a name gives what listing the directory through command l
// position by position gives: on sound volumes, on damaged catalogs, and after the
// directory changed between two scans.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "btree/mac_order.h"
#include "btree/node.h"
#include "btree/search.h"
#include "files/listing_scan.h"
#include "files/mount.h"
#include "files/name_lookup.h"
#include "files/text_util.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::Call;
using test::shell_quote;
using test::TestVolume;

// The first entry that command l delivers with that name (A-Z folded), asked position
// by position from 1 until l gives 0 or fails: 1 directory, 2 file, 0 none; the size in
// *size1.
int listed_match(TestVolume& v, const std::string& wanted, std::uint32_t* size1) {
  for (std::int32_t pos = 1; pos < INT32_MAX; ++pos) {
    Call l;
    l.index = pos;
    if (v.command('l', l) <= 0) return 0;
    if (!equal_nocase(l.name, wanted)) continue;
    *size1 = static_cast<std::uint32_t>(l.value1);
    return l.mode == 1 ? 1 : 2;
  }
  return 0;
}

int scanned_match(TestVolume& v, ListingDigests& digests, const std::string& wanted, std::uint32_t* size1) {
  ScanHit hit;
  if (listing_find_name(v.vs, digests, wanted, hit) != 1) return 0;
  *size1 = hit.size1;
  return hit.directory ? 1 : 2;
}

int looked_up_match(TestVolume& v, const std::string& wanted, std::uint32_t* size1) {
  NameMatch hit;
  if (catalog_find_name(v.vs, current_dir_id(v.vs), wanted, NameRule::ascii, hit) != 1) return 0;
  *size1 = hit.size1;
  return hit.directory ? 1 : 2;
}

// Every wanted name gives the same answer both ways, the scan over `digests` as earlier
// scans left them.
// With by_key, the lookup by catalog key too (on a sound catalog, where the listing's
// walk and the tree agree).
void expect_same_answers(TestVolume& v, ListingDigests& digests, const std::vector<std::string>& names,
                         const std::string& where,
                         bool by_key = true) {
  for (const std::string& name : names) {
    std::uint32_t listed_size = 0, scanned_size = 0;
    const int listed = listed_match(v, name, &listed_size);
    const int scanned = scanned_match(v, digests, name, &scanned_size);
    EXPECT_EQ(scanned, listed) << where << ": \"" << name << "\"";
    if (listed != 0 && scanned == listed) {
      EXPECT_EQ(scanned_size, listed_size) << where << ": " << name;
    }
    if (!by_key) continue;
    std::uint32_t looked_up_size = 0;
    const int looked_up = looked_up_match(v, name, &looked_up_size);
    EXPECT_EQ(looked_up, listed) << where << " (by key): \"" << name << "\"";
    if (listed != 0 && looked_up == listed) {
      EXPECT_EQ(looked_up_size, listed_size) << where << " (by key): " << name;
    }
  }
}

const std::vector<std::string> kNames = {"a",    "A",     "b",      "Games",  "gAMES", "readme",
                                         "file 7", "FILE 19", "Caf\x8E", "CAF\x8E", "caf\x83",
                                         "Sub",  "none",  "",       "d",      "z"};

std::string volume_commands() {
  const std::string one = shell_quote(test::small_file());
  std::string cmds = "hmkdir :D && hmkdir :D:Sub && hmkdir :Games && hcopy " + one + " :D:a && hcopy " +
                     one + " :D:b && hcopy " + one + " ':D:Caf\x8E' && hcopy " + one + " :readme";
  // A directory over several leaves.
  for (int i = 1; i <= 30; ++i) cmds += " && hcopy " + one + " ':D:file " + std::to_string(i) + "'";
  return cmds;
}

class ListingScan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    static const std::vector<std::uint8_t> image =
        test::hfs_image(test::process_temp_dir() + "/scan.img", 2880, "Scan", volume_commands());
    ASSERT_FALSE(image.empty());
    v = std::make_unique<TestVolume>(image);
    ASSERT_EQ(v->command('f'), 0);
  }
  std::unique_ptr<TestVolume> v;
  ListingDigests digests;  // kept from scan to scan, as a caller keeps them
};

TEST_F(ListingScan, SoundDirectoriesAnswerAsTheirListing) {
  expect_same_answers(*v, digests, kNames, "root");
  ASSERT_EQ(v->enter("D"), 0);
  expect_same_answers(*v, digests, kNames, "D");
  ASSERT_EQ(v->enter("Sub"), 0);
  expect_same_answers(*v, digests, kNames, "D:Sub (empty)");
}

TEST_F(ListingScan, ValencesAboveAndBelowTheEntries) {
  ASSERT_EQ(v->enter("D"), 0);
  for (std::uint16_t valence : {0, 1, 3, 12, 40, 500, 32767, 65535}) {
    put_be16(v->vs.current.dir_data.data() + dirrec::kValence, valence);
    // The lookup by key does not go by the valence.
    expect_same_answers(*v, digests, kNames, "valence " + std::to_string(valence), false);
  }
}

TEST_F(ListingScan, AScanSeesTheEntriesMadeSinceTheLastOne) {
  ASSERT_EQ(v->enter("D"), 0);
  expect_same_answers(*v, digests, kNames, "before");
  for (const char* name : {"none", "Z", "c", "file 70"}) {
    Call m;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    ASSERT_EQ(v->command('m', m), 0) << name;
    expect_same_answers(*v, digests, {"none", "z", "c", "FILE 70", "file 7", "a"}, std::string("after ") + name);
  }
  Call n;
  n.id = current_dir_id(v->vs);
  std::snprintf(n.name, sizeof n.name, "c");
  ASSERT_EQ(v->command('n', n), 1);
  expect_same_answers(*v, digests, {"c", "none", "b"}, "after removing c");
}

// Digests describe the volume they were read from: the next scan of another volume
// reads that one's leaves, even when the two generations agree.
TEST_F(ListingScan, DigestsOfOneVolumeDoNotAnswerForAnother) {
  const std::string one = shell_quote(test::small_file());
  const std::vector<std::uint8_t> image =
      test::hfs_image(test::process_temp_dir() + "/scan-other.img", 2880, "Other", "hcopy " + one + " :other");
  ASSERT_FALSE(image.empty());
  TestVolume w(image);
  ASSERT_EQ(w.command('f'), 0);
  ScanHit hit;
  ASSERT_EQ(listing_find_name(v->vs, digests, "readme", hit), 1);
  w.vs.generation = v->vs.generation;
  EXPECT_EQ(listing_find_name(w.vs, digests, "readme", hit), 0);
  EXPECT_EQ(listing_find_name(w.vs, digests, "other", hit), 1);
  EXPECT_EQ(listing_find_name(v->vs, digests, "other", hit), 0);
  EXPECT_EQ(listing_find_name(v->vs, digests, "readme", hit), 1);
}

// The catalog's own rule: case folded for accented letters too, the exact spelling
// preferred; a name the directory does not hold, and one over 31 characters, find nothing.
TEST_F(ListingScan, TheKeyLookupFoldsAsTheCatalogDoes) {
  ASSERT_EQ(v->enter("D"), 0);
  const struct {
    const char* wanted;
    int found;
    const char* name;  // as the catalog spells it
  } cases[] = {{"Caf\x8E", 1, "Caf\x8E"}, {"CAF\x83", 1, "Caf\x8E"}, {"caf\x83", 1, "Caf\x8E"},
               {"cafe", 0, ""},          {"FILE 19", 1, "file 19"}, {"file 3", 1, "file 3"},
               {"file 31", 0, ""},      {"sub", 1, "Sub"},         {"", 0, ""},
               {"a", 1, "a"},           {"c", 0, ""}};
  for (const auto& c : cases) {
    NameMatch hit;
    EXPECT_EQ(catalog_find_name(v->vs, current_dir_id(v->vs), c.wanted, NameRule::catalog, hit), c.found)
        << c.wanted;
    if (c.found == 1) {
      EXPECT_EQ(hit.name, c.name);
    }
  }
  NameMatch hit;
  EXPECT_EQ(catalog_find_name(v->vs, current_dir_id(v->vs), std::string(32, 'a'), NameRule::catalog, hit), -1);
  // The ASCII rule leaves accented letters apart.
  EXPECT_EQ(catalog_find_name(v->vs, current_dir_id(v->vs), "CAF\x83", NameRule::ascii, hit), 0);
  EXPECT_EQ(catalog_find_name(v->vs, current_dir_id(v->vs), "CAF\x8E", NameRule::ascii, hit), 1);
}

TEST_F(ListingScan, AMissingThreadFindsNothing) {
  ASSERT_EQ(v->enter("D"), 0);
  put_be32(v->vs.current.thread_key.data() + 2, 0x00FFFFFFu);
  ScanHit hit;
  EXPECT_EQ(listing_find_name(v->vs, digests, "a", hit), 0);
}

// Random damage to the catalog's leaves on the disk: whatever the listing makes of it,
// the scan makes the same.
TEST_F(ListingScan, DamagedLeavesAnswerAsTheirListing) {
  const std::vector<std::uint8_t> sound = v->bytes();
  // The leaves in chain order, by their sectors.
  std::uint8_t node[512];
  ASSERT_EQ(cache_read(v->vs, kTreeCatalog, 0, node), 0);
  std::vector<std::uint32_t> leaves;
  for (std::uint32_t n = be32(node + header::kFirstLeaf); n != 0 && leaves.size() < 64;) {
    std::uint32_t sector = 0;
    ASSERT_EQ(cache_sector(v->vs, kTreeCatalog, n, sector), 0);
    leaves.push_back(sector);
    ASSERT_EQ(cache_read(v->vs, kTreeCatalog, n, node), 0);
    n = be32(node + node::kForwardLink);
  }
  ASSERT_GE(leaves.size(), 4u);
  std::mt19937 rng(7);
  auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  for (int round = 0; round < 600; ++round) {
    v->bytes() = sound;
    const std::uint32_t hits = 1 + pick(3);
    for (std::uint32_t h = 0; h < hits; ++h) {
      std::uint8_t* n = v->disk.sector(0, leaves[pick(static_cast<std::uint32_t>(leaves.size()))]).data();
      const std::uint16_t count = be16(n + node::kRecordCount);
      const std::uint32_t record = count ? pick(count) : 0;
      switch (pick(6)) {
        case 0: n[node::kKind + pick(2)] = static_cast<std::uint8_t>(pick(3) == 0 ? rng() : n[node::kKind] ^ 1); break;
        case 1: put_be16(n + node::kRecordCount, static_cast<std::uint16_t>(count + pick(5) - 2)); break;
        case 2: put_be32(n + node::kForwardLink, pick(2) ? pick(40) : be32(n + node::kForwardLink) + 1); break;
        case 3: put_be16(n + 510 - 2 * (record + pick(2)),
                         static_cast<std::uint16_t>(bt_offset(n, static_cast<int>(record)) + pick(41) - 20)); break;
        default: {
          // The key or the first data bytes of a record: lengths, parent, name, type.
          const std::size_t at = bt_offset(n, static_cast<int>(record)) + pick(20);
          if (at < 512) n[at] = pick(2) ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(n[at] + 1);
        }
      }
    }
    ASSERT_EQ(v->command('e'), 0);
    const std::string where = "round " + std::to_string(round);
    expect_same_answers(*v, digests, kNames, where + " root", false);
    if (v->enter("D") == 0) {
      expect_same_answers(*v, digests, kNames, where + " D", false);
      // The lookup by key reads what the damage left without faults of its own, and
      // what it finds is an entry of the directory with a name equal to the wanted one.
      for (const std::string& name : kNames) {
        NameMatch hit;
        if (catalog_find_name(v->vs, current_dir_id(v->vs), name, NameRule::catalog, hit) == 1) {
          EXPECT_EQ(mac_compare_names(reinterpret_cast<const std::uint8_t*>(hit.name.data()), hit.name.size(),
                                      reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
                    0)
              << where << ": " << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ferry

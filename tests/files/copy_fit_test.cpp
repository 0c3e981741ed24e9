// The room for a batch of copies to the Mac, against what the copies then take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/copy_fit.h"
#include "files/mount.h"
#include "support/test_volume.h"
#include "volume/hfs_format.h"

namespace ferry::test {
namespace {

TEST(ForkBlocks, WholeBlocksPerFork) {
  struct Case {
    std::uint64_t bytes;
    std::uint32_t block;
    std::uint64_t blocks;
  };
  for (const Case& c : {Case{0, 512, 0}, Case{1, 512, 1}, Case{512, 512, 1}, Case{513, 512, 2},
                        Case{1025, 1024, 2}, Case{3 * 1536, 1536, 3}, Case{5000000000ull, 512, 9765625}})
    EXPECT_EQ(fork_blocks(c.bytes, c.block), c.blocks) << c.bytes << " / " << c.block;
}

class CopyFitTest : public VolumeTest {
 protected:
  CopyFit fit(const std::vector<FitItem>& items) { return copy_fit(vs, current_dir_id(vs), items); }
  // Copies the items (their bytes a pattern of their size) and returns the blocks taken.
  std::int64_t copy_all(const std::vector<FitItem>& items) {
    const std::int64_t before = free_blocks();
    for (const FitItem& item : items) {
      EXPECT_EQ(put(item.mac_name, pattern_bytes(item.bytes, static_cast<unsigned>(item.bytes)), fork_mode(item.selector)), 0)
          << item.mac_name;
    }
    return before - free_blocks();
  }
};

// Sixty small files take a block each and one growth of the catalog: the count says so
// before, and the copies take exactly that.
TEST_F(CopyFitTest, SmallFilesCountWholeBlocksAndTheCatalogGrowth) {
  std::vector<FitItem> items;
  for (int i = 0; i < 60; ++i) items.push_back({"s" + std::to_string(i), ForkSelector::data, 40});
  const CopyFit f = fit(items);
  EXPECT_TRUE(f.fits());
  EXPECT_EQ(f.free_blocks, free_blocks());
  EXPECT_EQ(f.block_size, 512u);
  const std::uint64_t growth = f.needed_blocks - 60;
  EXPECT_GT(growth, 0u) << "sixty new records need more nodes than a fresh catalog has free";
  EXPECT_EQ(catalog_growth_blocks(vs, 0, 0), 0u);
  EXPECT_EQ(static_cast<std::uint64_t>(copy_all(items)), f.needed_blocks);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

// The count is never below what a batch then takes, for new files and replacements
// of either fork, side files of one Mac file included.
TEST_F(CopyFitTest, TheCountCoversWhatTheCopiesTake) {
  ASSERT_EQ(put("Existing", pattern_bytes(30000, 1)), 0);
  ASSERT_EQ(put("Existing", pattern_bytes(7000, 2), 0), 0);
  const std::vector<std::vector<FitItem>> batches = {
      {{"one", ForkSelector::data, 1}, {"two", ForkSelector::data, 513}, {"three", ForkSelector::resource, 2048}},
      {{"existing", ForkSelector::data, 10000}, {"EXISTING", ForkSelector::resource, 9000}},
      {{"Pair", ForkSelector::data, 5000}, {"pair", ForkSelector::resource, 6000}, {"pair", ForkSelector::finder_file, 8}},
      {{"big", ForkSelector::data, 200000}, {"big", ForkSelector::data, 100000}},
  };
  for (const auto& batch : batches) {
    const CopyFit f = fit(batch);
    ASSERT_TRUE(f.fits()) << batch.front().mac_name;
    std::vector<FitItem> forks;
    for (const FitItem& item : batch)
      if (item.selector != ForkSelector::finder_file) forks.push_back(item);
    EXPECT_LE(copy_all(forks), static_cast<std::int64_t>(f.needed_blocks)) << batch.front().mac_name;
  }
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

// The batch knows every Mac file it has met, however many: a name met again (in another
// case) is the same file, whose fork it replaces, while the same name in another
// directory is a new file, as a new name is.
TEST_F(CopyFitTest, AFileMetAgainAfterHundredsOfOthersIsKnown) {
  constexpr int kFiles = 700;
  constexpr std::uint32_t kMadeFolder = 0x10000001;  // a folder the batch makes
  std::vector<FitItem> once, twice, elsewhere, renamed;
  for (int i = 0; i < kFiles; ++i) {
    const std::string n = std::to_string(1000 + i);
    once.push_back({"n" + n, ForkSelector::data, 40});
    renamed.push_back({"m" + n, ForkSelector::data, 40});
    elsewhere.push_back({"n" + n, ForkSelector::data, 40, kMadeFolder});
  }
  twice = once;
  for (int i = 0; i < kFiles; ++i) twice.push_back({"N" + std::to_string(1000 + i), ForkSelector::data, 40});
  std::vector<FitItem> both = once;
  both.insert(both.end(), elsewhere.begin(), elsewhere.end());
  std::vector<FitItem> distinct = once;
  distinct.insert(distinct.end(), renamed.begin(), renamed.end());
  const CopyFit single = fit(once);
  // Each replacement holds its new block only until the fork it replaces goes.
  EXPECT_EQ(fit(twice).needed_blocks, single.needed_blocks + 1);
  EXPECT_EQ(fit(both).needed_blocks, fit(distinct).needed_blocks);
  EXPECT_GT(fit(distinct).needed_blocks, single.needed_blocks + kFiles - 1);
}

// A replaced fork's blocks come back after its copy: they serve the items after it,
// never the replacement itself.
TEST_F(CopyFitTest, AReplacedForkFreesItsBlocksOnlyForTheItemsAfterIt) {
  const std::uint32_t block = vs.block_size;
  ASSERT_EQ(put("old", pattern_bytes(400 * block, 1)), 0);
  const std::uint64_t free = free_blocks();
  ASSERT_GT(free, 500u);
  // The replacement needs its blocks beside the old ones.
  CopyFit f = fit({{"old", ForkSelector::data, (free + 1) * block}});
  EXPECT_FALSE(f.fits());
  EXPECT_EQ(f.first_unfit, 0u);
  EXPECT_EQ(f.needed_blocks, free + 1);
  // Replacing first frees the room for a new file after it; the other order does not.
  const std::vector<FitItem> replace_first = {{"old", ForkSelector::data, 300 * block},
                                              {"new", ForkSelector::data, (free - 100) * block}};
  f = fit(replace_first);
  EXPECT_TRUE(f.fits());
  EXPECT_EQ(fit({replace_first[1], replace_first[0]}).first_unfit, 1u);
  // The other fork of a replaced file gives nothing back.
  EXPECT_FALSE(fit({{"old", ForkSelector::resource, 300 * block}, {"new", ForkSelector::data, (free - 100) * block}}).fits());
}

// Every free block counts, those in holes too, and the copy holds none back: on a
// fragmented volume a fork of exactly the free blocks fits and its copy takes them all,
// one byte more does not fit.
TEST_F(CopyFitTest, OnAFragmentedVolumeEveryFreeBlockCountsAndTheCopyTakesThemAll) {
  fragment_volume(40, "keep");
  ASSERT_FALSE(HasFatalFailure());
  const std::uint32_t free = free_blocks();
  ASSERT_GT(free, 2 * mdb32(mdb::kClumpSize) / vs.block_size) << "more than a buffer and two blocks";
  const std::uint64_t bytes = std::uint64_t{free} * vs.block_size;
  const CopyFit over = fit({{"keep", ForkSelector::data, bytes + 1}});
  EXPECT_FALSE(over.fits());
  EXPECT_EQ(over.needed_blocks, free + 1u);
  const std::vector<FitItem> exact = {{"keep", ForkSelector::data, bytes}};
  const CopyFit f = fit(exact);
  ASSERT_TRUE(f.fits());
  EXPECT_EQ(f.free_blocks, free);
  EXPECT_EQ(f.needed_blocks, free);
  EXPECT_EQ(copy_all(exact), static_cast<std::int64_t>(free));
  EXPECT_EQ(free_blocks(), 0u);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  EXPECT_EQ(hfs_data("keep"), pattern_bytes(bytes, static_cast<unsigned>(bytes)));
}

// A catalog without free nodes grows by whole clumps of its own.
TEST_F(CopyFitTest, ACatalogWithoutFreeNodesGrowsByItsClump) {
  const std::uint64_t one = catalog_growth_blocks(vs, 1, 120);
  EXPECT_EQ(one, 0u);
  // Far more records than the free nodes take: every clump counted is the catalog's.
  const std::uint64_t clump_blocks = fork_blocks(mdb32(mdb::kCatalogClump), vs.block_size);
  const std::uint64_t many = catalog_growth_blocks(vs, 2000, 2000 * 120);
  EXPECT_GT(many, 0u);
  EXPECT_EQ(many % clump_blocks, 0u);
}

}  // namespace
}  // namespace ferry::test

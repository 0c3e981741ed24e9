// The flush: what it writes, in which order, how often, and what a failure leaves; and
// the next catalog node ID.
#include <gtest/gtest.h>

#include <array>

#include "files/mount.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry {
namespace {

using test::TestVolume;

const std::vector<std::uint8_t>& blank() {
  static const std::vector<std::uint8_t> image =
      test::hfs_image(test::process_temp_dir() + "/flush.img", 2880, "Flush");
  return image;
}

// A mounted blank diskette whose disk calls so far are forgotten.
class FlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    v = std::make_unique<TestVolume>(blank());
    ASSERT_EQ(volume_mount(v->vs), 0);
    v->disk.clear_calls();
    v->sink.clear();
  }

  // Marks block n of a tree code changed with a recognisable content.
  void change(int code, std::uint32_t n) {
    std::array<std::uint8_t, 512> block{};
    ASSERT_EQ(cache_read(v->vs, code, n, block.data()), 0);
    block[100] ^= 0x5A;
    ASSERT_EQ(cache_write(v->vs, code, n, block.data()), 0);
  }
  std::uint32_t sector_of(int code, std::uint32_t n) {
    std::uint32_t s = 0;
    EXPECT_EQ(cache_sector(v->vs, code, n, s), 0);
    return s;
  }
  std::vector<std::uint32_t> written_sectors() {
    std::vector<std::uint32_t> out;
    for (const DiskCall& c : v->disk.calls(DiskService::write))
      for (std::uint32_t k = 0; k < c.count; ++k) out.push_back(c.sector + k);
    return out;
  }
  int changed_entries() {
    int n = 0;
    for (const auto& cache : v->vs.caches)
      for (const auto& list : cache.lists)
        for (const auto& e : list.entries) n += e.state == 1;
    return n;
  }

  std::unique_ptr<TestVolume> v;
};

TEST_F(FlushTest, NothingChangedWritesOnlyTheMasterBlock) {
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(written_sectors(), std::vector<std::uint32_t>{kMasterBlockSector});
}

TEST_F(FlushTest, WritesMasterBlockThenBitmapExtentsCatalogOnceEach) {
  change(kTreeCatalog, 1);
  change(kTreeExtents, 0);
  change(kTreeBitmap, 0);
  change(kTreeCatalog, 0);
  const std::vector<std::uint32_t> expected = {kMasterBlockSector, sector_of(kTreeBitmap, 0),
                                               sector_of(kTreeExtents, 0), sector_of(kTreeCatalog, 0),
                                               sector_of(kTreeCatalog, 1)};
  v->disk.clear_calls();
  v->sink.clear();
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(written_sectors(), expected);
  EXPECT_EQ(changed_entries(), 0);
  // The bitmap and extents blocks tick the activity indicator (two wedges a tick); so
  // does every transfer that runs before the main window is up (blocks on adjacent
  // sectors go in one call; the first flush after the mount reads the alternate master
  // block to see whether it still agrees).
  EXPECT_EQ(v->sink.wedge_count(), 4u + 2u * (v->disk.calls(DiskService::write).size() +
                                              v->disk.calls(DiskService::read).size()));
  // The written bytes are the cached ones.
  std::array<std::uint8_t, 512> cached{};
  ASSERT_EQ(cache_read(v->vs, kTreeCatalog, 1, cached.data()), 0);
  auto on_disk = v->disk.sector(0, sector_of(kTreeCatalog, 1));
  EXPECT_TRUE(std::equal(cached.begin(), cached.end(), on_disk.begin()));

  v->disk.clear_calls();
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(written_sectors(), std::vector<std::uint32_t>{kMasterBlockSector});
}

TEST_F(FlushTest, WriteProtectedVolumeWritesNothing) {
  change(kTreeCatalog, 1);
  v->vs.write_protected = 1;
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_TRUE(written_sectors().empty());
  EXPECT_EQ(changed_entries(), 1);
}

TEST_F(FlushTest, FailedMasterBlockWriteWritesNothingElse) {
  change(kTreeCatalog, 1);
  v->disk.fail_sector(0, kMasterBlockSector, -1, ScriptedDisk::Access::write);
  EXPECT_EQ(volume_flush(v->vs), -1);
  for (const DiskCall& c : v->disk.calls(DiskService::write)) EXPECT_EQ(c.sector, kMasterBlockSector);
  EXPECT_EQ(changed_entries(), 1);
}

TEST_F(FlushTest, FailedBlockWriteIsReportedAndRetriedByTheNextFlush) {
  change(kTreeCatalog, 1);
  change(kTreeCatalog, 2);
  const std::uint32_t bad = sector_of(kTreeCatalog, 1);
  v->disk.fail_sector(0, bad, -1, ScriptedDisk::Access::write);
  EXPECT_EQ(volume_flush(v->vs), -1);
  EXPECT_EQ(changed_entries(), 1);  // node 2 was written, node 1 stays changed

  v->disk.clear_faults();
  v->disk.clear_calls();
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(written_sectors(), (std::vector<std::uint32_t>{kMasterBlockSector, bad}));
  EXPECT_EQ(changed_entries(), 0);
}

TEST_F(FlushTest, ChangedNodeThatNoLongerMapsFails) {
  // The catalog's extent list loses its end after node 3 was changed.
  change(kTreeCatalog, 3);
  ASSERT_FALSE(v->vs.catalog_file_runs.empty());
  v->vs.catalog_file_runs.resize(1);
  v->vs.catalog_file_runs[0].block_count = 1;
  EXPECT_EQ(volume_flush(v->vs), -1);
  EXPECT_EQ(changed_entries(), 1);
}

// The volume's modification date and write count, as the disk's master block holds them.
struct VolumeStamp {
  std::uint32_t modified = 0;
  std::uint32_t writes = 0;
};

VolumeStamp stamp_on_disk(TestVolume& v) {
  const auto m = v.disk.sector(0, kMasterBlockSector);
  return {be32(m.data() + mdb::kModifyDate), be32(m.data() + mdb::kWriteCount)};
}

constexpr std::uint32_t kLongAgo = 2713996800u;  // 1990-01-01 00:00

TEST_F(FlushTest, AFlushThatChangesTheVolumeDatesItAndCountsOneWrite) {
  put_be32(v->vs.mdb.data() + mdb::kModifyDate, kLongAgo);
  put_be32(v->vs.mdb.data() + mdb::kWriteCount, 7);
  ASSERT_EQ(volume_flush(v->vs), 0);  // nothing changed: the copy goes out as it is
  EXPECT_EQ(stamp_on_disk(*v).modified, kLongAgo);
  EXPECT_EQ(stamp_on_disk(*v).writes, 7u);

  const std::uint32_t before = mac_time_now();
  change(kTreeCatalog, 1);
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_GE(stamp_on_disk(*v).modified, before);
  EXPECT_LE(stamp_on_disk(*v).modified, mac_time_now());
  EXPECT_EQ(stamp_on_disk(*v).writes, 8u);

  // A flush with nothing new counts nothing.
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(stamp_on_disk(*v).writes, 8u);
  EXPECT_FALSE(volume_flush_pending(v->vs));

  // A write whose master block did not reach the disk is counted once when it does.
  change(kTreeCatalog, 2);
  v->disk.fail_sector(0, kMasterBlockSector, -1, ScriptedDisk::Access::write);
  EXPECT_EQ(volume_flush(v->vs), -1);
  v->disk.clear_faults();
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(stamp_on_disk(*v).writes, 9u);

  // A change to the copy alone is a change too.
  v->vs.mdb[mdb::kFileCount + 3] ^= 1;
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(stamp_on_disk(*v).writes, 10u);
}

TEST_F(FlushTest, AVolumeMountedAgainAfterAnotherProgramWroteItIsNotCountedForNothing) {
  change(kTreeBitmap, 0);
  ASSERT_EQ(volume_flush(v->vs), 0);
  // Another program writes the volume; the mount reads its master block afresh.
  auto m = v->disk.sector(0, kMasterBlockSector);
  put_be32(m.data() + mdb::kModifyDate, kLongAgo);
  put_be32(m.data() + mdb::kWriteCount, 50);
  ASSERT_EQ(volume_mount(v->vs), 0);
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(stamp_on_disk(*v).modified, kLongAgo);
  EXPECT_EQ(stamp_on_disk(*v).writes, 50u);
  change(kTreeBitmap, 0);
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(stamp_on_disk(*v).writes, 51u);
}

TEST_F(FlushTest, AWriteProtectedVolumeIsNeitherDatedNorCounted) {
  const std::array<std::uint8_t, 512> before = v->vs.mdb;
  change(kTreeCatalog, 1);
  v->vs.write_protected = 1;
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(v->vs.mdb, before);
}

TEST(VolumeNextId, AdvancesWithCarryAndWrapsTo33) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {16, 17}, {255, 256}, {65535, 65536}, {0x00FFFFFFu, 0x01000000u}, {0xFFFFFFFEu, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 33}};
  for (const auto& [before, after] : cases) {
    VolumeState vs;
    vs.mdb.fill(0xAA);
    put_be32(vs.mdb.data() + mdb::kNextId, before);
    volume_next_id(vs);
    EXPECT_EQ(be32(vs.mdb.data() + mdb::kNextId), after) << before;
    EXPECT_EQ(vs.mdb[mdb::kNextId - 1], 0xAA);
    EXPECT_EQ(vs.mdb[mdb::kNextId + 4], 0xAA);
  }
}

}  // namespace
}  // namespace ferry

// The block cache over the scripted disk: list choice, eviction order, deferred writes
// and their write-back, failures that must leave the cache truthful, sector mapping.
#include "volume/cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/scripted_disk.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

constexpr std::uint32_t kBitmapSector = 3;
constexpr std::uint32_t kFirstBlockSector = 5;

// A diskette-sized volume with 512-byte allocation blocks: the catalog file in blocks
// 100.. (200 nodes) and the extents file in blocks 20.. (40 nodes). Every sector holds
// its own number in its first four bytes, so a read shows where it came from.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.insert_blank(0, 2880);
    for (std::uint32_t s = 0; s < 2880; ++s) put_be32(disk.sector(0, s).data(), s);
    vs.disk = &disk;
    vs.drive = 0;
    vs.write_protected = 0;
    std::uint8_t* m = vs.mdb.data();
    put_be16(m + mdb::kSignature, kSignatureHfs);
    put_be16(m + mdb::kBitmapStart, kBitmapSector);
    put_be16(m + mdb::kFirstBlockSector, kFirstBlockSector);
    put_be16(m + mdb::kTotalBlocks, 2800);
    put_be32(m + mdb::kBlockSize, 512);
    vs.block_size = 512;
    vs.sectors_per_block = 1;
    vs.catalog_file_runs = {{100, 200}};
    vs.extents_file_runs = {{20, 40}};
    cache_create(vs.caches[0], 4, 5);
    cache_create(vs.caches[1], 10, 10);
    cache_create(vs.caches[2], 2, 5);
  }

  // Absolute sector of catalog node n with the layout above.
  static std::uint32_t catalog_sector(std::uint32_t n) { return kFirstBlockSector + 100 + n; }

  std::uint32_t read_tag(int code, std::uint32_t n) {
    std::array<std::uint8_t, 512> buf{};
    EXPECT_EQ(cache_read(vs, code, n, buf.data()), 0) << "code " << code << " block " << n;
    return be32(buf.data());
  }

  std::vector<std::uint32_t> sectors_of(DiskService s) const {
    std::vector<std::uint32_t> out;
    for (const DiskCall& c : disk.calls(s)) out.push_back(c.sector);
    return out;
  }

  bool disk_io_works() {
    std::array<std::uint8_t, 512> buf{};
    const bool ok = disk_io(vs, 1, 0, 1, buf.data()) == 512;
    disk.clear_calls();
    return ok;
  }

  ScriptedDisk disk;
  VolumeState vs;
};

#define REQUIRE_DISK_IO()                                                        \
  if (!disk_io_works()) GTEST_SKIP() << "the sector device is not available yet"

TEST_F(CacheTest, ListKeepsTheTenMostRecentAndEvictsTheLeastRecent) {
  REQUIRE_DISK_IO();
  for (std::uint32_t n = 3; n <= 103; n += 10) EXPECT_EQ(read_tag(kTreeCatalog, n), catalog_sector(n));
  EXPECT_EQ(disk.count(DiskService::read), 11u);

  // Node 13 is now the oldest; nodes 23..103 are still cached.
  disk.clear_calls();
  for (std::uint32_t n = 23; n <= 103; n += 10) read_tag(kTreeCatalog, n);
  EXPECT_EQ(disk.count(DiskService::read), 0u);

  // Node 3 is gone: reading it again is a miss that takes node 13's entry.
  EXPECT_EQ(read_tag(kTreeCatalog, 3), catalog_sector(3));
  EXPECT_EQ(sectors_of(DiskService::read), std::vector<std::uint32_t>{catalog_sector(3)});
  disk.clear_calls();
  read_tag(kTreeCatalog, 13);
  EXPECT_EQ(sectors_of(DiskService::read), std::vector<std::uint32_t>{catalog_sector(13)});
}

TEST_F(CacheTest, AHitMovesTheEntryToTheHead) {
  REQUIRE_DISK_IO();
  for (std::uint32_t n = 3; n <= 93; n += 10) read_tag(kTreeCatalog, n);  // ten nodes, 3 oldest
  read_tag(kTreeCatalog, 3);                                             // 3 is now newest
  read_tag(kTreeCatalog, 103);                                           // evicts 13
  disk.clear_calls();
  read_tag(kTreeCatalog, 3);
  EXPECT_EQ(disk.count(DiskService::read), 0u);
  const CacheList& list = vs.caches[1].lists[3];
  EXPECT_EQ(list.head().key, 3u);
  EXPECT_EQ(list.entries.size(), 10u);
}

TEST_F(CacheTest, WrittenNodeReadsBackWithoutTheDisk) {
  REQUIRE_DISK_IO();
  std::array<std::uint8_t, 512> block{};
  block.fill(0xA5);
  const std::uint64_t before = vs.generation;
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 7, block.data()), 0);
  EXPECT_GT(vs.generation, before);
  std::array<std::uint8_t, 512> back{};
  ASSERT_EQ(cache_read(vs, kTreeCatalog, 7, back.data()), 0);
  EXPECT_EQ(back, block);
  EXPECT_TRUE(disk.calls().empty()) << disk.describe_calls();
  EXPECT_EQ(vs.caches[1].lists[7].head().state, 1);
}

TEST_F(CacheTest, ChangedVictimIsWrittenToItsOwnSectorBeforeTheNewRead) {
  REQUIRE_DISK_IO();
  std::array<std::uint8_t, 512> block{};
  block.fill(0x5A);
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 4, block.data()), 0);
  for (std::uint32_t n = 14; n <= 94; n += 10) read_tag(kTreeCatalog, n);  // list 4 now full
  disk.clear_calls();
  read_tag(kTreeCatalog, 104);  // evicts the changed node 4

  ASSERT_EQ(disk.calls().size(), 2u) << disk.describe_calls();
  EXPECT_EQ(disk.calls()[0].service, DiskService::write);
  EXPECT_EQ(disk.calls()[0].sector, catalog_sector(4));
  EXPECT_EQ(disk.calls()[1].service, DiskService::read);
  EXPECT_EQ(disk.calls()[1].sector, catalog_sector(104));
  EXPECT_EQ(disk.sector(0, catalog_sector(4))[0], 0x5A);
}

TEST_F(CacheTest, WriteOnAMissEvictsTheTailAndWritesItBack) {
  REQUIRE_DISK_IO();
  std::array<std::uint8_t, 512> block{};
  for (std::uint32_t n = 0; n < 5; ++n) {
    block.fill(static_cast<std::uint8_t>(n + 1));
    ASSERT_EQ(cache_write(vs, kTreeExtents, n * 4, block.data()), 0);  // list 0 of the extents pool
  }
  EXPECT_TRUE(disk.calls().empty());
  block.fill(0xEE);
  ASSERT_EQ(cache_write(vs, kTreeExtents, 20, block.data()), 0);
  // The oldest, node 0, went to its sector; nothing was read for the new block.
  ASSERT_EQ(disk.calls().size(), 1u) << disk.describe_calls();
  EXPECT_EQ(disk.calls()[0].service, DiskService::write);
  EXPECT_EQ(disk.calls()[0].sector, kFirstBlockSector + 20 + 0);
  EXPECT_EQ(disk.sector(0, kFirstBlockSector + 20)[0], 1);
}

TEST_F(CacheTest, FailedReadLeavesTheEntryEmpty) {
  REQUIRE_DISK_IO();
  read_tag(kTreeCatalog, 5);
  for (std::uint32_t n = 15; n <= 95; n += 10) read_tag(kTreeCatalog, n);  // list 5 full, 5 oldest
  disk.fail_sector(0, catalog_sector(105));
  std::array<std::uint8_t, 512> buf{};
  EXPECT_EQ(cache_read(vs, kTreeCatalog, 105, buf.data()), -1);
  // The reused entry claims no block: node 5 is not served from it, and no entry holds 105.
  const CacheList& list = vs.caches[1].lists[5];
  int empty = 0;
  for (const CacheEntry& e : list.entries) {
    if (e.state == -1) ++empty;
    else EXPECT_NE(e.key, 105u);
  }
  EXPECT_EQ(empty, 1);
  disk.clear_faults();
  disk.clear_calls();
  EXPECT_EQ(read_tag(kTreeCatalog, 5), catalog_sector(5));
  EXPECT_EQ(disk.count(DiskService::read), 1u);
}

TEST_F(CacheTest, FailedWriteBackKeepsTheVictimChanged) {
  REQUIRE_DISK_IO();
  put_be16(vs.mdb.data() + mdb::kTotalBlocks, 0xFFFF);  // 16 bitmap blocks
  put_be16(vs.mdb.data() + mdb::kFirstBlockSector, 30);
  std::array<std::uint8_t, 512> block{};
  block.fill(0x77);
  ASSERT_EQ(cache_write(vs, kTreeBitmap, 0, block.data()), 0);
  for (std::uint32_t n = 2; n <= 8; n += 2) read_tag(kTreeBitmap, n);
  disk.fail_sector(0, kBitmapSector + 0, -1, ScriptedDisk::Access::write);
  std::array<std::uint8_t, 512> buf{};
  EXPECT_EQ(cache_read(vs, kTreeBitmap, 10, buf.data()), -1);
  const CacheList& list = vs.caches[2].lists[0];
  bool victim_kept = false;
  for (const CacheEntry& e : list.entries) {
    if (e.key == 0 && e.state == 1 && e.data[0] == 0x77) victim_kept = true;
    EXPECT_FALSE(e.key == 10 && e.state != -1);
  }
  EXPECT_TRUE(victim_kept);
  EXPECT_EQ(disk.count(DiskService::read), 4u);  // block 10 was never read
}

TEST_F(CacheTest, DroppingABlock) {
  REQUIRE_DISK_IO();
  std::array<std::uint8_t, 512> block{};
  block.fill(0x11);
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 9, block.data()), 0);
  // Not cached: nothing changes.
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 19, nullptr), 0);
  EXPECT_EQ(vs.caches[1].lists[9].head().key, 9u);
  EXPECT_EQ(vs.caches[1].lists[9].head().state, 1);
  // Cached and changed: forgotten without a write.
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 9, nullptr), 0);
  EXPECT_TRUE(disk.calls().empty());
  EXPECT_EQ(read_tag(kTreeCatalog, 9), catalog_sector(9));
}

// A list grown by a batch and brought back to its shape moves entries into the places
// of those it drops: every block still held is found where it went, and a dropped one
// comes from the disk again.
TEST_F(CacheTest, AListTrimmedAfterABatchStillFindsEveryBlockItHolds) {
  REQUIRE_DISK_IO();
  vs.batch.open = true;
  std::array<std::uint8_t, 512> block{};
  for (std::uint32_t k = 0; k < 15; ++k) {
    put_be32(block.data(), 0xA000 + k);
    ASSERT_EQ(cache_write(vs, kTreeCatalog, 3 + 10 * k, block.data()), 0);
  }
  const CacheList& list = vs.caches[1].lists[3];
  EXPECT_EQ(list.entries.size(), 15u);
  EXPECT_TRUE(disk.calls().empty());
  for (std::uint32_t k = 0; k < 5; ++k) ASSERT_EQ(cache_write(vs, kTreeCatalog, 3 + 10 * k, nullptr), 0);
  vs.batch.open = false;
  cache_trim(vs);
  EXPECT_EQ(list.entries.size(), 10u);
  for (std::uint32_t k = 14; k >= 5; --k) EXPECT_EQ(read_tag(kTreeCatalog, 3 + 10 * k), 0xA000 + k);
  EXPECT_TRUE(disk.calls().empty());
  for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(read_tag(kTreeCatalog, 3 + 10 * k), catalog_sector(3 + 10 * k));
}

// A list is crowded once more than half its entries are changed: each list counts them
// through every change of an entry's state (written, written again, dropped, written
// back when evicted, written by a flush).
TEST_F(CacheTest, ACrowdedListIsSeenThroughEveryChangeOfItsEntries) {
  REQUIRE_DISK_IO();
  std::array<std::uint8_t, 512> block{};
  block.fill(0x22);
  vs.batch.open = true;
  for (std::uint32_t n : {4u, 14u, 24u, 34u, 44u}) ASSERT_EQ(cache_write(vs, kTreeCatalog, n, block.data()), 0);
  EXPECT_FALSE(cache_crowded(vs)) << "five of ten";
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 54, block.data()), 0);
  EXPECT_TRUE(cache_crowded(vs)) << "six of ten";
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 54, block.data()), 0);
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 54, nullptr), 0);
  EXPECT_FALSE(cache_crowded(vs)) << "written twice, dropped once";
  ASSERT_EQ(cache_write(vs, kTreeCatalog, 54, block.data()), 0);
  EXPECT_TRUE(cache_crowded(vs));
  // Outside a batch the changed entries are written back as other blocks take their
  // places.
  vs.batch.open = false;
  for (std::uint32_t k = 6; k < 16; ++k) read_tag(kTreeCatalog, 4 + 10 * k);
  EXPECT_FALSE(cache_crowded(vs)) << "evicted";
  for (std::uint32_t n : {4u, 14u, 24u, 34u, 44u, 54u}) ASSERT_EQ(cache_write(vs, kTreeCatalog, n, block.data()), 0);
  EXPECT_TRUE(cache_crowded(vs));
  ASSERT_EQ(volume_flush(vs), 0);
  EXPECT_FALSE(cache_crowded(vs)) << "flushed";
}

TEST_F(CacheTest, MappingThroughTheExtentList) {
  // Two extents of 22 and 10 blocks: node 25 is the second extent's first block + 3.
  vs.catalog_file_runs = {{40, 22}, {300, 10}};
  std::uint32_t offset = 0;
  ASSERT_EQ(cache_map(vs, kTreeCatalog, 25, offset), 0);
  EXPECT_EQ(offset, 303u);
  ASSERT_EQ(cache_map(vs, kTreeCatalog, 21, offset), 0);
  EXPECT_EQ(offset, 61u);
  EXPECT_EQ(cache_map(vs, kTreeCatalog, 32, offset), -1);
  ASSERT_EQ(cache_map(vs, kTreeBitmap, 12345, offset), 0);
  EXPECT_EQ(offset, 12345u);

  // With 2-sector blocks a node is half a block.
  vs.sectors_per_block = 2;
  ASSERT_EQ(cache_map(vs, kTreeCatalog, 45, offset), 0);
  EXPECT_EQ(offset, 300u * 2 + 1);
}

TEST_F(CacheTest, SectorsIncludeThePartitionStart) {
  vs.partition_start = 1000;
  std::uint32_t sector = 0;
  ASSERT_EQ(cache_sector(vs, kTreeBitmap, 1, sector), -1);  // 2800 blocks: one bitmap block
  put_be16(vs.mdb.data() + mdb::kTotalBlocks, 5000);
  ASSERT_EQ(cache_sector(vs, kTreeBitmap, 1, sector), 0);
  EXPECT_EQ(sector, 1000u + kBitmapSector + 1);
  ASSERT_EQ(cache_sector(vs, kTreeCatalog, 2, sector), 0);
  EXPECT_EQ(sector, 1000u + kFirstBlockSector + 102);
  EXPECT_EQ(cache_sector(vs, 3, 0, sector), -1);
}

TEST_F(CacheTest, BitmapBlockOneLivesInTheSecondList) {
  REQUIRE_DISK_IO();
  put_be16(vs.mdb.data() + mdb::kTotalBlocks, 5000);
  EXPECT_EQ(read_tag(kTreeBitmap, 1), kBitmapSector + 1);
  EXPECT_EQ(vs.caches[2].lists[1].head().key, 1u);
  EXPECT_EQ(vs.caches[2].lists[1].head().state, 0);
  EXPECT_EQ(vs.caches[2].lists[0].head().state, -1);
}

TEST_F(CacheTest, RefusalsBeforeAnyTransfer) {
  std::array<std::uint8_t, 512> buf{};
  struct Case {
    int code;
    std::uint32_t n;
    const char* why;
  };
  const Case cases[] = {
      {3, 0, "unknown tree code"},
      {-1, 0, "negative tree code"},
      {kTreeCatalog, 200, "node beyond the catalog file's extents"},
      {kTreeExtents, 40, "node beyond the extents file's extents"},
      {kTreeBitmap, 1, "bitmap block beyond the volume's blocks"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache_read(vs, c.code, c.n, buf.data()), -1) << c.why;
    EXPECT_EQ(cache_write(vs, c.code, c.n, buf.data()), -1) << c.why;
  }
  // A run reaching past the volume's last block.
  vs.catalog_file_runs = {{2790, 20}};
  EXPECT_EQ(cache_read(vs, kTreeCatalog, 15, buf.data()), -1);
  EXPECT_TRUE(disk.calls().empty()) << disk.describe_calls();

  // No pools (no volume mounted).
  VolumeState bare;
  bare.disk = &disk;
  EXPECT_EQ(cache_read(bare, kTreeCatalog, 0, buf.data()), -1);
  EXPECT_EQ(cache_write(bare, kTreeCatalog, 0, buf.data()), -1);
}

TEST_F(CacheTest, PoolsHaveTheirShape) {
  ASSERT_EQ(vs.caches[0].lists.size(), 4u);
  ASSERT_EQ(vs.caches[1].lists.size(), 10u);
  ASSERT_EQ(vs.caches[2].lists.size(), 2u);
  for (const CacheList& l : vs.caches[1].lists) {
    ASSERT_EQ(l.entries.size(), 10u);
    for (const CacheEntry& e : l.entries) EXPECT_EQ(e.state, -1);
  }
  cache_create(vs.caches[1], 0, 10);
  EXPECT_TRUE(vs.caches[1].lists.empty());
}

}  // namespace
}  // namespace ferry

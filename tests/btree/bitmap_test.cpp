// The allocation bitmap: first-fit runs from the search start, the wrap past the end,
// runs across bitmap blocks, the bounds of the volume, the free count, and agreement with
// hfsutils on a volume it formatted.
#include "btree/bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "btree/node.h"
#include "btree/search.h"
#include "support/test_volume.h"
#include "support/tree_builder.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::Node;

constexpr std::uint32_t kBitmapSector = 3;

// A volume known only by its master block fields: N allocation blocks, the bitmap from
// sector 3 in as many blocks as N needs, all free.
class BitmapTest : public ::testing::Test {
 protected:
  void make(std::uint32_t blocks) {
    disk.insert_blank(0, 2880);
    vs.disk = &disk;
    vs.write_protected = 0;
    std::uint8_t* m = vs.mdb.data();
    put_be16(m + mdb::kSignature, kSignatureHfs);
    put_be16(m + mdb::kBitmapStart, kBitmapSector);
    put_be16(m + mdb::kFirstBlockSector, 20);
    put_be16(m + mdb::kTotalBlocks, static_cast<std::uint16_t>(blocks));
    put_be16(m + mdb::kFreeBlocks, static_cast<std::uint16_t>(blocks));
    put_be32(m + mdb::kBlockSize, 512);
    vs.block_size = 512;
    vs.sectors_per_block = 1;
    cache_create(vs.caches[2], 2, 5);
    std::array<std::uint8_t, 512> probe{};
    disk_io_ok = disk_io(vs, 1, 0, 1, probe.data()) == 512;
    disk.clear_calls();
  }

  // Marks blocks used straight on the disk, as another system left them.
  void used_on_disk(std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t b = first; b < first + count; ++b)
      disk.sector(0, kBitmapSector + b / 4096)[(b % 4096) / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
  }

  bool bit(std::uint32_t b) {
    Node buf{};
    EXPECT_EQ(cache_read(vs, kTreeBitmap, b / 4096, buf.data()), 0);
    return (buf[(b % 4096) / 8] & (0x80 >> (b % 8))) != 0;
  }
  std::uint16_t free_count() const { return be16(vs.mdb.data() + mdb::kFreeBlocks); }
  std::uint16_t search_start() const { return be16(vs.mdb.data() + mdb::kAllocPtr); }
  void set_search_start(std::uint16_t s) { put_be16(vs.mdb.data() + mdb::kAllocPtr, s); }

  ScriptedDisk disk;
  VolumeState vs;
  bool disk_io_ok = false;
};

#define REQUIRE_DISK_IO() \
  if (!disk_io_ok) GTEST_SKIP() << "the sector device is not available yet"

TEST_F(BitmapTest, WithoutARunOfTheWantedSizeTheLongestHoleIsOffered) {
  struct Case {
    const char* what;
    std::uint16_t search_start;
    std::uint32_t wanted;
    int result;
    std::uint32_t first, count;
  };
  // Free: 44-46, 48-52, 60-62 and 100-104; everything else in use.
  const Case cases[] = {
      {"a run of the size, first fit", 0, 4, 0, 48, 4},
      {"first fit from the search start", 49, 3, 0, 49, 3},
      {"the longest hole, cut to nothing", 0, 9, 0, 48, 5},
      {"equal holes: the first after the start", 53, 9, 0, 100, 5},
      {"equal holes: going round past the end", 105, 9, 0, 48, 5},
      {"nothing wanted", 0, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make(2874);
    REQUIRE_DISK_IO();
    used_on_disk(0, 44);
    used_on_disk(47, 1);
    used_on_disk(53, 7);
    used_on_disk(63, 37);
    used_on_disk(105, 2874 - 105);
    set_search_start(c.search_start);
    std::uint32_t first = 0, count = 0;
    ASSERT_EQ(alloc_find_some_run(vs, c.wanted, first, count), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(search_start(), c.search_start) << "the search does not move the start";
    EXPECT_EQ(free_count(), 2874u) << "nothing is marked";
  }
}

TEST_F(BitmapTest, NoFreeBlockOffersNoRunAndNoUsableBlock) {
  make(2874);
  REQUIRE_DISK_IO();
  used_on_disk(0, 2874);
  put_be16(vs.mdb.data() + mdb::kFreeBlocks, 0);
  std::uint32_t first = 0, count = 0, usable = 99;
  EXPECT_EQ(alloc_find_some_run(vs, 1, first, count), -1);
  ASSERT_EQ(alloc_usable_blocks(vs, usable), 0);
  EXPECT_EQ(usable, 0u);
}

TEST_F(BitmapTest, UsableBlocksAreTheBitmapsFreeBlocksNoMoreThanTheMasterBlockCounts) {
  struct Case {
    std::uint16_t recorded;
    std::uint32_t usable;
  };
  // 4,200 blocks over two bitmap blocks, 4,200 - 44 - 10 - 96 = 4,050 free in the bitmap.
  for (const Case c : {Case{4050, 4050}, Case{4100, 4050}, Case{3000, 3000}}) {
    SCOPED_TRACE(c.recorded);
    make(4200);
    REQUIRE_DISK_IO();
    used_on_disk(0, 44);
    used_on_disk(2000, 10);
    used_on_disk(4090, 96);
    put_be16(vs.mdb.data() + mdb::kFreeBlocks, c.recorded);
    std::uint32_t usable = 0;
    ASSERT_EQ(alloc_usable_blocks(vs, usable), 0);
    EXPECT_EQ(usable, c.usable);
  }
}

TEST_F(BitmapTest, FirstFitSkipsUsedBlocks) {
  make(2874);
  REQUIRE_DISK_IO();
  used_on_disk(0, 44);
  used_on_disk(50, 1);
  std::uint32_t first = 0;
  ASSERT_EQ(alloc_find_run(vs, 6, first), 0);
  EXPECT_EQ(first, 44u);
  ASSERT_EQ(alloc_find_run(vs, 7, first), 0);
  EXPECT_EQ(first, 51u);
  EXPECT_EQ(search_start(), 0u) << "the search does not move the start";
  // A small volume keeps its whole bitmap in bitmap block 0.
  for (const DiskCall& c : disk.calls(DiskService::read)) EXPECT_EQ(c.sector, kBitmapSector);
}

TEST_F(BitmapTest, SearchWrapsWithoutTestingTheTail) {
  make(100);
  REQUIRE_DISK_IO();
  set_search_start(95);
  std::uint32_t first = 0;
  ASSERT_EQ(alloc_find_run(vs, 10, first), 0);
  EXPECT_EQ(first, 0u);

  // Free blocks only in a tail shorter than the run.
  used_on_disk(0, 90);
  cache_create(vs.caches[2], 2, 5);  // forget the bitmap block read before
  set_search_start(0);
  EXPECT_EQ(alloc_find_run(vs, 11, first), -1);
  ASSERT_EQ(alloc_find_run(vs, 10, first), 0);
  EXPECT_EQ(first, 90u);
  // From 93 the run would pass the end: the search goes on from block 0 and reaches the
  // free blocks again from below.
  set_search_start(93);
  ASSERT_EQ(alloc_find_run(vs, 8, first), 0);
  EXPECT_EQ(first, 90u);
}

TEST_F(BitmapTest, RunAcrossTwoBitmapBlocks) {
  make(9000);
  REQUIRE_DISK_IO();
  ASSERT_EQ(alloc_mark_run(vs, 4090, 16, 1), 0);
  for (std::uint32_t b = 4088; b < 4108; ++b) EXPECT_EQ(bit(b), b >= 4090 && b < 4106) << b;
  // Both blocks were written back into the cache.
  EXPECT_EQ(vs.caches[2].lists[0].head().state, 1);
  EXPECT_EQ(vs.caches[2].lists[1].head().state, 1);
  EXPECT_EQ(free_count(), 9000 - 16);
  EXPECT_EQ(search_start(), 4090u);

  // A search crossing the boundary reads the second bitmap block.
  std::uint32_t first = 0;
  set_search_start(4000);
  ASSERT_EQ(alloc_find_run(vs, 100, first), 0);
  EXPECT_EQ(first, 4106u);
}

TEST_F(BitmapTest, RunsEndAtTheLastBlock) {
  make(3000);
  REQUIRE_DISK_IO();
  EXPECT_EQ(alloc_mark_run(vs, 2990, 11, 1), -1);
  EXPECT_EQ(free_count(), 3000u) << "a refused run leaves the count";
  EXPECT_EQ(alloc_mark_run(vs, 0xFFFFFFF0u, 0x20, 1), -1) << "wrapping arithmetic";
  ASSERT_EQ(alloc_mark_run(vs, 2990, 10, 1), 0);
  EXPECT_TRUE(bit(2999));
  std::uint32_t first = 0;
  EXPECT_EQ(alloc_find_run(vs, 3001, first), -1);
  EXPECT_EQ(alloc_find_run(vs, 0, first), -1);
}

TEST_F(BitmapTest, MarkingMovesTheSearchStartAndReleasingGivesBlocksBack) {
  make(2000);
  REQUIRE_DISK_IO();
  ASSERT_EQ(alloc_mark_run(vs, 700, 5, 1), 0);
  EXPECT_EQ(search_start(), 700u);
  EXPECT_EQ(free_count(), 1995u);
  std::uint32_t first = 0;
  ASSERT_EQ(alloc_find_run(vs, 3, first), 0);
  EXPECT_EQ(first, 705u) << "the next search starts at the last run";

  ASSERT_EQ(alloc_mark_run(vs, 702, 2, 0), 0);
  EXPECT_EQ(free_count(), 1997u);
  EXPECT_EQ(search_start(), 700u) << "releasing leaves the start";
  EXPECT_TRUE(bit(701));
  EXPECT_FALSE(bit(702));
  EXPECT_FALSE(bit(703));
  EXPECT_TRUE(bit(704));
  ASSERT_EQ(alloc_find_run(vs, 2, first), 0);
  EXPECT_EQ(first, 702u);
}

TEST_F(BitmapTest, ReadFailureIsReported) {
  make(2000);
  REQUIRE_DISK_IO();
  disk.fail_sector(0, kBitmapSector);
  std::uint32_t first = 0;
  EXPECT_EQ(alloc_find_run(vs, 4, first), -1);
  EXPECT_EQ(alloc_mark_run(vs, 10, 4, 0), -1);
}

// On a volume hfsutils formatted: the run found is the first block after the tree files,
// and a run marked here survives the flush so that hfsutils places a file elsewhere.
TEST(BitmapPeer, HfsutilsRespectsARunMarkedHere) {
  REQUIRE_HFSUTILS();
  test::TempDir dir;
  test::TestVolume tv;
  ASSERT_EQ(tv.mount(test::blank_hfs_image()), 0);
  const std::uint16_t free_before = be16(tv.vs.mdb.data() + mdb::kFreeBlocks);
  std::uint32_t first = 0;
  ASSERT_EQ(alloc_find_run(tv.vs, 40, first), 0);
  EXPECT_EQ(first, 44u) << "the two 22-block tree files come first";
  ASSERT_EQ(alloc_mark_run(tv.vs, first, 40, 1), 0);
  EXPECT_EQ(be16(tv.vs.mdb.data() + mdb::kFreeBlocks), free_before - 40);
  const std::string image = dir.file("marked.img");
  ASSERT_TRUE(tv.save(image));

  ASSERT_TRUE(test::write_file(dir.file("f.txt"), std::string(3000, 'x')));
  const auto r = test::run_hfs_on(image, "hcopy -r " + test::shell_quote(dir.file("f.txt")) + " :f && hls -l");
  ASSERT_TRUE(r.ok()) << r.output;

  test::TestVolume back;
  ASSERT_EQ(back.mount_file(image), 0);
  std::uint32_t node = 0;
  int index = 0;
  ASSERT_EQ(cat_search(back.vs, 1, kRootDirId, "f", kRecFile, node, index), 1);
  Node leaf = test::read_node(back.vs, kTreeCatalog, node);
  RecordSpan s;
  ASSERT_TRUE(bt_record_span(leaf.data(), index, s));
  const std::uint16_t data_start = be16(leaf.data() + s.data + filerec::kDataExtents);
  EXPECT_TRUE(data_start < 44 || data_start >= 84) << "hfsutils put the file at " << data_start;
}

}  // namespace
}  // namespace ferry

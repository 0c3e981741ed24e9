// The alternate master block in the volume's second-to-last sector: found there also when
// the volume's sectors do not end on a whole allocation block, brought up to the master
// block by the flush that changes where the tree files lie (after the primary and the
// nodes), left alone by every other flush, and tried again when its write failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "files/mount.h"
#include "format/format_disk.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::TestVolume;

struct Medium {
  const char* what;
  std::uint32_t sectors;
  std::uint16_t drive;
  bool ours;                // laid down by this program's format, else by hformat
  std::uint32_t alternate;  // sector of the alternate master block on the drive
};

const Medium kMedia[] = {
    // One sector a block: the alternate follows the last block.
    {"hformat_diskette", 2880, 0, false, 2878},
    // Two sectors a block over an odd count: one sector lies between.
    {"hformat_odd_cartridge", 86701, 0x80, false, 86699},
    // Three sectors a block behind a partition map: two sectors lie between.
    {"our_88mb_cartridge", 173456, 0x80, true, 173454},
};

void PrintTo(const Medium& m, std::ostream* os) { *os << m.what; }

class AlternateMasterBlock : public ::testing::TestWithParam<Medium> {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    const Medium& m = GetParam();
    if (m.ours) {
      v = std::make_unique<TestVolume>(std::vector<std::uint8_t>(std::size_t{m.sectors} * kSectorSize),
                                       m.drive);
      ASSERT_EQ(format_with_label(v->vs, "Alternate"), 0);
    } else {
      std::string error;
      std::vector<std::uint8_t> image = test::hfs_image(
          dir.file("alt.img"), m.sectors, "Alternate", "", &error);
      ASSERT_FALSE(image.empty()) << error;
      v = std::make_unique<TestVolume>(std::move(image), m.drive);
    }
    ASSERT_EQ(volume_mount(v->vs), 0);
    ASSERT_EQ(be16(alternate().data()), kSignatureHfs) << "no alternate where the medium has it";
  }

  std::vector<std::uint8_t> alternate() {
    const auto s = v->disk.sector(v->vs.drive, GetParam().alternate);
    return {s.begin(), s.end()};
  }
  std::vector<std::uint8_t> master_copy() const { return {v->vs.mdb.begin(), v->vs.mdb.end()}; }
  // Marks catalog node n changed without changing it.
  void touch_catalog(std::uint32_t n) {
    std::array<std::uint8_t, kNodeSize> node{};
    ASSERT_EQ(cache_read(v->vs, kTreeCatalog, n, node.data()), 0);
    ASSERT_EQ(cache_write(v->vs, kTreeCatalog, n, node.data()), 0);
  }
  // The master block copy as the growth of the catalog file by one block leaves it.
  void grow_catalog() {
    std::uint8_t* m = v->vs.mdb.data();
    put_be32(m + mdb::kCatalogSize, be32(m + mdb::kCatalogSize) + v->vs.block_size);
    std::uint8_t* count = m + mdb::kCatalogExtents + 2;
    put_be16(count, static_cast<std::uint16_t>(be16(count) + 1));
  }
  std::vector<std::uint32_t> written_sectors() {
    std::vector<std::uint32_t> out;
    for (const DiskCall& c : v->disk.calls(DiskService::write))
      for (std::uint32_t k = 0; k < c.count; ++k) out.push_back(c.sector + k);
    return out;
  }

  test::TempDir dir;
  std::unique_ptr<TestVolume> v;
};

TEST_P(AlternateMasterBlock, FollowsTheTreeFilesAndNothingElse) {
  const std::vector<std::uint8_t> before = alternate();
  // Records and counts change, the trees stay where they are: the alternate stays.
  touch_catalog(1);
  v->vs.mdb[mdb::kFileCount + 3] ^= 1;
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(alternate(), before);

  grow_catalog();
  touch_catalog(1);
  v->disk.clear_calls();
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(alternate(), master_copy());
  // Written once, last: after the master block and the nodes it describes.
  const std::vector<std::uint32_t> written = written_sectors();
  ASSERT_GE(written.size(), 3u) << v->disk.describe_calls();
  EXPECT_EQ(written.back(), GetParam().alternate);
  EXPECT_EQ(std::count(written.begin(), written.end(), GetParam().alternate), 1);
  EXPECT_EQ(written.front(), v->vs.partition_start + kMasterBlockSector);

  // Once in agreement, further changes leave it again.
  const std::vector<std::uint8_t> agreed = alternate();
  touch_catalog(1);
  ASSERT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(alternate(), agreed);
  EXPECT_FALSE(volume_flush_pending(v->vs));
}

TEST_P(AlternateMasterBlock, AFailedWriteIsTriedAgainByTheNextFlush) {
  grow_catalog();
  touch_catalog(1);
  v->disk.fail_sector(v->vs.drive, GetParam().alternate, -1, ScriptedDisk::Access::write);
  EXPECT_EQ(volume_flush(v->vs), -1);
  EXPECT_TRUE(volume_flush_pending(v->vs));
  v->disk.clear_faults();
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(alternate(), master_copy());
  EXPECT_FALSE(volume_flush_pending(v->vs));
}

INSTANTIATE_TEST_SUITE_P(Media, AlternateMasterBlock, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace ferry

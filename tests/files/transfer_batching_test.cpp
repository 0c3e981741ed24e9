// File data in long transfers: the fork writer sends clumps that follow each other on
// the disk in one write, the fork reader reads several clumps ahead in one read; and
// when such a transfer fails, the writer tries clump by clump before it gives the copy
// up, and the reader delivers every byte before the first clump that fails. A copy to
// the host that fails so leaves the host folder as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "btree/check.h"
#include "files/catalog_record.h"
#include "files/fork_reader.h"
#include "files/mount.h"
#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::Call;
using test::TestVolume;

constexpr std::uint16_t kCartridge = 0x80;
constexpr std::uint32_t kSectors = 20000;

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 509);
  return b;
}

const std::vector<std::uint8_t>& blank() {
  static const std::vector<std::uint8_t> image =
      test::hfs_image(test::process_temp_dir() + "/batching.img", kSectors, "Batching");
  return image;
}

class TransferBatching : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    ASSERT_FALSE(blank().empty());
    host = std::make_unique<HostFs>(std::map<char, std::string>{{'C', dir.path()}});
    start(blank());
  }
  void start(const std::vector<std::uint8_t>& image) {
    v = std::make_unique<TestVolume>(image, kCartridge);
    v->vs.host = host.get();
    ASSERT_EQ(v->command('f'), 0);
  }
  std::uint32_t clump() const { return be32(v->vs.mdb.data() + mdb::kClumpSize); }
  // Copies `bytes` into Mac file `name` of the root through a DOS file.
  std::int16_t put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    EXPECT_TRUE(test::write_file(dir.file("src"), bytes));
    Call q;
    q.mode = 1;
    std::snprintf(q.name, sizeof q.name, "%s", name.c_str());
    q.source_path = "C:\\src";
    return v->command('q', q);
  }
  CatalogRecord record(const std::string& name) {
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(v->vs, kRootDirId, name.c_str(), kRecFile, rec), 1);
    return rec;
  }
  // The drive sector of byte `offset` of a fork that lies in one extent.
  std::uint32_t sector_of_byte(const CatalogRecord& rec, std::uint32_t offset) {
    const std::uint32_t first_block = be16(rec.data.data() + filerec::kDataExtents);
    return v->vs.partition_start + be16(v->vs.mdb.data() + mdb::kFirstBlockSector) +
           first_block * v->vs.sectors_per_block + offset / kSectorSize;
  }
  // Every byte the fork reader delivers, in reads of `chunk` bytes, and whether it ended
  // in a failure.
  std::vector<std::uint8_t> read_fork(const std::string& name, bool& failed, std::uint32_t chunk_size = 8192) {
    ForkReader reader(v->vs);
    EXPECT_EQ(reader.open(kRootDirId, name.c_str(), 1), 1);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> chunk(chunk_size);
    failed = false;
    for (;;) {
      const std::int32_t got = reader.read(chunk.data(), chunk_size);
      if (got < 0) failed = true;
      if (got <= 0) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
  }

  // Copies Mac file `name` of the root to host file `dos_name` with letter p or P.
  std::int16_t get(const std::string& name, const std::string& dos_name, char letter = 'p') {
    Call p;
    p.mode = 1;
    p.id = kRootDirId;
    std::snprintf(p.name, sizeof p.name, "%s", name.c_str());
    p.target_name = dos_name;
    return v->command(letter, p);
  }
  std::vector<std::string> host_names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir dir;
  std::unique_ptr<HostFs> host;
  std::unique_ptr<TestVolume> v;
};

TEST_F(TransferBatching, AdjacentClumpsReachTheDiskInFewWrites) {
  const std::size_t size = 40 * clump() + 100;
  v->disk.clear_calls();
  ASSERT_EQ(put("big", pattern(size)), RESULT_OK);
  std::size_t long_writes = 0;
  for (const DiskCall& c : v->disk.calls(DiskService::write)) long_writes += c.count > 1;
  // 40 clumps would be 41 writes one by one; the runs are adjacent on a blank volume.
  EXPECT_LT(long_writes, 10u) << v->disk.describe_calls();
  bool failed = true;
  EXPECT_EQ(read_fork("big", failed), pattern(size));
  EXPECT_FALSE(failed);
  std::vector<std::string> problems;
  EXPECT_EQ(volume_check(v->vs, problems), 0) << ::testing::PrintToString(problems);
}

// The data writes of one copy are one group of writes for the disk services (an image
// is looked at before the first only), apart from the flush that follows.
TEST_F(TransferBatching, TheDataWritesOfACopyAreOneGroup) {
  const std::size_t size = 40 * clump() + 100;
  v->disk.clear_calls();
  ASSERT_EQ(put("big", pattern(size)), RESULT_OK);
  const std::uint32_t first = sector_of_byte(record("big"), 0);
  const std::uint32_t end = sector_of_byte(record("big"), static_cast<std::uint32_t>(size - 1)) + 1;
  std::vector<int> data_groups, other_groups;
  for (const DiskCall& c : v->disk.calls(DiskService::write))
    (c.sector >= first && c.sector < end ? data_groups : other_groups).push_back(c.group);
  ASSERT_GT(data_groups.size(), 1u) << v->disk.describe_calls();
  EXPECT_NE(data_groups.front(), 0);
  EXPECT_EQ(std::count(data_groups.begin(), data_groups.end(), data_groups.front()),
            static_cast<std::ptrdiff_t>(data_groups.size()));
  EXPECT_EQ(std::count(other_groups.begin(), other_groups.end(), data_groups.front()), 0);
}

TEST_F(TransferBatching, AFailedWriteLeavesNoFileAndAReplacementKeepsTheOldFork) {
  // Where the file goes on the blank volume, from a copy without faults.
  const std::size_t size = 12 * clump();
  ASSERT_EQ(put("f", pattern(size)), RESULT_OK);
  const std::uint32_t bad = sector_of_byte(record("f"), 5 * clump() + 700);
  for (std::uint32_t times : {3u, 1000u}) {
    start(blank());
    const std::uint16_t free_before = be16(v->vs.mdb.data() + mdb::kFreeBlocks);
    v->disk.fail_sector(kCartridge, bad, static_cast<int>(times), ScriptedDisk::Access::write);
    const std::int16_t r = put("f", pattern(size));
    if (times == 3) {
      // Three tries of the long write fail; the clumps written one by one then succeed.
      EXPECT_EQ(r, RESULT_OK);
      EXPECT_EQ(be32(record("f").data.data() + filerec::kDataLogical), size);
      continue;
    }
    EXPECT_EQ(r, ERR_TRANSFER);
    // Nothing of the copy is left: no file, no block in use.
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(v->vs, kRootDirId, "f", kRecFile, rec), 0);
    EXPECT_EQ(be16(v->vs.mdb.data() + mdb::kFreeBlocks), free_before);
    v->disk.clear_faults();
    std::vector<std::string> problems;
    EXPECT_EQ(volume_check(v->vs, problems), 0) << ::testing::PrintToString(problems);
    // A replacement whose writes fail keeps the file it was to replace.
    const std::vector<std::uint8_t> old = pattern(3 * clump() + 11);
    ASSERT_EQ(put("g", old), RESULT_OK);
    const std::uint16_t free_with_old = be16(v->vs.mdb.data() + mdb::kFreeBlocks);
    v->disk.fail_call(DiskService::write, 1, 1000);
    EXPECT_EQ(put("g", pattern(size)), ERR_TRANSFER);
    v->disk.clear_faults();
    bool failed = true;
    EXPECT_EQ(read_fork("g", failed), old);
    EXPECT_FALSE(failed);
    EXPECT_EQ(be16(v->vs.mdb.data() + mdb::kFreeBlocks), free_with_old);
    EXPECT_EQ(volume_check(v->vs, problems), 0) << ::testing::PrintToString(problems);
  }
}

TEST_F(TransferBatching, AnUnreadableClumpEndsTheReadAfterTheClumpsBeforeIt) {
  const std::size_t size = 20 * clump() + 10;
  ASSERT_EQ(put("r", pattern(size)), RESULT_OK);
  const CatalogRecord rec = record("r");
  for (std::uint32_t clumps_before : {0u, 1u, 7u, 19u, 20u}) {
    v->disk.clear_faults();
    v->disk.fail_sector(kCartridge, sector_of_byte(rec, clumps_before * clump() + 3), -1);
    // A read that meets the failing clump fails whole: what earlier reads took is
    // delivered, in reads of one clump and in reads of 8,192 bytes.
    for (std::uint32_t chunk : {clump(), 8192u}) {
      bool failed = false;
      const std::vector<std::uint8_t> got = read_fork("r", failed, chunk);
      EXPECT_TRUE(failed) << clumps_before;
      const std::size_t delivered = clumps_before * clump() / chunk * chunk;
      const std::vector<std::uint8_t> full = pattern(size);
      EXPECT_EQ(got, std::vector<std::uint8_t>(full.begin(), full.begin() + delivered))
          << clumps_before << " clumps before, reads of " << chunk;
    }
  }
  // A read that fails only once is tried again and delivers everything.
  v->disk.clear_faults();
  v->disk.fail_sector(kCartridge, sector_of_byte(rec, 2 * clump()), 1);
  bool failed = true;
  EXPECT_EQ(read_fork("r", failed), pattern(size));
  EXPECT_FALSE(failed);
}

// A copy to the host that fails part way, in binary and in text mode, leaves an older
// file of the name as it was and no partial file under any name; once the disk reads
// again, the copy replaces the file whole.
TEST_F(TransferBatching, AGetThatFailsPartWayLeavesTheHostFolderAsItWas) {
  const std::size_t size = 20 * clump() + 10;
  ASSERT_EQ(put("r", pattern(size)), RESULT_OK);
  const std::vector<std::uint8_t> old_bytes = pattern(300);
  ASSERT_TRUE(test::write_file(dir.file("old.bin"), old_bytes));
  const std::vector<std::string> before = host_names();
  const std::uint32_t bad = sector_of_byte(record("r"), 7 * clump() + 3);
  for (char letter : {'p', 'P'}) {
    v->disk.fail_sector(kCartridge, bad, -1);
    EXPECT_EQ(get("r", "old.bin", letter), ERR_TRANSFER) << letter;
    EXPECT_EQ(get("r", "new.bin", letter), ERR_TRANSFER) << letter;
    EXPECT_EQ(test::read_file(dir.file("old.bin")), old_bytes) << letter;
    EXPECT_EQ(host_names(), before) << letter;
    v->disk.clear_faults();
  }
  ASSERT_EQ(get("r", "OLD.BIN"), RESULT_OK);
  EXPECT_EQ(test::read_file(dir.file("old.bin")), pattern(size));
  EXPECT_EQ(host_names(), before);
}

}  // namespace
}  // namespace ferry

// File data of a volume longer than its partition: the fork reader delivers what lies
// inside the partition and then fails, and the fork writer never reaches the partition
// after it, even on a volume taken for writable.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "files/fork_reader.h"
#include "files/fork_writer.h"
#include "files/mount.h"
#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::kMappedVolumeStart;
using test::TestVolume;

constexpr std::uint16_t kCartridge = 0x80;
constexpr std::uint32_t kVolumeSectors = 4000;
constexpr std::uint32_t kPartitionSectors = 600;
constexpr std::uint32_t kMediumSectors = kMappedVolumeStart + kVolumeSectors + 1000;
constexpr std::uint32_t kContainerEnd = kMappedVolumeStart + kPartitionSectors;
constexpr std::size_t kFileBytes = 300000;  // from block 62 on: past sector 600 of the volume

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + i / 511);
  return b;
}

// A 4000-sector volume holding "far" (kFileBytes), made once per test program.
const std::vector<std::uint8_t>& volume_with_file() {
  static const std::vector<std::uint8_t> image = [] {
    const std::string src = test::process_temp_dir() + "/far.bin";
    test::write_file(src, pattern(kFileBytes));
    return test::hfs_image(test::process_temp_dir() + "/far.img", kVolumeSectors, "Far",
                           "hcopy -r " + test::shell_quote(src) + " :far");
  }();
  return image;
}

class ForkBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    ASSERT_FALSE(volume_with_file().empty());
    image = test::cartridge_with_volume(volume_with_file(), kPartitionSectors, kMediumSectors);
    v = std::make_unique<TestVolume>(image, kCartridge);
    host = std::make_unique<HostFs>(std::map<char, std::string>{{'C', dir.path()}});
    v->vs.host = host.get();
    ASSERT_EQ(v->command('f'), 0);
    ASSERT_EQ(v->vs.write_protected, 1);
  }
  // No transfer of `service` touched a sector at or past the partition's end.
  void expect_inside(DiskService service) {
    for (const DiskCall& c : v->disk.calls(service))
      EXPECT_LE(c.sector + c.count, kContainerEnd) << v->disk.describe_calls();
  }

  test::TempDir dir;
  std::vector<std::uint8_t> image;
  std::unique_ptr<HostFs> host;
  std::unique_ptr<TestVolume> v;
};

TEST_F(ForkBounds, AFileRunningPastThePartitionIsReadUpToItsEndThenFails) {
  v->disk.clear_calls();
  ForkReader reader(v->vs);
  ASSERT_EQ(reader.open(kRootDirId, "far", 1), 1);
  std::vector<std::uint8_t> got;
  std::vector<std::uint8_t> chunk(8192);
  bool failed = false;
  for (;;) {
    const std::int32_t n = reader.read(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
    if (n < 0) failed = true;
    if (n <= 0) break;
    got.insert(got.end(), chunk.begin(), chunk.begin() + n);
  }
  EXPECT_TRUE(failed);
  EXPECT_LT(got.size(), kFileBytes);
  const std::vector<std::uint8_t> whole = pattern(kFileBytes);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << "the bytes delivered are the file's";
  expect_inside(DiskService::read);
}

TEST_F(ForkBounds, WritesNeverReachTheNextPartitionEvenOnAVolumeTakenForWritable) {
  // The mount refuses to write this volume; past that, the transfers themselves refuse.
  v->vs.write_protected = 0;
  v->disk.clear_calls();
  ForkWriter writer(v->vs);
  ASSERT_EQ(writer.open("more", 1), 0);
  const std::vector<std::uint8_t> data = pattern(200000);
  const std::int64_t taken = writer.append(data.data(), data.size());
  const int finished = writer.finish();
  EXPECT_TRUE(taken < 0 || finished != 0) << "the data's blocks lie past the partition";
  volume_flush(v->vs);
  expect_inside(DiskService::write);
  const std::size_t neighbour = std::size_t{kContainerEnd} * kSectorSize;
  EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(neighbour), image.end(),
                         v->bytes().begin() + static_cast<std::ptrdiff_t>(neighbour)))
      << "the next partition is untouched";
}

}  // namespace
}  // namespace ferry

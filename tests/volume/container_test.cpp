// The container of a mounted volume: its partition entry's length, or the medium's end.
// A volume longer than its container mounts write-protected and the checker names the
// sectors claimed and those there; no transfer of the volume leaves the container.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "btree/check.h"
#include "engine/command.h"
#include "files/mount.h"
#include "support/case_names.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"
#include "volume/volume_io.h"

namespace ferry {
namespace {

using test::cartridge_with_volume;
using test::kMappedVolumeStart;
using test::TestVolume;

// Drive numbers from 0x80 up are hard disks and cartridges; diskette drives are 0 and 1.
constexpr std::uint16_t kCartridge = 0x80;
constexpr std::uint32_t kVolumeSectors = 4000;
// 64 + 4000 + 1000 = 5064 sectors. The 1000 spare ones let a partition of the volume's full length
// end before the medium does, so the two container kinds can be told apart.
constexpr std::uint32_t kMediumSectors = kMappedVolumeStart + kVolumeSectors + 1000;

// A bare hformat'ed volume of 4000 sectors, made once per test program.
const std::vector<std::uint8_t>& long_volume() {
  // Built on the first call and shared by reference afterwards, so a test that changes bytes must
  // work on a copy.
  static const std::vector<std::uint8_t> image =
      test::hfs_image(test::process_temp_dir() + "/long.img", kVolumeSectors, "Long");
  return image;
}

// n must not exceed the image's own sector count, or the end iterator would pass the vector's end.
// The product is formed in std::size_t before the cast to an iterator distance.
std::vector<std::uint8_t> first_sectors(const std::vector<std::uint8_t>& image, std::uint32_t n) {
  return {image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::size_t{n} * kSectorSize)};
}

class ContainerTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the bodies can take the
  // volume's bytes for granted.
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    ASSERT_FALSE(long_volume().empty());
  }
};

// One row of the mount test: the first two numbers build the medium, the remaining fields are what
// mounting and checking must give.
struct ContainerCase {
  const char* what;
  std::uint32_t hfs_sectors;    // the partition entry's length; 0: a bare volume
  std::uint32_t medium_sectors;
  // Counted from the volume's first sector, not from the medium's: a medium of 3064 sectors with
  // the volume at 64 leaves 3000.
  std::uint32_t container;
  ContainerKind kind;
  bool write_protected;
  const char* problem;          // the checker's one line, or ""
};
// GoogleTest finds this by argument lookup and prints the case's text; without it a failure would
// dump the struct's raw bytes.
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.what; }

class ContainerCases : public ContainerTest, public ::testing::WithParamInterface<ContainerCase> {};

// With hfs_sectors 0 the volume starts at sector 0 and is simply cut to the medium's length;
// otherwise it sits behind a partition map.
TEST_P(ContainerCases, MountMeasuresItAndTheCheckerReportsAnOverrun) {
  const ContainerCase& c = GetParam();
  const std::vector<std::uint8_t> image =
      c.hfs_sectors == 0 ? first_sectors(long_volume(), c.medium_sectors)
                         : cartridge_with_volume(long_volume(), c.hfs_sectors, c.medium_sectors);
  TestVolume v(image, kCartridge);
  ASSERT_EQ(volume_mount(v.vs), 0);
  EXPECT_EQ(v.vs.container_sectors, c.container);
  EXPECT_EQ(v.vs.container, c.kind);
  EXPECT_EQ(v.vs.write_protected, c.write_protected ? 1 : 0);
  // The whole list is compared, so an extra line from the checker fails the case just as a missing
  // one does.
  const std::vector<std::string> expected =
      *c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{};
  EXPECT_EQ(volume_check(v.vs), expected);
}

// The nearer limit decides the kind. In the last case the entry promises 4000 sectors but the
// medium ends after 3000 of them, so the container is the medium, although a partition map exists.
INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerCases,
    ::testing::Values(
        ContainerCase{"bare volume filling the medium", 0, kVolumeSectors, kVolumeSectors,
                      ContainerKind::medium, false, ""},
        ContainerCase{"bare volume cut short", 0, 781, 781, ContainerKind::medium, true,
                      "master block: the volume claims 4000 sectors, the disk holds 781"},
        ContainerCase{"partition of the volume's length", kVolumeSectors, kMediumSectors,
                      kVolumeSectors, ContainerKind::partition, false, ""},
        ContainerCase{"partition shorter than the volume", 600, kMediumSectors, 600,
                      ContainerKind::partition, true,
                      "master block: the volume claims 4000 sectors, its partition holds 600"},
        ContainerCase{"partition past the medium's end", kVolumeSectors, kMappedVolumeStart + 3000,
                      3000, ContainerKind::medium, true,
                      "master block: the volume claims 4000 sectors, the disk holds 3000 from "
                      "sector 64"}),
    test::NameFromWhat());

TEST_F(ContainerTest, RunsOutsideThePartitionAreRefusedBeforeTheDiskIsAsked) {
  TestVolume v(cartridge_with_volume(long_volume(), 600, kMediumSectors), kCartridge);
  ASSERT_EQ(volume_mount(v.vs), 0);
  // volume_io takes sectors counted from the medium's start, so the partition covers 64 to 663 and
  // end, 664, is the first one outside.
  const std::uint32_t end = kMappedVolumeStart + 600;
  std::vector<std::uint8_t> buffer(2 * kSectorSize, 0x5A);
  // Mounting has already read the disk; its calls are dropped so that the empty list below speaks
  // for the refused runs alone.
  v.disk.clear_calls();
  EXPECT_EQ(volume_io(v.vs, 0, end, 1, buffer.data()), -1);
  // Sector 663 is inside and 664 is not: the run is refused whole, not shortened to the part that
  // fits.
  EXPECT_EQ(volume_io(v.vs, 0, end - 1, 2, buffer.data()), -1);  // a run across the end
  EXPECT_EQ(volume_io(v.vs, 1, end, 1, buffer.data()), -1);
  EXPECT_EQ(volume_io(v.vs, 1, kMappedVolumeStart - 1, 1, buffer.data()), -1);  // before it
  EXPECT_TRUE(v.disk.calls().empty()) << v.disk.describe_calls();
  // The last sector and the first two are still reachable, which pins both bounds; success is
  // answered in bytes.
  EXPECT_EQ(volume_io(v.vs, 1, end - 1, 1, buffer.data()), static_cast<std::int32_t>(kSectorSize));
  EXPECT_EQ(volume_io(v.vs, 1, kMappedVolumeStart, 2, buffer.data()), 2 * static_cast<std::int32_t>(kSectorSize));

  volume_release(v.vs);
  EXPECT_EQ(v.vs.container, ContainerKind::unknown);
}

TEST_F(ContainerTest, AVolumeLongerThanItsPartitionChangesNothingOnTheDisk) {
  const std::vector<std::uint8_t> image = cartridge_with_volume(long_volume(), 600, kMediumSectors);
  TestVolume v(image, kCartridge);
  ASSERT_EQ(v.command('f'), 0);
  // Whatever the first command did on the disk is not counted; from here on no write may appear.
  v.disk.clear_calls();
  test::Call m;
  std::snprintf(m.name, sizeof m.name, "New");
  m.id = current_dir_id(v.vs);
  EXPECT_EQ(v.command('m', m), ERR_MKDIR);
  // The flush reports success even though the volume is write-protected, and the write count below
  // shows that it sent nothing.
  EXPECT_EQ(volume_flush(v.vs), 0);
  EXPECT_EQ(v.disk.count(DiskService::write), 0u) << v.disk.describe_calls();
  // Comparing the whole medium also catches a change that would not show up as a write call.
  EXPECT_EQ(v.bytes(), image);
}

TEST_F(ContainerTest, AnOldMapEntryBoundsTheVolumeAsWell) {
  std::vector<std::uint8_t> image = cartridge_with_volume(long_volume(), 600, kMediumSectors);
  // Sectors 0 to 3 are blanked so that the map laid down by cartridge_with_volume is not found
  // there; the volume itself starts at 64 and keeps its bytes. The old-style map then goes into
  // sector 1.
  std::fill(image.begin(), image.begin() + 4 * kSectorSize, 0);
  std::uint8_t* map = image.data() + kSectorSize;
  put_be16(map, apm::kSignatureOldMap);
  put_be32(map + 2, kMappedVolumeStart);  // the first entry: first sector, size
  put_be32(map + 6, 600);
  TestVolume v(image, kCartridge);
  ASSERT_EQ(volume_mount(v.vs), 0);
  EXPECT_EQ(v.vs.partition_start, kMappedVolumeStart);
  EXPECT_EQ(v.vs.container_sectors, 600u);
  EXPECT_EQ(v.vs.container, ContainerKind::partition);
  // The volume claims 4000 sectors against the entry's 600, so the older map leads to the same
  // protection as the newer one.
  EXPECT_EQ(v.vs.write_protected, 1);
}

// The master block is the volume's sector 2, here 66 on the medium, while a partition of two
// sectors ends with 65. Mounting must answer -2 without reading past that end to look for it.
TEST_F(ContainerTest, APartitionTooShortForTheMasterBlockHoldsNoVolume) {
  TestVolume v(cartridge_with_volume(long_volume(), 2, kMediumSectors), kCartridge);
  EXPECT_EQ(volume_mount(v.vs), -2);
  for (const DiskCall& c : v.disk.calls(DiskService::read))
    EXPECT_LT(c.sector, kMappedVolumeStart + 2) << v.disk.describe_calls();
}

}  // namespace
}  // namespace ferry

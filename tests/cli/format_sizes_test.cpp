// ferry format at every kind of size: diskettes of 400K and 800K, hard-disk images from
// 5M to 2G and odd sizes, bare and with a partition map. Each new volume checks clean,
// is filled by hfsutils until it is full (a folder, copies in and one out), and checks
// clean again; device images are read by parted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "format/sized_layout.h"
#include "support/image_tools.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::CommandResult;
using test::run_command;
using test::shell_quote;

using test::ferry_binary;

CommandResult ferry(const std::string& args) { return run_command(shell_quote(ferry_binary()) + " " + args); }

// The master block of the volume from `start` of an image.
std::vector<std::uint8_t> master_block(const std::string& image, std::uint32_t start) {
  std::vector<std::uint8_t> all = test::read_file(image);
  const std::size_t at = (std::size_t{start} + kMasterBlockSector) * kSectorSize;
  if (all.size() < at + kSectorSize) return {};
  return std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                   all.begin() + static_cast<std::ptrdiff_t>(at + kSectorSize));
}

struct SizeCase {
  const char* what;
  const char* size;        // as --size takes it
  std::uint64_t sectors;
  bool device;
  const char* desktop;     // the first desktop file hls -a shows
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.what; }

const SizeCase kSizes[] = {
    {"d400K", "400K", 800, false, "Desktop"},
    {"d800K", "800K", 1600, false, "Desktop"},
    {"d1440K", "1440K", 2880, false, "Desktop"},
    {"v5M", "5M", 10240, false, "Desktop DB"},
    {"v20M", "20M", 40960, false, "Desktop DB"},
    {"v100M", "100M", 204800, false, "Desktop DB"},
    {"v500M", "500M", 1024000, false, "Desktop DB"},
    {"v1G", "1G", 2097152, false, "Desktop DB"},
    {"v2G", "2G", 4194304, false, "Desktop DB"},
    {"odd1000001", "512000512", 1000001, false, "Desktop DB"},
    {"odd1601", "819712", 1601, false, "Desktop"},
    {"dev20M", "20M", 40960, true, "Desktop DB"},
    {"dev1440K", "1440K", 2880, true, "Desktop"},
    {"dev1G", "1G", 2097152, true, "Desktop DB"},
};

class FerryFormatSize : public testing::TestWithParam<SizeCase> {};

TEST_P(FerryFormatSize, IsCleanBeforeAndAfterHfsutilsFillsIt) {
  const SizeCase& c = GetParam();
  test::TempDir dir;
  const std::string image = dir.file("sized.img");
  CommandResult r = ferry(shell_quote(image) + " format --size " + c.size + " --name Sized" +
                          (c.device ? " --device" : ""));
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(test::read_file(image).size(), c.sectors * 512);
  r = ferry(shell_quote(image) + " check");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("0 problems"), std::string::npos) << r.output;

  // The master block: one block size, the blocks under 65,536, the alternate copy.
  const std::uint32_t start = c.device ? kDeviceVolumeStart : 0;
  std::vector<std::uint8_t> mdb_bytes = master_block(image, start);
  ASSERT_EQ(mdb_bytes.size(), kSectorSize);
  EXPECT_EQ(be16(mdb_bytes.data() + mdb::kSignature), kSignatureHfs);
  const std::uint32_t block_size = be32(mdb_bytes.data() + mdb::kBlockSize);
  const std::uint32_t blocks = be16(mdb_bytes.data() + mdb::kTotalBlocks);
  const std::uint64_t volume = c.sectors - start;
  EXPECT_EQ(block_size % 512, 0u);
  EXPECT_GE(std::uint64_t{blocks} * (block_size / 512), volume - 2 - 19 - block_size / 512 * 2);
  if (block_size > 512) {
    // The next smaller block size would need 65,536 blocks or more.
    EXPECT_GT((volume - 5) / (block_size / 512 - 1), 65535u - 16u) << block_size;
  }
  std::vector<std::uint8_t> all = test::read_file(image);
  const std::size_t alternate = (start + volume - 2) * 512;
  EXPECT_EQ(be16(all.data() + alternate), kSignatureHfs);
  all.clear();

  // hformat's own lower limit is 800K: a 400K volume is checked by this program alone.
  if (c.sectors - start < 1600) {
    r = ferry(shell_quote(image) + " ls -a");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_NE(r.output.find(c.desktop), std::string::npos) << r.output;
    return;
  }
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  const int partition = c.device ? 1 : 0;
  CommandResult vol = test::run_hfs_on(image, "hvol && hls -a1", partition);
  ASSERT_TRUE(vol.ok()) << vol.output;
  EXPECT_NE(vol.output.find("Volume name is \"Sized\""), std::string::npos) << vol.output;
  EXPECT_NE(vol.output.find(c.desktop), std::string::npos) << vol.output;

  // Fill it: chunks of about a twelfth of the volume until a copy fails for room.
  const std::uint64_t chunk = (volume * 512 / 12 + 511) / 512 * 512;
  const std::string piece = dir.file("piece.bin");
  ASSERT_TRUE(run_command("head -c " + std::to_string(chunk) + " /dev/urandom > " + shell_quote(piece)).ok());
  std::string fill = "hmkdir Folder && hcopy -r " + shell_quote(piece) + " :Folder:First && i=0; "
                     "while [ $i -lt 30 ]; do i=$((i+1)); hcopy -r " + shell_quote(piece) +
                     " :Piece$i 2>/dev/null || break; done; echo copies $i; "
                     "hcopy -r :Folder:First " + shell_quote(dir.file("out.bin")) + " && hls -1";
  CommandResult filled = test::run_hfs_on(image, fill, partition);
  ASSERT_TRUE(filled.ok()) << filled.output;
  EXPECT_NE(filled.output.find("Folder"), std::string::npos) << filled.output;
  EXPECT_EQ(filled.output.find("copies 30"), std::string::npos) << "never full: " << filled.output;
  EXPECT_TRUE(run_command("cmp " + shell_quote(piece) + " " + shell_quote(dir.file("out.bin"))).ok());

  r = ferry(shell_quote(image) + " check");
  EXPECT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("0 problems"), std::string::npos) << r.output;
  r = ferry(shell_quote(image) + " ls Folder");
  EXPECT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("First"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Sizes, FerryFormatSize, testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.what); });

// The map of a device image as parted reads it: the HFS partition from sector 96 to
// the end, and hfsutils' hformat accepts the partition too.
TEST(FerryFormatDevice, PartedReadsTheMap) {
  if (run_command("command -v parted").status != 0) {
    std::printf("parted is not installed: the map is not read by parted\n");
    GTEST_SKIP() << "parted is not installed";
  }
  test::TempDir dir;
  const std::string image = dir.file("device.img");
  CommandResult r = ferry(shell_quote(image) + " format --size 20M --device --name Dev");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("a real Mac"), std::string::npos) << r.output;
  CommandResult p = run_command("parted -s " + shell_quote(image) + " unit s print");
  ASSERT_TRUE(p.ok()) << p.output;
  EXPECT_NE(p.output.find("Partition Table: mac"), std::string::npos) << p.output;
  EXPECT_NE(p.output.find(" 96s "), std::string::npos) << p.output;
  EXPECT_NE(p.output.find(" 40959s "), std::string::npos) << p.output;
  EXPECT_NE(p.output.find("MacOS"), std::string::npos) << p.output;
  if (!test::hfsutils_available()) return;
  std::string error;
  EXPECT_TRUE(test::hformat_image(image, "Again", 1, &error)) << error;
}

// An existing image with a partition map keeps one when formatted at its own size.
TEST(FerryFormatDevice, AnImageWithAMapKeepsOne) {
  test::TempDir dir;
  const std::string image = dir.file("device.img");
  ASSERT_TRUE(ferry(shell_quote(image) + " format --size 5M --device").ok());
  CommandResult r = ferry(shell_quote(image) + " format --name Kept");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("device image"), std::string::npos) << r.output;
  EXPECT_EQ(be16(master_block(image, kDeviceVolumeStart).data()), kSignatureHfs);
  r = ferry(shell_quote(image) + " info");
  EXPECT_EQ(r.output.rfind("Kept\t", 0), 0u) << r.output;
}

}  // namespace
}  // namespace ferry

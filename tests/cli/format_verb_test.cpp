// ferry format: the image made at the medium's size, the medium taken from an existing
// image's size, the refusal to cut a larger file down, a read-only image, and volumes
// that hfsutils mounts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_tools.h"

namespace ferry {
namespace {

using test::CommandResult;
using test::run_command;
using test::shell_quote;

using test::ferry_binary;

// Runs ferry format on missing, smaller, larger, odd-sized and read-only images, then looks at the
// exit status, the message and the file left behind. Where hfsutils are installed, they mount the
// new volume as a second opinion on it. Refused cases start from an image filled with one byte
// value, so comparing the whole file afterwards shows any write.
CommandResult ferry(const std::string& args) { return run_command(shell_quote(ferry_binary()) + " " + args); }

// Gives 0 when the file cannot be examined, so a missing image fails the size comparisons instead
// of stopping the test.
std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// partition is what run_hfs_on() is given: 0 for the diskette, a bare volume, and 1 for the
// cartridges, whose volume lies in a partition.
struct MediumCase {
  const char* medium;
  std::uint64_t bytes;
  int partition;
};
// gtest finds this by its parameter type and prints the medium's name in failures instead of the
// struct's bytes.
void PrintTo(const MediumCase& c, std::ostream* os) { *os << c.medium; }

class FerryFormat : public testing::TestWithParam<MediumCase> {};

TEST_P(FerryFormat, MakesAMissingImageThatHfsutilsMounts) {
  const MediumCase& m = GetParam();
  test::TempDir dir;
  std::string image = dir.file("new.img");
  // The verb comes before the image here and after it in the second format below, so both orders
  // are covered.
  CommandResult r = ferry("format " + shell_quote(image) + " --medium " + m.medium + " --name 'From CLI'");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(file_size(image), m.bytes);
  // The skip comes after the status and size checks, which therefore run without hfsutils too.
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  // The folder Inside marks this first volume; the second format must leave no trace of it in the
  // listing.
  CommandResult vol = test::run_hfs_on(image, "hvol && hmkdir Inside && hls -a1", m.partition);
  ASSERT_TRUE(vol.ok()) << vol.output;
  EXPECT_NE(vol.output.find("Volume name is \"From CLI\""), std::string::npos) << vol.output;
  EXPECT_NE(vol.output.find("Inside"), std::string::npos) << vol.output;

  // Formatted again with the image first and no medium: its size says which it is.
  r = ferry(shell_quote(image) + " format --name Again");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(file_size(image), m.bytes);
  vol = test::run_hfs_on(image, "hvol && hls -1", m.partition);
  ASSERT_TRUE(vol.ok()) << vol.output;
  EXPECT_NE(vol.output.find("Volume name is \"Again\""), std::string::npos) << vol.output;
  EXPECT_EQ(vol.output.find("Inside"), std::string::npos) << vol.output;
}

INSTANTIATE_TEST_SUITE_P(Media, FerryFormat,
                         testing::Values(MediumCase{"floppy", 1474560, 0},
                                         MediumCase{"44mb", 86700ull * 512, 1},
                                         MediumCase{"88mb", 173456ull * 512, 1}),
                         [](const auto& info) { return std::string("m") + info.param.medium; });

TEST(FerryFormatImage, ASmallerImageGrowsToTheMedium) {
  test::TempDir dir;
  std::string image = dir.file("small.img");
  ASSERT_TRUE(test::write_file(image, std::vector<std::uint8_t>(1474560, 0)));
  CommandResult r = ferry("format " + shell_quote(image) + " --medium 44mb");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(file_size(image), 86700ull * 512);
  EXPECT_NE(r.output.find("\"Untitled\""), std::string::npos) << r.output;
}

TEST(FerryFormatImage, ALargerImageIsNotCutDown) {
  test::TempDir dir;
  std::string image = dir.file("large.img");
  // The filler is not zero, so even zeros written over it would show in the comparison below.
  std::vector<std::uint8_t> bytes(86700 * 512, 0x77);
  ASSERT_TRUE(test::write_file(image, bytes));
  CommandResult r = ferry("format " + shell_quote(image) + " --medium floppy");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("not cut down"), std::string::npos) << r.output;
  EXPECT_EQ(test::read_file(image), bytes);
}

// An existing image without --size or --medium is formatted at its own size: never
// grown to a diskette nor refused for having no medium's size.
TEST(FerryFormatImage, AnExistingImageIsFormattedAtItsOwnSize) {
  test::TempDir dir;
  // 800K, 20M and 51200000 bytes; none is the size of a medium in the table above, so nothing but
  // the file's own length can give the size.
  for (std::uint64_t sectors : {1600ull, 40960ull, 100000ull}) {
    const std::string image = dir.file("own.img");
    ASSERT_TRUE(test::write_file(image, std::vector<std::uint8_t>(sectors * 512, 0x6B)));
    CommandResult r = ferry(shell_quote(image) + " format --name Own");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(file_size(image), sectors * 512);
    // Goes on instead of skipping, so that each size is still formatted and measured without
    // hfsutils.
    if (!test::hfsutils_available()) continue;
    CommandResult vol = test::run_hfs_on(image, "hvol && hmkdir Inside && hls -1");
    ASSERT_TRUE(vol.ok()) << vol.output;
    EXPECT_NE(vol.output.find("Volume name is \"Own\""), std::string::npos) << vol.output;
  }
}

// Sizes no volume can have are refused, and the image is left as it was: never grown
// nor cut to a size the volume could have.
TEST(FerryFormatImage, SizesNoVolumeCanHaveAreRefusedWithTheImageUntouched) {
  struct Case {
    const char* what;
    std::uint64_t image_bytes;  // 0: no image
    const char* args;
    int status;
    const char* message;
  };
  // Status 2 is for arguments wrong in themselves: 819201 is 1600 * 512 + 1, and a medium with a
  // size gives the size twice. Status 1 is for sizes that cannot hold a volume: 399K is 798
  // sectors, two short of the 400K diskette, and a 400K device has fewer than 800 left once the
  // map is taken off.
  const Case cases[] = {
      {"own size too small", 600 * 512, "", 1, "too small"},
      {"own size not whole sectors", 800 * 512 + 100, "", 1, "not a whole number"},
      {"asked size too small", 2880 * 512, "--size 399K", 1, "too small"},
      {"asked size not whole sectors", 0, "--size 819201", 2, "not a whole number"},
      {"asked size past HFS", 0, "--size 4194305K", 1, "too large"},
      {"device too small for map and volume", 0, "--size 400K --device", 1, "too small"},
      {"medium and size", 0, "--medium floppy --size 800K", 2, "twice"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // The rows share one file name, so the file is removed first; otherwise a row without an image
    // would find the one before it.
    std::string image = dir.file("refused.img");
    ::unlink(image.c_str());
    std::vector<std::uint8_t> bytes(c.image_bytes, 0x5A);
    if (c.image_bytes > 0) {
      ASSERT_TRUE(test::write_file(image, bytes));
    }
    CommandResult r = ferry("format " + shell_quote(image) + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.what << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << r.output;
    if (c.image_bytes > 0) {
      EXPECT_EQ(test::read_file(image), bytes) << c.what;
    } else {
      // A refusal must come before the file is created, not leave an empty one behind.
      EXPECT_FALSE(test::file_exists(image)) << c.what;
    }
  }
}

// A colon separates folders in HFS paths, so a volume name cannot hold one. The message shows the
// changed name, and info confirms it is the one stored.
TEST(FerryFormatImage, AColonInTheNameBecomesAnUnderscore) {
  test::TempDir dir;
  std::string image = dir.file("colon.img");
  CommandResult r = ferry("format " + shell_quote(image) + " --name 'Work:Old'");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("\"Work_Old\""), std::string::npos) << r.output;
  r = ferry(shell_quote(image) + " info");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output.rfind("Work_Old\t", 0), 0u) << r.output;
}

TEST(FerryFormatImage, AReadOnlyImageFailsWithItsMessage) {
  // Root may write to a file whatever its mode, so the program has to run as another user for 0444
  // to count.
  if (run_command("command -v setpriv").status != 0) GTEST_SKIP() << "setpriv is not available";
  test::TempDir dir;
  // The other user needs to pass through the directory to reach the image; without this the
  // failure could be about the path and not about writing.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::uint64_t bytes;
    const char* message;
  };
  // No medium is given, so the image's size decides the wording: 1474560 bytes is taken for a
  // diskette, 86700 sectors for a cartridge.
  for (const Case& c : {Case{"floppy.img", 1474560, "Can not Format the diskette in drive A:"},
                        Case{"cart.img", 86700ull * 512, "Disk unwritable"}}) {
    std::string image = dir.file(c.name);
    std::vector<std::uint8_t> bytes(c.bytes, 0x33);
    ASSERT_TRUE(test::write_file(image, bytes));
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    CommandResult r = run_command("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                  shell_quote(ferry_binary()) + " format " + shell_quote(image));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(test::read_file(image), bytes) << c.name;
  }
}

}  // namespace
}  // namespace ferry

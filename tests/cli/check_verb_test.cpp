// ferry check: a clean volume gives exit 0 and a line of counts; a damaged one lists its
// problems and gives exit 1; the image is only read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::CommandResult;
using test::shell_quote;

// Looks for the binary under FERRY_BIN_DIR, or under the working directory when that is unset.
// Only the binary's path is quoted here: args go to the shell as they stand, so callers quote
// paths themselves. The image is part of args because format takes it after the verb.
CommandResult ferry(const std::string& args) {
  const char* dir = std::getenv("FERRY_BIN_DIR");
  const std::string binary = std::string(dir != nullptr ? dir : ".") + "/cli/ferry";
  return test::run_command(shell_quote(binary) + " " + args);
}

// Drops trailing newlines first, so that "a\nb\n" gives "b" and not an empty string. Text without
// an inner newline comes back whole.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const std::size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

class FerryCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests can count on the image being
    // there.
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    image = dir.file("vol.img");
    ASSERT_TRUE(test::make_hfs_image(image, 2880, "Checked"));
    ASSERT_TRUE(test::write_file(dir.file("a.txt"), std::string(5000, 'a')));
    // One file inside one made directory: check counts the root as well, hence the "1 files, 2
    // directories" expected below.
    const auto r = test::run_hfs_on(image, "hmkdir :Sub && hcopy -r " + shell_quote(dir.file("a.txt")) + " :Sub:a");
    ASSERT_TRUE(r.ok()) << r.output;
  }
  test::TempDir dir;
  std::string image;
};

TEST_F(FerryCheck, CleanVolumeEndsWithTheCounts) {
  const CommandResult r = ferry(shell_quote(image) + " check");
  EXPECT_EQ(r.status, 0) << r.output;
  // The first newline is also the last character, so nothing but the counts was printed.
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line only: " << r.output;
  // rfind with position 0 can match at the start only, which makes it a prefix test; what follows
  // the counts is left open.
  EXPECT_EQ(last_line(r.output).rfind("0 problems, 1 files, 2 directories, ", 0), 0u) << r.output;
}

TEST_F(FerryCheck, DamagedVolumeListsItsProblemsAndIsLeftAsItWas) {
  std::vector<std::uint8_t> bytes = test::read_file(image);
  // The master block starts at byte 1024. Its file count becomes 5 while the catalog still holds
  // 1, so exactly one problem is to be found.
  put_be32(bytes.data() + 1024 + mdb::kFileCount, 5);
  ASSERT_TRUE(test::write_file(image, bytes));
  struct stat before {};
  // Taken after the damage is written, so a later time could only come from check itself.
  ASSERT_EQ(::stat(image.c_str(), &before), 0);

  const CommandResult r = ferry(shell_quote(image) + " check");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("master block: 5 files, the catalog has 1\n"), std::string::npos) << r.output;
  EXPECT_EQ(last_line(r.output).rfind("1 problems, ", 0), 0u) << r.output;

  struct stat after {};
  ASSERT_EQ(::stat(image.c_str(), &after), 0);
  // Writing the same bytes back would pass the content comparison below but would move the
  // modification time.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(test::read_file(image), bytes);
}

TEST_F(FerryCheck, ACutImageIsReportedAndReadWhereItHoldsTheVolume) {
  const std::string cut = dir.file("cut.img");
  // 400000 bytes are 781 whole sectors of 512 and a rest of 128 bytes, which is not counted: hence
  // the 781 in the messages.
  ASSERT_TRUE(test::run_command("head -c 400000 " + shell_quote(image) + " > " + shell_quote(cut)).ok());
  const std::vector<std::uint8_t> before = test::read_file(cut);

  CommandResult r = ferry(shell_quote(cut) + " check");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.rfind("master block: the volume claims 2880 sectors, the disk holds 781\n", 0), 0u)
      << r.output;
  // The counts equal those of the whole image: the cut took nothing the catalog needs, and the
  // size is the one problem.
  EXPECT_EQ(last_line(r.output).rfind("1 problems, 1 files, 2 directories, ", 0), 0u) << r.output;

  // The file lies near the volume's start: it is read whole.
  r = ferry(shell_quote(cut) + " get -o " + shell_quote(dir.file("a.out")) + " Sub:a");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(test::read_file(dir.file("a.out")), test::read_file(dir.file("a.txt")));
  // Writing is refused with the reason.
  r = ferry(shell_quote(cut) + " put " + shell_quote(dir.file("a.txt")));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("the volume claims 2880 sectors, the disk holds 781; it is write-protected"),
            std::string::npos)
      << r.output;
  // Compared after check, get and the refused put, so it covers all three.
  EXPECT_EQ(test::read_file(cut), before);
}

TEST_F(FerryCheck, ADisketteWhoseMasterBlockClaimsMoreThanTheImageIsNotWritten) {
  std::vector<std::uint8_t> bytes = test::read_file(image);
  std::uint8_t* m = bytes.data() + 1024;
  // The field is 16 bits, big-endian. Ten blocks more turn 2880 claimed sectors into 2890, so a
  // block is one sector on this volume.
  put_be16(m + mdb::kTotalBlocks, static_cast<std::uint16_t>(be16(m + mdb::kTotalBlocks) + 10));
  ASSERT_TRUE(test::write_file(image, bytes));

  CommandResult r = ferry(shell_quote(image) + " check");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.rfind("master block: the volume claims 2890 sectors, the disk holds 2880\n", 0), 0u)
      << r.output;
  r = ferry(shell_quote(image) + " mkdir New");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("the volume claims 2890 sectors, the disk holds 2880; it is write-protected"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(test::read_file(image), bytes);
}

TEST(FerryContainer, AVolumeLongerThanItsPartitionLeavesTheNextPartitionAlone) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
  test::TempDir dir;
  const std::string bare = dir.file("bare.img");
  ASSERT_TRUE(test::make_hfs_image(bare, 4000, "Long"));
  // The Apple_HFS entry says 600 sectors; the Apple_Free partition after it holds a pattern.
  const std::string image = dir.file("cart.img");
  const std::vector<std::uint8_t> cartridge =
      test::cartridge_with_volume(test::read_file(bare), 600, test::kMappedVolumeStart + 5000);
  ASSERT_TRUE(test::write_file(image, cartridge));
  // 300000 bytes need 586 sectors: they would fit the 4000 the volume claims, but take nearly all
  // of the partition's 600.
  ASSERT_TRUE(test::write_file(dir.file("big.bin"), std::string(300000, 'b')));

  CommandResult r = ferry(shell_quote(image) + " put " + shell_quote(dir.file("big.bin")));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("the volume claims 4000 sectors, its partition holds 600; it is write-protected"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(test::read_file(image), cartridge) << "nothing written, the next partition untouched";

  r = ferry(shell_quote(image) + " check");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.rfind("master block: the volume claims 4000 sectors, its partition holds 600\n", 0), 0u)
      << r.output;
  EXPECT_EQ(last_line(r.output).rfind("1 problems, ", 0), 0u) << r.output;

  // The volume is still read.
  r = ferry(shell_quote(image) + " ls");
  EXPECT_EQ(r.status, 0) << r.output;
  // The volume was made without files, so an empty listing with exit 0 shows that it was read and
  // not refused.
  EXPECT_EQ(r.output, "");
}

TEST(FerryCheckFormat, VolumesThisProgramFormatsCheckClean) {
  // Needs no hfsutils, since ferry makes the volumes itself. Each medium gets its own folder, and
  // the trace names the medium in a failure.
  for (const char* medium : {"floppy", "44mb"}) {
    SCOPED_TRACE(medium);
    test::TempDir dir;
    const std::string image = dir.file("new.img");
    CommandResult r = ferry("format " + shell_quote(image) + " --medium " + medium + " --name Fresh");
    ASSERT_TRUE(r.ok()) << r.output;
    r = ferry(shell_quote(image) + " check");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(last_line(r.output).rfind("0 problems, ", 0), 0u) << r.output;
  }
}

}  // namespace
}  // namespace ferry

// ferry check: a clean volume gives exit 0 and a line of counts; a damaged one lists its
// problems and gives exit 1; the image is only read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_tools.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::CommandResult;
using test::shell_quote;

CommandResult ferry(const std::string& args) {
  const char* dir = std::getenv("FERRY_BIN_DIR");
  const std::string binary = std::string(dir != nullptr ? dir : ".") + "/cli/ferry";
  return test::run_command(shell_quote(binary) + " " + args);
}

std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const std::size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

class FerryCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    image = dir.file("vol.img");
    ASSERT_TRUE(test::make_hfs_image(image, 2880, "Checked"));
    ASSERT_TRUE(test::write_file(dir.file("a.txt"), std::string(5000, 'a')));
    const auto r = test::run_hfs_on(image, "hmkdir :Sub && hcopy -r " + shell_quote(dir.file("a.txt")) + " :Sub:a");
    ASSERT_TRUE(r.ok()) << r.output;
  }
  test::TempDir dir;
  std::string image;
};

TEST_F(FerryCheck, CleanVolumeEndsWithTheCounts) {
  const CommandResult r = ferry(shell_quote(image) + " check");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line only: " << r.output;
  EXPECT_EQ(last_line(r.output).rfind("0 problems, 1 files, 2 directories, ", 0), 0u) << r.output;
}

TEST_F(FerryCheck, DamagedVolumeListsItsProblemsAndIsLeftAsItWas) {
  std::vector<std::uint8_t> bytes = test::read_file(image);
  put_be32(bytes.data() + 1024 + mdb::kFileCount, 5);
  ASSERT_TRUE(test::write_file(image, bytes));
  struct stat before {};
  ASSERT_EQ(::stat(image.c_str(), &before), 0);

  const CommandResult r = ferry(shell_quote(image) + " check");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("master block: 5 files, the catalog has 1\n"), std::string::npos) << r.output;
  EXPECT_EQ(last_line(r.output).rfind("1 problems, ", 0), 0u) << r.output;

  struct stat after {};
  ASSERT_EQ(::stat(image.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(test::read_file(image), bytes);
}

TEST(FerryCheckFormat, VolumesThisProgramFormatsCheckClean) {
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

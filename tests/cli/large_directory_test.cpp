// A directory of more than 32,767 entries: ferry lists every one and gets the last,
// with hfsutils as the peer that counts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_tools.h"
#include "support/test_volume.h"

namespace ferry::test {
namespace {

constexpr int kDirectories = 40000;
constexpr std::uint16_t kCartridgeDrive = 0x80;

using test::ferry_binary;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string numbered(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "d%05d", i);
  return name;
}

class FerryLargeDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = dir_.file("cart.img");
    CommandResult r = ferry("format --medium 44mb");
    ASSERT_TRUE(r.ok()) << r.output;
    // The directories through the engine's own command m, in memory: quicker than a
    // host file each.
    TestVolume v(read_file(image_), kCartridgeDrive);
    ASSERT_EQ(v.command('f'), 0);
    for (int i = 0; i < kDirectories; ++i) {
      Call m;
      std::snprintf(m.name, sizeof m.name, "%s", numbered(i).c_str());
      ASSERT_EQ(v.command('m', m), 0) << m.name;
    }
    ASSERT_TRUE(write_file(image_, v.bytes()));
    ASSERT_TRUE(write_file(dir_.file("last"), std::string("the end")));
    r = ferry("put " + shell_quote(dir_.file("last")));
    ASSERT_TRUE(r.ok()) << r.output;
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }

  CommandResult ferry(const std::string& args) {
    return run_command("XDG_CONFIG_HOME=" + shell_quote(dir_.path()) + " " +
                       shell_quote(ferry_binary()) + " " + shell_quote(image_) + " " + args);
  }

  TempDir dir_;
  std::string image_;
};

TEST_F(FerryLargeDirectory, LsShowsEveryEntryAndGetReachesTheLast) {
  CommandResult r = ferry("ls");
  ASSERT_TRUE(r.ok()) << r.output.substr(0, 200);
  const std::vector<std::string> listed = lines_of(r.output);
  ASSERT_EQ(listed.size(), std::size_t{kDirectories} + 1);
  for (int i : {0, 32766, 32767, 32768, kDirectories - 1})
    EXPECT_EQ(listed[static_cast<std::size_t>(i)], "d\t0\t0\t" + numbered(i)) << i;
  EXPECT_EQ(listed.back(), "f\t7\t0\tlast");

  // The file lies past position 40,000 (after the desktop files too).
  r = ferry("get last -o " + shell_quote(dir_.file("got")));
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(dir_.file("got")), (std::vector<std::uint8_t>{'t', 'h', 'e', ' ', 'e', 'n', 'd'}));
  r = ferry("get " + numbered(kDirectories - 1) + " -o " + shell_quote(dir_.file("dir")));
  EXPECT_EQ(r.status, 1) << r.output;  // a directory, found as one

  if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  r = ferry("ls -a");
  ASSERT_TRUE(r.ok());
  const CommandResult hls = run_hfs_on(image_, "hls -1a", 1);
  ASSERT_TRUE(hls.ok()) << hls.output.substr(0, 200);
  EXPECT_EQ(lines_of(hls.output).size(), lines_of(r.output).size());
}

}  // namespace
}  // namespace ferry::test

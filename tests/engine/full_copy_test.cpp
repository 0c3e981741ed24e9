// The full Mac copy and the default-Finder step as the front ends call them, on a
// VolumeState: the three side files out and back, every side file tried after one fails,
// the progress counted against the fork sizes the request gives, the batch's bytes, and
// the type and creator a file gets after its fork. Images are made by hformat and hcopy;
// what is written goes back out through hcopy.
#include "engine/full_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/file_info.h"
#include "files/mount.h"
#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/test_volume.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::engine {
namespace {

using test::read_file;
using test::shell_quote;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::array<std::uint8_t, 4> code(const char (&text)[5]) {
  return {std::uint8_t(text[0]), std::uint8_t(text[1]), std::uint8_t(text[2]), std::uint8_t(text[3])};
}

class FullCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    file_.name = "App";
    file_.type = "APPL";
    file_.creator = "Wxyz";
    file_.data = test::pattern_bytes(20000, 1);  // three chunks
    file_.resource = test::pattern_bytes(5000, 2);
    const std::string bin = dir_.file("app.bin");
    ASSERT_TRUE(test::write_file(bin, test::macbinary_encode(file_)));
    std::string why;
    image_ = dir_.file("v.img");
    std::vector<std::uint8_t> image =
        test::hfs_image(image_, 2880, "Full", "hcopy -m " + shell_quote(bin) + " :App", &why);
    ASSERT_FALSE(image.empty()) << why;
    host_ = std::make_unique<HostFs>(std::map<char, std::string>{{'C', dir_.path()}});
    v_ = std::make_unique<test::TestVolume>(std::move(image));
    v_->vs.host = host_.get();
    ASSERT_EQ(v_->command('f'), 0);
  }

  ToHostCopy full_copy(const std::string& base) const {
    ToHostCopy c;
    c.full = true;
    c.dir_id = kRootDirId;
    c.mac_name = "App";
    c.host_name = base;
    c.data_length = static_cast<std::uint32_t>(file_.data.size());
    c.resource_length = static_cast<std::uint32_t>(file_.resource.size());
    return c;
  }

  // The Mac file `name` of the image as it is now, through hcopy -m.
  std::optional<test::MacFile> hfs_file(const std::string& name) {
    const std::string image = dir_.file("now.img");
    EXPECT_TRUE(test::write_file(image, v_->bytes()));
    const std::string out = dir_.file("out.bin");
    const test::CommandResult r = test::run_hfs_on(image, "hcopy -m :" + name + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return test::macbinary_decode(read_file(out));
  }

  test::TempDir dir_;
  test::MacFile file_;
  std::string image_;
  std::unique_ptr<HostFs> host_;
  std::unique_ptr<test::TestVolume> v_;
};

TEST_F(FullCopyTest, ThreeSideFilesOutAndBackRebuildTheMacFile) {
  std::vector<std::pair<ForkSelector, std::int16_t>> parts;
  ToHostCopy out = full_copy("APP");
  out.hooks.after = [&](ForkSelector part, std::int16_t r) {
    parts.emplace_back(part, r);
    return true;
  };
  EXPECT_EQ(copy_to_host_parts(v_->vs, out), RESULT_ITEM);  // the Finder side file's
  EXPECT_EQ(parts, (std::vector<std::pair<ForkSelector, std::int16_t>>{
                       {ForkSelector::data, 0}, {ForkSelector::resource, 0}, {ForkSelector::finder_file, 1}}));
  EXPECT_EQ(read_file(dir_.file("APP.m~")), file_.data);
  EXPECT_EQ(read_file(dir_.file("APP.m~r")), file_.resource);
  EXPECT_EQ(read_file(dir_.file("APP.m~f")), bytes("APPLWxyz"));

  ToMacCopy back;
  back.mac_name = "Copy";
  for (const char* side : {"APP.m~", "APP.m~r", "APP.m~f"}) {
    const std::string name = side;
    back.parts.push_back({side_file_selector(name), "C:\\" + name, read_file(dir_.file(name)).size()});
  }
  EXPECT_EQ(copy_to_mac_parts(v_->vs, back), 0);
  std::optional<test::MacFile> copy = hfs_file("Copy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->data, file_.data);
  EXPECT_EQ(copy->resource, file_.resource);
  EXPECT_EQ(copy->type, "APPL");
  EXPECT_EQ(copy->creator, "Wxyz");
}

TEST_F(FullCopyTest, EverySideFileIsTriedAfterOneFailsUnlessTheCallerStops) {
  // A folder where the resource side file goes: that part cannot be written.
  ASSERT_EQ(::mkdir(dir_.file("APP.m~r").c_str(), 0777), 0);
  const std::int16_t r = copy_to_host_parts(v_->vs, full_copy("APP"));
  EXPECT_EQ(r, ERR_TRANSFER);  // the first failure, not the last part's result
  EXPECT_EQ(read_file(dir_.file("APP.m~")), file_.data);
  EXPECT_EQ(read_file(dir_.file("APP.m~f")), bytes("APPLWxyz"));

  ASSERT_EQ(::mkdir(dir_.file("B.m~r").c_str(), 0777), 0);
  ToHostCopy stop = full_copy("B");
  stop.hooks.after = [](ForkSelector, std::int16_t result) { return result >= 0; };
  EXPECT_EQ(copy_to_host_parts(v_->vs, stop), ERR_TRANSFER);
  EXPECT_TRUE(test::file_exists(dir_.file("B.m~")));
  EXPECT_FALSE(test::file_exists(dir_.file("B.m~f")));
}

TEST_F(FullCopyTest, ProgressCountsAgainstTheGivenForkSizesAndTheBatchGrowsByEachFork) {
  ReportState& rs = v_->report;
  rs.batch_total = 100000;
  rs.batch_done = 1000;  // the files before this one
  std::vector<std::uint64_t> done_before;
  ToHostCopy out = full_copy("APP");
  out.hooks.before = [&](ForkSelector) { done_before.push_back(rs.batch_done); };
  EXPECT_GE(copy_to_host_parts(v_->vs, out), 0);
  EXPECT_EQ(done_before, (std::vector<std::uint64_t>{1000, 1000 + file_.data.size(),
                                                     1000 + file_.data.size() + file_.resource.size()}));
  EXPECT_EQ(rs.batch_done, 1000u);
  // 20,000 bytes are three chunks: a third, two thirds, all of the data fork.
  const std::vector<std::string>& texts = v_->sink.progress_texts;
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
            (std::vector<std::string>{"0%", "33%", "66%", "100%"}));
}

TEST_F(FullCopyTest, TheFinderStepFollowsEachForkButNotTheFinderSideFile) {
  ASSERT_TRUE(test::write_file(dir_.file("d"), bytes("data")));
  ASSERT_TRUE(test::write_file(dir_.file("d.m~f"), bytes("TEXTttxt")));
  int steps = 0;
  ToMacCopy put;
  put.mac_name = "New";
  put.parts = {{ForkSelector::data, "C:\\d", 4}};
  put.finder = FinderStep::codes(code("ABCD"), std::nullopt);
  put.hooks.finder_done = [&](std::int16_t r) {
    ++steps;
    return r >= 0;
  };
  EXPECT_EQ(copy_to_mac_parts(v_->vs, put), 0);
  EXPECT_EQ(steps, 1);
  MacFileInfo info;
  ASSERT_EQ(file_info_read(v_->vs, current_dir_id(v_->vs), "New", info), 1);
  EXPECT_EQ(info.type, code("ABCD"));

  // The Finder side file is the last word: no step after it.
  put.parts = {{ForkSelector::data, "C:\\d", 4}, {ForkSelector::finder_file, "C:\\d.m~f", 8}};
  steps = 0;
  EXPECT_EQ(copy_to_mac_parts(v_->vs, put), 0);
  EXPECT_EQ(steps, 1);
  std::optional<test::MacFile> back = hfs_file("New");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, bytes("data"));
  EXPECT_EQ(back->type, "TEXT");
  EXPECT_EQ(back->creator, "ttxt");

  // A part that fails stops the copy before its step.
  put.parts = {{ForkSelector::data, "C:\\missing", 4}};
  steps = 0;
  EXPECT_EQ(copy_to_mac_parts(v_->vs, put), ERR_TRANSFER);
  EXPECT_EQ(steps, 0);
  EXPECT_FALSE(finder_step_active(FinderStep::none()));
}

}  // namespace
}  // namespace ferry::engine

// New volumes of each medium, formatted into image files, read and filled by hfsutils
// and mounted and listed by this program before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/format_disk.h"
#include "format/medium_layout.h"
#include "support/image_tools.h"
#include "support/recording_report.h"
#include "ui/panes/panes.h"
#include "engine/command.h"
#include "volume/image_disk.h"
#include "files/mount.h"
#include "volume/report.h"

namespace ferry {
namespace {

using test::run_hfs_on;
using test::shell_quote;

struct Medium {
  const char* what;
  std::uint32_t sectors;
  std::uint16_t drive;
  int partition;                       // for hmount
  std::vector<std::string> desktop;    // what hls -a shows on the fresh volume
};
void PrintTo(const Medium& c, std::ostream* os) { *os << c.what; }

const Medium kMedia[] = {
    {"diskette", kDisketteSectors, 0, 0, {"Desktop"}},
    {"cartridge44", kCartridge44Sectors, 0x80, 1, {"Desktop DB", "Desktop DF"}},
    {"cartridge88", kCartridge88Sectors, 0x80, 1, {"Desktop DB", "Desktop DF"}},
};

// One image behind its drive, with the report recorded.
struct ImageRig {
  ImageDisk disk;
  RecordingSink sink;
  ReportState rs;
  VolumeState vs;
  ImageRig(const std::string& path, std::uint16_t drive, ImageAccess access = ImageAccess::read_write) {
    rs.sink = &sink;
    vs.disk = &disk;
    vs.report = &rs;
    vs.drive = drive;
    disk.map_drive(drive, path, access);
  }
  // The root's entries as this program lists them.
  std::vector<std::string> list_root() {
    std::vector<std::string> names;
    if (volume_mount(vs) != 0) {
      names.push_back("<mount failed>");
      return names;
    }
    for (std::int16_t i = 1; i < 200; ++i) {
      std::int16_t kind = 0, mounted = 0;
      std::uint32_t id = 0;
      char name[40] = {};
      std::int32_t v1 = 0, v2 = 0;
      std::int16_t r = volume_command(vs, 'l', &kind, &id, name, &v1, nullptr, &v2, nullptr, &mounted, i);
      if (r != 1) break;
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names the Mac side of the window shows for the root.
  std::vector<std::string> pane_names() {
    PaneState ps;
    path_create_root(ps);
    PaneLines out;
    std::vector<std::string> names;
    if (mac_refresh(ps, vs, out) != 0) names.push_back("<refresh failed>");
    for (const std::string& line : out.files) names.push_back(pane_read_line(line, true).name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Makes the image file for `m` the way the command line does: an empty file for a
// diskette (the physical format sizes it), the full size for a cartridge.
std::string make_image(const test::TempDir& dir, const Medium& m) {
  std::string path = dir.file(std::string(m.what) + ".img");
  std::vector<std::uint8_t> bytes;
  if (m.drive >= 0x80) bytes.assign(std::size_t{m.sectors} * 512, 0xE5);
  EXPECT_TRUE(test::write_file(path, bytes));
  return path;
}

class NewVolume : public testing::TestWithParam<Medium> {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  }
};

TEST_P(NewVolume, IsAcceptedByHfsutilsAndThisProgramBeforeAndAfterFilling) {
  const Medium& m = GetParam();
  test::TempDir dir;
  std::string image = make_image(dir, m);
  {
    ImageRig rig(image, m.drive);
    ASSERT_EQ(format_mac_disk(rig.vs, "Fresh Volume"), 0);
    EXPECT_TRUE(rig.sink.messages.empty());
    ASSERT_EQ(rig.disk.sync(), 0);
  }
  EXPECT_EQ(test::read_file(image).size(), std::size_t{m.sectors} * 512);

  // hfsutils: the name, the desktop files (invisible: only with -a), nothing else.
  test::CommandResult vol = run_hfs_on(image, "hvol", m.partition);
  ASSERT_TRUE(vol.ok()) << vol.output;
  EXPECT_NE(vol.output.find("Volume name is \"Fresh Volume\""), std::string::npos) << vol.output;
  test::CommandResult all = run_hfs_on(image, "hls -a1", m.partition);
  ASSERT_TRUE(all.ok()) << all.output;
  EXPECT_EQ(lines_of(all.output), m.desktop);
  test::CommandResult visible = run_hfs_on(image, "hls -1", m.partition);
  ASSERT_TRUE(visible.ok()) << visible.output;
  EXPECT_TRUE(lines_of(visible.output).empty()) << visible.output;
  {
    ImageRig rig(image, m.drive);
    EXPECT_EQ(rig.list_root(), m.desktop);
    EXPECT_EQ(rig.pane_names(), std::vector<std::string>{});
  }

  // Fill it with hfsutils: a folder, files from empty to larger than a clump, many of
  // them so that the catalog needs more than its one leaf; then read them back.
  std::string big = dir.file("big.bin"), small = dir.file("small.bin"), empty = dir.file("empty.bin");
  std::vector<std::uint8_t> big_bytes(300000), small_bytes(5000);
  for (std::size_t i = 0; i < big_bytes.size(); ++i) big_bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  for (std::size_t i = 0; i < small_bytes.size(); ++i) small_bytes[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  ASSERT_TRUE(test::write_file(big, big_bytes));
  ASSERT_TRUE(test::write_file(small, small_bytes));
  ASSERT_TRUE(test::write_file(empty, std::vector<std::uint8_t>{}));
  std::string fill = "hmkdir Folder && hcopy -r " + shell_quote(big) + " :Folder:Big && hcopy -r " +
                     shell_quote(empty) + " :Empty";
  fill += " && for i in $(seq 1 40); do hcopy -r " + shell_quote(small) + " :File$i || exit 1; done";
  fill += " && hcopy -r :Folder:Big " + shell_quote(dir.file("big.out"));
  fill += " && hcopy -r :File40 " + shell_quote(dir.file("small.out"));
  test::CommandResult filled = run_hfs_on(image, fill, m.partition);
  ASSERT_TRUE(filled.ok()) << filled.output;
  EXPECT_EQ(test::read_file(dir.file("big.out")), big_bytes);
  EXPECT_EQ(test::read_file(dir.file("small.out")), small_bytes);

  test::CommandResult after = run_hfs_on(image, "hls -a1", m.partition);
  ASSERT_TRUE(after.ok()) << after.output;
  std::vector<std::string> names = lines_of(after.output);
  EXPECT_EQ(names.size(), m.desktop.size() + 42);
  for (const std::string& d : m.desktop) EXPECT_NE(std::find(names.begin(), names.end(), d), names.end());

  ImageRig rig(image, m.drive);
  std::vector<std::string> listed = rig.list_root();
  std::set<std::string> expected = {"Folder", "Empty"};
  for (int i = 1; i <= 40; ++i) expected.insert("File" + std::to_string(i));
  const std::set<std::string> shown = expected;  // the pane spells them as the volume does
  for (const std::string& d : m.desktop) expected.insert(d);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  std::vector<std::string> pane = rig.pane_names();
  EXPECT_EQ(std::set<std::string>(pane.begin(), pane.end()), shown);
}

TEST_P(NewVolume, OnAReadOnlyImageFailsWithItsMessage) {
  const Medium& m = GetParam();
  test::TempDir dir;
  std::string image = make_image(dir, m);
  if (m.drive < 0x80) {
    ASSERT_TRUE(test::write_file(image, std::vector<std::uint8_t>(2880 * 512, 0)));
  }
  std::vector<std::uint8_t> before = test::read_file(image);
  ImageRig rig(image, m.drive, ImageAccess::read_only);
  EXPECT_EQ(format_mac_disk(rig.vs, "X"), -1);
  if (m.drive < 0x80) {
    EXPECT_EQ(rig.sink.texts(), (std::vector<std::string>{"Failed to format this diskette!",
                                                           "Can not Format the diskette in drive A:"}));
  } else {
    EXPECT_EQ(rig.sink.texts(), std::vector<std::string>{"Disk unwritable"});
  }
  EXPECT_EQ(test::read_file(image), before);
}

INSTANTIATE_TEST_SUITE_P(Media, NewVolume, testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace ferry

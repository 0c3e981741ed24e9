// The format dialog from the "format" button: its texts, the label proposed and cut, the
// progress in items 70 and 71, the new volume shown afterwards; a diskette image and a
// 44 MB cartridge image, checked with ferry check and hfsutils; a failed format.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <sys/stat.h>

#include "ui/progress_bar_item.h"
#include "action_rig.h"
#include "volume/image_disk.h"

namespace ferry {
namespace {

using test::TempDir;
using test::shell_quote;

constexpr std::uint64_t kCartridge44Bytes = 86700ull * 512;

using test::ferry_binary;

class FormatDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
    dos_ = dir_.file("dos");
    ASSERT_EQ(mkdir(dos_.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }
  // Presses "format" with `body` answering the dialog; returns the dialog's result.
  int format(test::ActionRig& w, const std::function<void(FormatDialog&)>& body) {
    int result = -1;
    w.other = [&](QDialog& d) {
      if (auto* f = dynamic_cast<FormatDialog*>(&d)) {
        body(*f);
        result = f->result();
        return result;
      }
      return 0;
    };
    w.press(kIdFormat);
    return result;
  }

  TempDir dir_;
  std::string dos_;
};

TEST_F(FormatDialogTest, DisketteImageFormattedFromTheDialog) {
  const std::string image = dir_.file("floppy.img");
  std::string error;
  ASSERT_TRUE(test::make_hfs_image(image, 2880, "Old Name", &error)) << error;
  ASSERT_TRUE(test::run_hfs_on(image, "hmkdir Stuff").ok());
  test::ActionRig w(image, dos_);
  ASSERT_TRUE(w.started);
  ASSERT_TRUE(w.listed(kIdMacFiles, "stuff"));

  QImage bar;
  const int r = format(w, [&](FormatDialog& f) {
    EXPECT_EQ(f.windowTitle(), "Format Mac Diskette");
    EXPECT_EQ(f.item_text(kFormatDrive), "Current floppy diskette drive: A");
    EXPECT_EQ(f.item_text(kFormatLabel), "Old Name");
    EXPECT_EQ(f.item_text(kFormatStatus), "All data on MAC side will be destroyed!");
    EXPECT_EQ(f.question(), "Do you really want to proceed?");
    // A longer label is cut to 26 characters.
    f.findChild<QLineEdit*>("321")->setText("A Fresh Volume Of Thirty Chars");
    f.format();
    EXPECT_EQ(f.question(), "");
    EXPECT_EQ(f.item_text(kFormatPercent), "100%");
    EXPECT_EQ(f.item_text(kFormatStatus), "Updating Mac volume...");
    bar = f.findChild<ProgressBarItem*>("70")->image();
  });
  EXPECT_EQ(r, 1);
  // The bar is drawn in the format's magenta.
  const QPoint mid(bar.width() / 2, bar.height() / 2 - 2);
  EXPECT_EQ(QColor(bar.pixel(mid)), QColor(255, 0, 255));

  // The window shows the new, empty volume.
  EXPECT_FALSE(w.listed(kIdMacFiles, "stuff"));
  EXPECT_EQ(w.lines(kIdMacStatus).at(0), " A Fresh Volume Of Thirty C");
  auto check = test::run_command(shell_quote(ferry_binary()) + " " + shell_quote(image) + " check");
  EXPECT_TRUE(check.ok()) << check.output;
  auto vol = test::run_hfs_on(image, "hvol && hls -a1");
  ASSERT_TRUE(vol.ok()) << vol.output;
  EXPECT_NE(vol.output.find("Volume name is \"A Fresh Volume Of Thirty C\""), std::string::npos) << vol.output;
  EXPECT_EQ(vol.output.find("Stuff"), std::string::npos) << vol.output;
}

TEST_F(FormatDialogTest, CartridgeImageOf44MegabytesFormattedFromTheDialog) {
  const std::string image = dir_.file("cart.img");
  ASSERT_EQ(test::run_command("truncate -s " + std::to_string(kCartridge44Bytes) + " " + shell_quote(image)).status, 0);
  test::ActionRig w(image, dos_, {}, kItemCartridge);
  ASSERT_TRUE(w.started);
  const int r = format(w, [&](FormatDialog& f) {
    EXPECT_EQ(f.item_text(kFormatDrive), "Current cartridge drive: 0x80, 44 MB");
    EXPECT_EQ(f.windowTitle(), "Format Mac Cartridge");
    EXPECT_EQ(f.item_text(kFormatLabel), "");  // no volume there yet
    f.findChild<QLineEdit*>("321")->setText("Cartridge");
    f.format();
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(w.lines(kIdMacStatus).at(0), " Cartridge");
  auto check = test::run_command(shell_quote(ferry_binary()) + " " + shell_quote(image) + " check");
  EXPECT_TRUE(check.ok()) << check.output;
  auto vol = test::run_hfs_on(image, "hvol && hmkdir Inside && hls -1", 1);
  ASSERT_TRUE(vol.ok()) << vol.output;
  EXPECT_NE(vol.output.find("Volume name is \"Cartridge\""), std::string::npos) << vol.output;
}

// An image of another size in the cartridge drive is formatted at its own size, and the
// dialog calls a diskette image a diskette.
TEST_F(FormatDialogTest, ImagesOfOtherSizesAreFormattedAtTheirSize) {
  struct Case {
    const char* file;
    std::uint64_t bytes;
    const char* drive_text;
    const char* title;
  };
  for (const Case& c : {Case{"20m.img", 20ull << 20, "Current cartridge drive: 0x80, 20M", "Format Mac Cartridge"},
                        Case{"800k.img", 800ull << 10, "Current diskette drive: 0x80, 800K", "Format Mac Diskette"},
                        Case{"400k.img", 400ull << 10, "Current floppy diskette drive: A", "Format Mac Diskette"}}) {
    const std::string image = dir_.file(c.file);
    ASSERT_EQ(test::run_command("truncate -s " + std::to_string(c.bytes) + " " + shell_quote(image)).status, 0);
    // The 400K image goes into drive A:, where it is not formatted to 1.44 MB.
    const bool in_a = c.bytes == 400ull << 10;
    test::ActionRig w(image, dos_, {}, in_a ? kItemDriveA : kItemCartridge);
    ASSERT_TRUE(w.started);
    const int r = format(w, [&](FormatDialog& f) {
      EXPECT_EQ(f.item_text(kFormatDrive), c.drive_text);
      EXPECT_EQ(f.windowTitle(), c.title);
      f.findChild<QLineEdit*>("321")->setText("Sized");
      f.format();
    });
    EXPECT_EQ(r, 1) << c.file;
    EXPECT_EQ(w.lines(kIdMacStatus).at(0), " Sized");
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), c.bytes) << "never grown";
    auto check = test::run_command(shell_quote(ferry_binary()) + " " + shell_quote(image) + " check");
    EXPECT_TRUE(check.ok()) << check.output;
    if (in_a) continue;  // hfsutils mounts volumes from 800K only
    auto vol = test::run_hfs_on(image, "hvol && hmkdir Inside && hls -1");
    ASSERT_TRUE(vol.ok()) << vol.output;
    EXPECT_NE(vol.output.find("Volume name is \"Sized\""), std::string::npos) << vol.output;
  }
}

// A protected medium: a diskette image opened read-only, and a cartridge image without
// write permission bits (which root could write). The format says the drive's
// write-protect message alone, closes with 2 and leaves the volume and the Mac side.
TEST_F(FormatDialogTest, FormatOfAProtectedMediumSaysSoAndClosesWithTwo) {
  struct Case {
    std::uint32_t sectors;
    int start_button;
    const char* message;
  };
  for (const Case& c : {Case{2880, kItemDriveA, "The diskette in drive A: is write protected"},
                        Case{20000, kItemCartridge, "The cartridge in drive 0x80 is write protected"}}) {
    SCOPED_TRACE(c.message);
    const std::string image = dir_.file(c.sectors == 2880 ? "floppy.img" : "cart.img");
    std::string error;
    ASSERT_TRUE(test::make_hfs_image(image, c.sectors, "Kept", &error)) << error;
    if (c.start_button == kItemCartridge) {
      ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    }
    test::ActionRig w(image, dos_, {}, c.start_button);
    ASSERT_TRUE(w.started);
    if (c.start_button == kItemDriveA) w.session.drives.disk().map_drive(0, image, ImageAccess::read_only);
    const auto before = w.lines(kIdMacStatus);
    const auto bytes_before = test::read_file(image);
    const int r = format(w, [&](FormatDialog& f) { f.format(); });
    EXPECT_EQ(r, 2);
    EXPECT_EQ(w.messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(w.lines(kIdMacStatus), before);
    EXPECT_EQ(test::read_file(image), bytes_before);
    auto vol = test::run_hfs_on(image, "hvol");
    EXPECT_NE(vol.output.find("Volume name is \"Kept\""), std::string::npos) << vol.output;

    // Cancel closes with 2 and formats nothing.
    EXPECT_EQ(format(w, [&](FormatDialog& f) { f.reject(); }), 2);
  }
}

}  // namespace
}  // namespace ferry

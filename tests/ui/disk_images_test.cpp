// Disk images behind the Mac drive: a new blank diskette made by the program's own format
// reads back with hfsutils, another image put in swaps the Mac side, and an empty drive
// chosen at the start takes an image named in the file dialog.
#include <gtest/gtest.h>

#include <QFileDialog>

#include "ui/disk_images.h"
#include "ui_test_app.h"
#include "volume/diskcopy_image.h"
#include "volume/image_disk.h"

namespace ferry {
namespace {

// Puts disk images into the Mac drive by a direct call, through the menu or in the start dialogs,
// then checks the window's lists, the recorded messages or what hfsutils reads back. The helper
// here makes a 2880-sector image whose volume name and one root folder identify it, so a test can
// tell which image is showing. Most windows come from WindowRig, which starts with an image; a
// Session is built by hand where the drive must begin empty. Image files live in a TempDir
// declared before the session or window, so it is destroyed after them.
bool make_volume_with(const std::string& image, const std::string& name, const std::string& folder) {
  if (!test::make_hfs_image(image, 2880, name)) return false;
  return test::run_hfs_on(image, "hmkdir " + test::shell_quote(folder)).ok();
}

TEST(DiskImages, BlankDisketteIsAnUntitledVolumeForHfsutils) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
  test::ui_app();
  test::TempDir dir;
  Session s(DriveImages{}, {{'C', dir.path()}});
  test::MessageScript script;
  script.attach(s.sink);
  const std::string path = dir.file("new.img");
  ASSERT_TRUE(create_blank_diskette(s.drives, 0, path));
  // messages[0] is evaluated only when the expectation fails, that is when there is at least one
  // message, so an empty list is not indexed.
  EXPECT_TRUE(script.sink.messages.empty()) << script.sink.messages[0].text;
  // 2880 sectors of 512 bytes are 1,474,560 bytes, a 1.44 MB diskette; the exact match also rules
  // out an added header.
  EXPECT_EQ(test::read_file(path).size(), 2880u * 512);
  auto r = test::run_hfs("hmount " + test::shell_quote(path) + " && hvol");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("Untitled"), std::string::npos) << r.output;

  // An existing file is never overwritten.
  EXPECT_FALSE(create_blank_diskette(s.drives, 0, path));
  EXPECT_TRUE(script.has("Cannot create the disk image " + path + "."));
}

TEST(DiskImages, InsertingAnotherImageShowsItsVolumeAtTheRoot) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
  test::TempDir dir;
  const std::string first = dir.file("first.img"), second = dir.file("second.img");
  ASSERT_TRUE(make_volume_with(first, "First", "Alpha"));
  ASSERT_TRUE(make_volume_with(second, "Second", "Beta"));
  test::WindowRig w(first, dir.path());
  ASSERT_TRUE(w.started);
  // Leaves the root first; otherwise the later check that the path is back at the root would pass
  // without the swap resetting anything.
  w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, "alpha"));
  ASSERT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Alpha"});

  ASSERT_TRUE(insert_image(w.ui(), second));
  EXPECT_EQ(w.lines(kIdMacStatus).at(0), " Second");
  EXPECT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\"});
  EXPECT_GE(w.row_named(kIdMacFiles, "beta"), 0);

  // Through the menu with the file dialog answered: a new name makes a blank diskette.
  const std::string fresh = dir.file("fresh.img");
  // Answers the dialogs the dispatch opens: a file dialog gets the name, any other returns 0,
  // which is QDialog::Rejected. fresh is captured by reference and must outlive the dispatch.
  w.dialog_answer = [&](QDialog& d) {
    auto* f = dynamic_cast<QFileDialog*>(&d);
    if (!f) return 0;
    f->selectFile(QString::fromStdString(fresh));
    return static_cast<int>(QDialog::Accepted);
  };
  w.window->dispatch(kMenuInsertImage, 0);
  EXPECT_EQ(w.lines(kIdMacStatus).at(0), " Untitled");
  EXPECT_TRUE(w.lines(kIdMacFiles).empty());
}

TEST(DiskImages, ADiskCopyImageWithAWrongChecksumIsInsertedWithAWarning) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
  test::TempDir dir;
  const std::string first = dir.file("first.img"), image = dir.file("damaged.dc42");
  ASSERT_TRUE(make_volume_with(first, "First", "Alpha"));
  ASSERT_EQ(diskcopy_create(image, "Damaged", 2880), 0);
  std::vector<std::uint8_t> bytes = test::read_file(image);
  // XOR with a nonzero value changes the byte whatever it held, so the stored checksum no longer
  // fits the untouched data.
  bytes.at(0x48) ^= 0x5A;  // the stored data checksum
  ASSERT_TRUE(test::write_file(image, bytes));
  test::WindowRig w(first, dir.path());
  ASSERT_TRUE(w.started);

  ASSERT_TRUE(insert_image(w.ui(), image));
  bool warned = false;
  for (const auto& m : w.script.sink.messages)
    warned = warned || m.text.find("wrong data checksum") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST(DiskImages, EmptyDriveChosenAtTheStartTakesTheImageNamed) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
  test::TempDir dir;
  const std::string image = dir.file("chosen.img");
  ASSERT_TRUE(make_volume_with(image, "Chosen", "Gamma"));
  test::ui_app();
  Session s(DriveImages{}, {{'C', dir.path()}});
  s.ui.options_path.clear();
  FrameWindow w(s.ui);
  // Set before create(), which runs the start dialogs. Floppy 1 is chosen rather than 0, so a
  // drive number left at zero would fail the check below.
  s.ui.run_dialog = [&](QDialog& d) {
    if (auto* first = dynamic_cast<FirstScreen*>(&d)) {
      first->choose_floppy(1);
      return first->result();
    }
    if (auto* f = dynamic_cast<QFileDialog*>(&d)) {
      f->selectFile(QString::fromStdString(image));
      return static_cast<int>(QDialog::Accepted);
    }
    return 0;
  };
  ASSERT_TRUE(w.create());
  EXPECT_EQ(s.drives.drive(), 1);
  EXPECT_EQ(w.list(kIdMacStatus)->text(0), " Chosen");
  EXPECT_EQ(w.list(kIdMacFiles)->count(), 1);
}

TEST(DiskImages, DefaultImageLivesInTheDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old only tells
  // whether the variable was set, since unset and empty are restored differently.
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", "/data/u", 1);
  EXPECT_EQ(default_image_path(), "/data/u/ferrydisk/default.img");
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

// An image that holds no HFS volume says in the window what it holds instead.
TEST(DiskImages, AnMfsImageInsertedSaysItIsMfs) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
  const std::string fixture = test::fixture_path("cp2-MCUS-mfs-dc42.img.bin");
  if (fixture.empty()) GTEST_SKIP() << "fixture not found";
  test::TempDir dir;
  const std::string first = dir.file("first.img"), image = dir.file("mfs.img.bin");
  ASSERT_TRUE(make_volume_with(first, "First", "Alpha"));
  // The window works on a copy, so nothing it does can alter the shared fixture.
  ASSERT_TRUE(test::write_file(image, test::read_file(fixture)));
  test::WindowRig w(first, dir.path());
  ASSERT_TRUE(w.started);
  // The result is ignored on purpose: only the message naming the volume's kind is under test.
  insert_image(w.ui(), image);
  bool named = false;
  for (const auto& m : w.script.sink.messages) named = named || m.text.find("an MFS volume") != std::string::npos;
  EXPECT_TRUE(named) << testing::PrintToString(w.script.sink.texts());
}

}  // namespace
}  // namespace ferry

// "delete", "Remove &directory" and "&Make directory" on both sides of the window, on a
// diskette image made by hfsutils (read back with hls) and a host folder: confirmations
// answered both ways, directories among the files, the refusals and their messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "action_rig.h"
#include "volume/image_disk.h"

namespace ferry {
namespace {

using test::TempDir;
using test::shell_quote;

// Runs deletion and the making and removing of directories through a real window, then compares
// the recorded messages, the lists on screen and the disks themselves. SetUp fills both sides
// before a window opens, each with loose files, an empty directory and a full one. A test then
// opens a rig, focuses the list of the side to act on, selects lines and presses the button.
// Answers and typed names must be queued before the press, because the dialogs are answered while
// it runs. Clearing the sink between two steps keeps the messages of the first out of the second
// comparison.
class FileActionsTest : public test::TwoSidesTest {
 protected:
  FileActionsTest() : TwoSidesTest("Actions") {}
  void SetUp() override {
    TwoSidesTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so ready() is
    // asked before anything is built on the image.
    if (!ready()) return;
    ASSERT_TRUE(test::write_file(dir_.file("f"), std::string(3000, 'f')));
    const std::string f = shell_quote(dir_.file("f"));
    // The commands are joined with &&, so the single r.ok() below covers them all. The leading
    // colon makes an HFS path relative: Full:Inner without it would name a volume called Full.
    auto r = test::run_hfs_on(image_, "hmkdir Empty && hmkdir Full && hcopy -r " + f + " :Full:Inner && hcopy -r " +
                                          f + " ':File One' && hcopy -r " + f + " ':File Two' && hcopy -r " + f +
                                          " :Keep");
    ASSERT_TRUE(r.ok()) << r.output;
    for (const char* d : {"/EMPTY", "/FULL"}) ASSERT_EQ(mkdir((dos_ + d).c_str(), 0755), 0);
    for (const char* f2 : {"/FULL/INNER.TXT", "/ONE.TXT", "/TWO.TXT", "/KEEP.TXT"})
      ASSERT_TRUE(test::write_file(dos_ + f2, std::string("x")));
  }

  std::unique_ptr<test::ActionRig> rig(std::map<char, std::string> extra = {}, int start = kItemDriveA) {
    auto r = std::make_unique<test::ActionRig>(image_, dos_, std::move(extra), start);
    // EXPECT and not ASSERT, because the ASSERT macros need a function returning void. A rig that
    // did not start is therefore still returned, with the failure recorded.
    EXPECT_TRUE(r->started);
    return r;
  }
  // The names hls lists in a Mac directory.
  std::string hls(const std::string& dir = ":") {
    auto r = test::run_hfs_on(image_, "hls -1 " + shell_quote(dir));
    return r.ok() ? r.output : "hls failed: " + r.output;
  }
  bool dos_exists(const std::string& rel) { return test::file_exists(dos_ + "/" + rel); }
  void dos_actions_without_the_mac_drive(int start);

};

TEST_F(FileActionsTest, MacDeleteAsksAndACancelDeletesNothing) {
  auto w = rig();
  w->focus(kIdMacFiles);
  // The directory among the files makes the second press below both delete and refuse in one run.
  // Names are given in lower case, as the list shows them; hls gives them in their Mac spelling.
  w->select(kIdMacFiles, {"file one", "empty", "file two"});
  w->script.sink.answer(MsgAnswer::cancel);
  w->press(kIdDelete);
  // Comparing the whole list also shows that the message about the directory is absent, so the
  // cancel ended the action before that line was handled.
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Remove selected files from the Mac diskette?"});
  EXPECT_EQ(w->script.sink.messages[0].buttons, MsgButtons::ok_cancel);
  EXPECT_EQ(w->script.sink.messages[0].icon, MsgIcon::stop);
  EXPECT_NE(hls().find("File One"), std::string::npos);

  // OK: the files go, the directory gets its message and stays.
  w->script.sink.clear();
  // No answer is queued, so the question counts as answered with OK. Nothing is selected again
  // either: the cancelled run left the selection in place.
  w->press(kIdDelete);
  EXPECT_EQ(w->messages(),
            (std::vector<std::string>{"Remove selected files from the Mac diskette?",
                                      " \"Empty\" is a directory, please use \"Remove directory\" in "
                                      "Directory menu to remove it."}));
  const std::string names = hls();
  EXPECT_EQ(names.find("File One"), std::string::npos) << names;
  EXPECT_EQ(names.find("File Two"), std::string::npos) << names;
  EXPECT_NE(names.find("Empty"), std::string::npos) << names;
  EXPECT_NE(names.find("Keep"), std::string::npos) << names;
  EXPECT_FALSE(w->listed(kIdMacFiles, "file one"));  // refreshed
  EXPECT_TRUE(w->listed(kIdMacFiles, "keep"));
}

TEST_F(FileActionsTest, DosDeleteWithoutConfirmation) {
  auto w = rig();
  w->ui().settings.ConfirmDelete = 0;
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"one.txt", "two.txt"});
  w->press(kIdDelete);
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
  EXPECT_FALSE(dos_exists("ONE.TXT"));
  EXPECT_FALSE(dos_exists("TWO.TXT"));
  EXPECT_TRUE(dos_exists("KEEP.TXT"));
  EXPECT_FALSE(w->listed(kIdDosFiles, "one.txt"));

  // Nothing selected.
  w->press(kIdDelete);
  // The deleted lines were the whole selection and the refreshed list has none, so the same button
  // now finds nothing to do. It says so even with confirmations turned off.
  EXPECT_EQ(w->messages(), std::vector<std::string>{"No selected files are found."});
}

TEST_F(FileActionsTest, DosDeleteAsksAboutTheDosDisk) {
  auto w = rig();
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"one.txt"});
  w->script.sink.answer(MsgAnswer::cancel);
  w->press(kIdDelete);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Remove selected files from the DOS disk?"});
  EXPECT_TRUE(dos_exists("ONE.TXT"));
}

// The DOS side's actions never depend on the Mac drive: a write-protected diskette, or
// no image at all in the drive, holds back neither a deletion nor a directory change.
TEST_F(FileActionsTest, DosActionsDoNotDependOnTheDiskette) { dos_actions_without_the_mac_drive(kItemDriveA); }
TEST_F(FileActionsTest, DosActionsDoNotDependOnTheCartridge) { dos_actions_without_the_mac_drive(kItemCartridge); }

// Shared body of the two tests above, which differ only in the item chosen at the start. It works
// in two stages, first with the Mac side marked write-protected, then with its image file gone,
// and expects the DOS actions to succeed without a message in both.
void FileActionsTest::dos_actions_without_the_mac_drive(int start) {
  auto w = rig({}, start);
  w->ui().settings.ConfirmDelete = 0;
  w->focus(kIdDosFiles);
  w->ui().vs->marks.write_protect = true;
  w->select(kIdDosFiles, {"one.txt"});
  w->press(kIdDelete);
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
  EXPECT_FALSE(dos_exists("ONE.TXT"));

  // The image goes away: the drive has no medium now.
  ASSERT_EQ(std::remove(image_.c_str()), 0);
  // The mark is cleared so that a refusal in this stage could come only from the lost image, not
  // from the protection of the first stage.
  w->ui().vs->marks.write_protect = false;
  w->select(kIdDosFiles, {"two.txt"});
  w->press(kIdDelete);
  w->names = {std::string("NEWDIR")};
  w->window->dispatch(kMenuMakeDir, 0);
  w->select(kIdDosFiles, {"empty"});
  w->window->dispatch(kMenuRemoveDir, 0);
  // One check covers the deletion, the new directory and the removal, since messages pile up until
  // the sink is cleared.
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
  EXPECT_FALSE(dos_exists("TWO.TXT"));
  EXPECT_TRUE(dos_exists("NEWDIR"));
  EXPECT_FALSE(dos_exists("EMPTY"));
}

TEST_F(FileActionsTest, MacDeleteOnAReadOnlyImageIsRefusedBeforeAnything) {
  auto w = rig();
  // Maps the drive again onto the same image while the window is open. The window started with a
  // writable image, so the protection has to be noticed at the press.
  w->session.drives.disk().map_drive(0, image_, ImageAccess::read_only);
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"file one"});
  w->press(kIdDelete);
  // Confirmations are on here, yet the refusal is the only message: the protection is tested
  // before the question is asked.
  EXPECT_EQ(w->messages(), std::vector<std::string>{"The diskette in drive A: is write protected"});
  EXPECT_EQ(w->script.sink.messages[0].icon, MsgIcon::stop);
  EXPECT_NE(hls().find("File One"), std::string::npos);
}

// On a cartridge the questions name the cartridge and its drive; a cartridge image
// without write permission bits is write-protected (root could write it) and says so.
TEST_F(FileActionsTest, OnACartridgeTheQuestionsAndRefusalsNameTheCartridge) {
  const std::string cart = dir_.file("cart.img");
  std::string error;
  ASSERT_TRUE(test::make_hfs_image(cart, 20000, "Cart", &error)) << error;
  ASSERT_TRUE(test::run_hfs_on(cart, "hmkdir Empty && hcopy -r " + shell_quote(dir_.file("f")) + " ':File One'").ok());
  {
    // The inner scope destroys this window before the permission bits change, so the second rig
    // opens the image without write permission from its start.
    test::ActionRig w(cart, dos_, {}, kItemCartridge);
    ASSERT_TRUE(w.started);
    w.focus(kIdMacFiles);
    w.select(kIdMacFiles, {"file one"});
    w.script.sink.answer(MsgAnswer::cancel);
    w.press(kIdDelete);
    w.select(kIdMacFiles, {"empty"});
    w.window->dispatch(kMenuRemoveDir, 0);
    EXPECT_EQ(w.messages(), (std::vector<std::string>{"Remove selected files from the Mac cartridge 0x80?",
                                                      "Remove selected directories from the Mac cartridge 0x80?"}));
  }
  ASSERT_EQ(::chmod(cart.c_str(), 0444), 0);
  // Read only now, because the first window was free to change the image. Comparing every byte
  // afterwards shows that neither the start nor the two refusals wrote anything.
  const auto before = test::read_file(cart);
  test::ActionRig w(cart, dos_, {}, kItemCartridge);
  ASSERT_TRUE(w.started);
  w.focus(kIdMacFiles);
  w.select(kIdMacFiles, {"file one"});
  w.press(kIdDelete);
  w.window->dispatch(kMenuMakeDir, 0);
  EXPECT_EQ(w.messages(), (std::vector<std::string>{"The cartridge in drive 0x80 is write protected",
                                                    "The cartridge in drive 0x80 is write protected"}));
  EXPECT_EQ(test::read_file(cart), before);
}

TEST_F(FileActionsTest, MacRemoveDirectoryGoesOnPastTheOnesItCannotRemove) {
  auto w = rig();
  w->ui().settings.ConfirmDelete = 0;
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"full", "keep", "empty"});
  w->press(kMenuRemoveDir);
  // Full is refused for its contents, and Keep is a file, so no directory of that name is found.
  // Empty is still removed, which shows that neither failure ends the run.
  EXPECT_EQ(w->messages(), (std::vector<std::string>{"Can not delete non-empty directory.",
                                                     "Can not find the directory named Keep"}));
  const std::string names = hls();
  EXPECT_EQ(names.find("Empty"), std::string::npos) << names;
  EXPECT_NE(names.find("Full"), std::string::npos) << names;
  EXPECT_FALSE(w->listed(kIdMacFiles, "empty"));

  // Below the root: ".." selected with a directory is passed over silently.
  w->script.sink.clear();
  // The directory is made by hfsutils while the window is open. Entering Full afterwards reads its
  // contents, so the new line appears without a separate refresh.
  auto r = test::run_hfs_on(image_, "hmkdir :Full:Sub");
  ASSERT_TRUE(r.ok()) << r.output;
  w->focus(kIdMacFiles);
  w->double_click(kIdMacFiles, w->row_named(kIdMacFiles, "full"));
  w->select(kIdMacFiles, {"..", "sub"});
  w->press(kMenuRemoveDir);
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
  EXPECT_EQ(hls(":Full").find("Sub"), std::string::npos);
}

TEST_F(FileActionsTest, DosRemoveDirectoryWithConfirmation) {
  auto w = rig();
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"empty", "full"});
  w->press(kMenuRemoveDir);  // answered OK
  EXPECT_EQ(w->messages(), (std::vector<std::string>{"Remove selected directories from the DOS hard disk?",
                                                     "Can not remove a non-empty directory."}));
  EXPECT_FALSE(dos_exists("EMPTY"));
  EXPECT_TRUE(dos_exists("FULL/INNER.TXT"));

  w->script.sink.clear();
  w->list(kIdDosFiles)->clearSelection();
  w->press(kMenuRemoveDir);
  // The question comes before the selection is looked at, so both messages appear although nothing
  // is selected.
  EXPECT_EQ(w->messages(), (std::vector<std::string>{"Remove selected directories from the DOS hard disk?",
                                                     "No selected directories found."}));
}

TEST_F(FileActionsTest, MakeDirectoryThatExistsAsksAgain) {
  auto w = rig();
  w->focus(kIdMacFiles);
  // An existing directory (in another case): its message, Retry, then a file's name
  // (asked again without a message), then a new name.
  w->script.sink.answer(MsgAnswer::retry);
  // One queued Retry is enough for three names, because only the first of them brings up a
  // message.
  w->names = {std::string("EMPTY"), std::string("keep"), std::string("New Folder")};
  w->press(kMenuMakeDir);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Directory EMPTY already exist."});
  EXPECT_EQ(w->script.sink.messages[0].buttons, MsgButtons::retry_cancel);
  EXPECT_EQ(w->prompts.size(), 3u);
  EXPECT_EQ(w->prompts[0], "Please enter the directory name:");
  EXPECT_NE(hls().find("New Folder"), std::string::npos);
  EXPECT_TRUE(w->listed(kIdMacFiles, "new folder"));

  // Cancel in the message stops.
  w->script.sink.clear();
  w->script.sink.answer(MsgAnswer::cancel);
  w->names = {std::string("full")};
  w->press(kMenuMakeDir);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Directory full already exist."});
  EXPECT_TRUE(w->names.empty());

  // A name that only occurs inside another entry's name is made.
  w->names = {std::string("Full Two")};
  w->press(kMenuMakeDir);
  EXPECT_NE(hls().find("Full Two"), std::string::npos);
}

// A typed name longer than a Mac name is refused, not cut: Retry asks again, Cancel stops,
// and nothing is made from it. 31 characters fit.
TEST_F(FileActionsTest, MakeDirectoryRefusesANameLongerThanAMacName) {
  auto w = rig();
  w->focus(kIdMacFiles);
  const std::string fits(31, 'f');
  w->script.sink.answer(MsgAnswer::retry);
  // The first name has 32 characters. Cut to 31 it would equal the second, so the listed directory
  // alone proves nothing; the message and the count of two prompts tell a refusal from a cut.
  w->names = {fits + "x", fits};
  w->press(kMenuMakeDir);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"The name " + fits +
                                                    "x is longer than the 31 characters of a Mac name."});
  EXPECT_EQ(w->prompts.size(), 2u);
  EXPECT_TRUE(w->listed(kIdMacFiles, fits));

  w->script.sink.clear();
  w->script.sink.answer(MsgAnswer::cancel);
  // The whole listing is kept, so a directory made under any shortened form of the long name would
  // show as a difference.
  const std::string before = hls();
  w->names = {std::string(40, 'g')};
  w->press(kMenuMakeDir);
  EXPECT_EQ(w->messages().size(), 1u);
  EXPECT_EQ(hls(), before);
}

TEST_F(FileActionsTest, MakeDosDirectoryRelativeAndFromTheRoot) {
  auto w = rig();
  w->focus(kIdDosFiles);
  // Entering FULL separates the two kinds of name: NEWDIR is relative and lands in FULL, while
  // \TOP starts with a backslash and lands at the root of the drive, which is the DOS folder.
  w->double_click(kIdDosFiles, w->row_named(kIdDosFiles, "full"));
  w->names = {std::string("NEWDIR")};
  w->press(kMenuMakeDir);
  EXPECT_TRUE(dos_exists("FULL/NEWDIR"));
  EXPECT_TRUE(w->listed(kIdDosFiles, "newdir"));
  w->names = {std::string("\\TOP")};
  w->press(kMenuMakeDir);
  EXPECT_TRUE(dos_exists("TOP"));

  // One that exists: the message, Cancel.
  w->script.sink.answer(MsgAnswer::cancel);
  // Lower case matches the NEWDIR made above, so the comparison ignores case. It also shows that
  // making \TOP left the current directory at FULL.
  w->names = {std::string("newdir")};
  w->press(kMenuMakeDir);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Directory newdir already exist."});
}

TEST_F(FileActionsTest, MakeMacDirectoryOnAFullVolumeSaysSo) {
  // Fill the diskette to its last two blocks.
  auto vol = test::run_hfs("hmount " + shell_quote(image_));
  const std::size_t at = vol.output.find("Volume has ");
  ASSERT_NE(at, std::string::npos) << vol.output;
  // The text searched for is 11 characters long, so at + 11 is the first digit, and stoul stops at
  // the first character that is no digit: "Volume has 5120 bytes free" gives 5120. The file below
  // would then take 4096 bytes and leave 1024.
  const std::size_t free_bytes = std::stoul(vol.output.substr(at + 11));
  ASSERT_TRUE(test::write_file(dir_.file("big"), std::string(free_bytes - 1024, 'b')));
  auto r = test::run_hfs_on(image_, "hcopy -r " + shell_quote(dir_.file("big")) + " :Big");
  ASSERT_TRUE(r.ok()) << r.output;
  // The window opens only after the volume has been filled, so it starts from the free space that
  // is really left.
  auto w = rig();
  w->focus(kIdMacFiles);
  w->names = {std::string("Another")};
  w->press(kMenuMakeDir);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Directory creation error."});
  // The failed attempt must leave no entry behind, so the disk is read back as well as the
  // message.
  EXPECT_EQ(hls().find("Another"), std::string::npos);
}

}  // namespace
}  // namespace ferry

// The copy button on real images: Mac files to the host as plain and as full Mac copies,
// side files back to the Mac (read back with hcopy -m), the order of the Finder side file
// against the default-Finder step, the naming questions and a cancel in the middle, the
// checks before the copy dialog, the space estimate, and the dialog's items.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "files/finder_defaults.h"
#include "support/macbinary.h"
#include "support/test_volume.h"
#include "action_rig.h"
#include "volume/image_disk.h"

namespace ferry {
namespace {

using test::TempDir;
using test::shell_quote;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class CopyActionTest : public test::TwoSidesTest {
 protected:
  CopyActionTest() : TwoSidesTest("Copy Disk") {}
  void SetUp() override {
    TwoSidesTest::SetUp();
    if (!ready()) return;
    report_ = {"Report Draft", "WDBN", "MSWD", test::pattern_bytes(20000, 1), test::pattern_bytes(3000, 2)};
    picture_ = {"Picture One", "PNTG", "MPNT", test::pattern_bytes(9000, 3), test::pattern_bytes(500, 4)};
    notes_ = {"notes.txt", "TEXT", "ttxt", bytes("one\rtwo\r"), {}};
    ASSERT_NO_FATAL_FAILURE(put_mac_files("hmkdir Folder", {&report_, &picture_, &notes_}));
  }

  std::unique_ptr<test::ActionRig> rig() {
    auto r = std::make_unique<test::ActionRig>(image_, dos_);
    EXPECT_TRUE(r->started);
    return r;
  }
  std::vector<std::uint8_t> dos_file(const std::string& name) { return test::read_file(dos_ + "/" + name); }

  test::MacFile report_, picture_, notes_;
};

TEST_F(CopyActionTest, PlainCopyOfMacFilesGivesEightThreeNamesWithTheDataForks) {
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"report draft", "notes.txt"});
  w->press(kIdCopy);

  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  EXPECT_EQ(dos_file("reportdr.aft"), report_.data);
  EXPECT_EQ(dos_file("notes.txt"), notes_.data);
  EXPECT_FALSE(test::file_exists(dos_ + "/reportdr.aft.m~r"));
  // The dialog's counts: two files, both forks and 16 bytes each.
  EXPECT_EQ(w->copy_items[0], "2");
  EXPECT_EQ(w->copy_items[1], QString("Total %1 Bytes will be copied").arg(20000 + 3000 + 16 + 8 + 16));
  EXPECT_EQ(w->copy_items[3], "2");
  EXPECT_EQ(w->copy_items[4], "100%");
  // The destination is refreshed; the selection stays (AutoReset is off).
  EXPECT_TRUE(w->listed(kIdDosFiles, "reportdr.aft"));
  EXPECT_EQ(w->list(kIdMacFiles)->selected_count(), 2);
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
}

TEST_F(CopyActionTest, TheDialogCopiesByItselfOnceShown) {
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->other = nullptr;
  w->dialog_answer = [](QDialog& d) {
    // Run modally as the window does; should the copy never start, give up after a while.
    QTimer::singleShot(10000, &d, [&d] { d.done(3); });
    return d.exec();
  };
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"report draft"});
  w->press(kIdCopy);
  EXPECT_EQ(dos_file("reportdr.aft"), report_.data);
  EXPECT_TRUE(w->listed(kIdDosFiles, "reportdr.aft"));
}

TEST_F(CopyActionTest, TextModeConvertsLineEndsOfTheDataFork) {
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->window->radio(kIdText)->click();
  EXPECT_EQ(w->ui().transfer, TransferMode::text);
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"notes.txt"});
  w->press(kIdCopy);
  EXPECT_EQ(dos_file("notes.txt"), bytes("one\r\ntwo\r\n\x1a"));  // with its end-of-file mark
}

// Text to the Mac in the window: a Unix text file keeps its lines (each LF a CR), a DOS
// one loses its end-of-file mark.
TEST_F(CopyActionTest, TextModeToTheMacMakesEachLineEndOneCr) {
  ASSERT_TRUE(test::write_file(dos_ + "/unix.txt", std::string("one\ntwo\n")));
  ASSERT_TRUE(test::write_file(dos_ + "/dos.txt", std::string("one\r\ntwo\r\n\x1a")));
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->window->radio(kIdText)->click();
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"unix.txt", "dos.txt"});
  w->press(kIdCopy);
  auto unix_text = mac_file("unix.txt");
  ASSERT_TRUE(unix_text);
  EXPECT_EQ(unix_text->data, bytes("one\rtwo\r"));
  auto dos_text = mac_file("dos.txt");
  ASSERT_TRUE(dos_text);
  EXPECT_EQ(dos_text->data, bytes("one\rtwo\r"));
}

// A Mac name the volume cannot hold whole is refused with a message and its file left
// out, whether it is the host file's name or a name typed for it; 31 characters fit.
TEST_F(CopyActionTest, ToTheMacANameLongerThanAMacNameIsRefused) {
  const std::string fits(31, 'f');
  const std::string longer(35, 'l');
  ASSERT_TRUE(test::write_file(dos_ + "/" + fits, std::string("fits")));
  ASSERT_TRUE(test::write_file(dos_ + "/" + longer, std::string("long")));
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {fits, longer});
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"The name " + longer +
                                                    " is longer than the 31 characters of a Mac name."});
  auto copied = mac_file(fits);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->data, bytes("fits"));
  EXPECT_FALSE(w->listed(kIdMacFiles, std::string(31, 'l')));

  // Typed when AutoNaming is off.
  w->script.sink.clear();
  w->ui().settings.AutoNaming = 0;
  w->names = {std::string(32, 't')};
  w->list(kIdDosFiles)->clearSelection();
  w->select(kIdDosFiles, {fits});
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"The name " + std::string(32, 't') +
                                                    " is longer than the 31 characters of a Mac name."});
  EXPECT_FALSE(w->listed(kIdMacFiles, std::string(31, 't')));
}

TEST_F(CopyActionTest, FullMacCopyWritesThreeSideFilesPerMacFile) {
  auto w = rig();
  w->ui().settings.AutoReset = 1;
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"report draft", "picture one"});
  w->press(kIdCopy);

  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  EXPECT_EQ(dos_file("repodraf.m~"), report_.data);
  EXPECT_EQ(dos_file("repodraf.m~r"), report_.resource);
  EXPECT_EQ(dos_file("repodraf.m~f"), bytes("WDBNMSWD"));
  EXPECT_EQ(dos_file("picturon.m~"), picture_.data);
  EXPECT_EQ(dos_file("picturon.m~r"), picture_.resource);
  EXPECT_EQ(dos_file("picturon.m~f"), bytes("PNTGMPNT"));
  EXPECT_TRUE(w->listed(kIdDosFiles, "picturon.m~f"));
  EXPECT_EQ(w->list(kIdMacFiles)->selected_count(), 0);  // AutoReset
}

TEST_F(CopyActionTest, SideFilesGoBackWholeWithTheFinderFileAfterTheDefaultFinderStep) {
  // A full Mac copy lying on the host, and a plain host file.
  const auto data = test::pattern_bytes(12000, 7), resource = test::pattern_bytes(2500, 8);
  ASSERT_TRUE(test::write_file(dos_ + "/repodraf.m~", data));
  ASSERT_TRUE(test::write_file(dos_ + "/repodraf.m~r", resource));
  ASSERT_TRUE(test::write_file(dos_ + "/repodraf.m~f", std::string("WDBNMSWD")));
  ASSERT_TRUE(test::write_file(dos_ + "/plain.txt", std::string("plain\r\n")));
  auto w = rig();
  // A default Finder from the finder array: Photoshop documents.
  w->ui().settings.CopyFinder = kFinderModeArray;
  finder_array_choose(w->ui().settings, w->ui().finder, 23);
  ASSERT_EQ(w->ui().finder.type, "8BIM");

  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"repodraf.m~", "repodraf.m~f", "repodraf.m~r", "plain.txt"});
  w->press(kIdCopy);
  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  EXPECT_EQ(w->copy_items[2], "Updating Mac volume...");
  EXPECT_TRUE(w->listed(kIdMacFiles, "repodraf"));

  auto back = mac_file("repodraf");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, data);
  EXPECT_EQ(back->resource, resource);
  EXPECT_EQ(back->type, "WDBN");  // the side file's, not the default Finder's
  EXPECT_EQ(back->creator, "MSWD");
  auto plain = mac_file("plain.txt");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data, bytes("plain\r\n"));
  EXPECT_EQ(plain->type, "8BIM");
  EXPECT_EQ(plain->creator, "8BIM");
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
}

// Two Mac files whose names differ only after a dot travel back as two files, each with
// its own forks and its own type and creator.
TEST_F(CopyActionTest, SideFilesWithDotsInTheirStemGoBackToTheirOwnFiles) {
  const test::MacFile cdv{"Hard.CDV", "CDEV", "HPrs", test::pattern_bytes(3000, 1), test::pattern_bytes(700, 2)};
  const test::MacFile fxt{"Hard.FXT", "FXTn", "HPrs", test::pattern_bytes(5000, 3), test::pattern_bytes(900, 4)};
  std::vector<std::string> selected;
  for (const test::MacFile* f : {&cdv, &fxt}) {
    ASSERT_TRUE(test::write_file(dos_ + "/" + f->name + ".m~", f->data));
    ASSERT_TRUE(test::write_file(dos_ + "/" + f->name + ".m~r", f->resource));
    ASSERT_TRUE(test::write_file(dos_ + "/" + f->name + ".m~f", f->type + f->creator));
  }
  auto w = rig();
  for (const std::string& name : w->names_in(kIdDosFiles))
    if (name.find(".m~") != std::string::npos) selected.push_back(name);
  ASSERT_EQ(selected.size(), 6u) << ::testing::PrintToString(w->names_in(kIdDosFiles));
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, selected);
  w->press(kIdCopy);
  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
  for (const test::MacFile* f : {&cdv, &fxt}) {
    auto back = mac_file(f->name);
    ASSERT_TRUE(back) << f->name;
    EXPECT_EQ(back->data, f->data) << f->name;
    EXPECT_EQ(back->resource, f->resource) << f->name;
    EXPECT_EQ(back->type + back->creator, f->type + f->creator) << f->name;
  }
  EXPECT_FALSE(mac_file("Hard"));
}

TEST_F(CopyActionTest, DefaultFinderFromAFinderFile) {
  ASSERT_TRUE(test::write_file(dos_ + "/finder.m~f", std::string("TEXTttxt")));
  ASSERT_TRUE(test::write_file(dos_ + "/a.txt", std::string("a")));
  ASSERT_TRUE(test::write_file(dos_ + "/b.txt", std::string("b")));
  auto w = rig();
  w->ui().settings.CopyFinder = kFinderModeFile;
  w->ui().settings.DefaultFinder = "C:\\finder.m~f";
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"a.txt"});
  w->press(kIdCopy);
  auto a = mac_file("a.txt");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type + a->creator, "TEXTttxt");

  // A finder file that has gone: its message, and the copy goes on.
  ::unlink((dos_ + "/finder.m~f").c_str());
  w->select(kIdDosFiles, {"b.txt"});
  w->press(kIdCopy);
  EXPECT_TRUE(w->script.has("Can't copy default finder file: C:\\finder.m~f."));
  auto b = mac_file("b.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->data, bytes("b"));
}

TEST_F(CopyActionTest, CancelInTheNamingOfTheThirdFileKeepsTheFirstTwo) {
  auto w = rig();
  w->ui().settings.AutoNaming = 0;
  w->ui().settings.AutoReset = 1;
  w->names = {std::string("first"), std::string("second"), std::nullopt};
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"notes.txt", "picture one", "report draft"});
  w->press(kIdCopy);

  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  ASSERT_EQ(w->prompts.size(), 3u);
  EXPECT_EQ(w->prompts[0], "Enter destination filename for notestxt: (without extention)");
  EXPECT_EQ(w->copy_items[3], "3");
  EXPECT_EQ(dos_file("first.m~"), notes_.data);
  EXPECT_EQ(dos_file("second.m~r"), picture_.resource);
  EXPECT_FALSE(test::file_exists(dos_ + "/repodraf.m~"));
  EXPECT_TRUE(w->listed(kIdDosFiles, "second.m~f"));      // the destination refreshed
  EXPECT_EQ(w->list(kIdMacFiles)->selected_count(), 0);    // and the selection reset

  // A cancel at the first file closes with 2: nothing is refreshed or reset.
  w->names = {std::nullopt};
  w->select(kIdMacFiles, {"report draft"});
  w->press(kIdCopy);
  EXPECT_EQ(w->copy_results.back(), 2);
  EXPECT_EQ(w->list(kIdMacFiles)->selected_count(), 1);
}

TEST_F(CopyActionTest, ExistingHostFileIsAskedAboutAndANoGivesAnotherName) {
  ASSERT_TRUE(test::write_file(dos_ + "/notes.txt", std::string("old")));
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"notes.txt"});
  w->script.sink.answer(MsgAnswer::no);
  w->names = {std::string("renamed.txt")};
  w->press(kIdCopy);
  EXPECT_TRUE(w->script.has("Overwrite existing DOS file notes.txt ?"));
  EXPECT_EQ(dos_file("notes.txt"), bytes("old"));
  EXPECT_EQ(dos_file("renamed.txt"), notes_.data);
}

// Two Mac files of one batch that map to one DOS name: the second never replaces the
// first unasked, even with ConfirmReplace off; a No gives it another name, a Cancel
// stops the batch with the first file whole.
TEST_F(CopyActionTest, ASecondFileOfTheBatchDoesNotSilentlyReplaceTheFirst) {
  const std::string one = dir_.file("one"), two = dir_.file("two");
  ASSERT_TRUE(test::write_file(one, std::string("first letter")));
  ASSERT_TRUE(test::write_file(two, std::string("second letter")));
  auto r = test::run_hfs_on(image_, "hcopy -r " + shell_quote(one) + " ':Letter to Bob' && hcopy -r " +
                                        shell_quote(two) + " ':Letter to Bobby'");
  ASSERT_TRUE(r.ok()) << r.output;
  for (MsgAnswer answer : {MsgAnswer::no, MsgAnswer::cancel}) {
    ::unlink((dos_ + "/letterto.bob").c_str());
    ::unlink((dos_ + "/second.bob").c_str());
    auto w = rig();
    w->ui().settings.FullMacCopy = 0;
    w->ui().settings.ConfirmReplace = 0;
    w->focus(kIdMacFiles);
    w->select(kIdMacFiles, {"letter to bob", "letter to bobby"});
    w->script.sink.answer(answer);
    w->names = {std::string("second.bob")};
    w->press(kIdCopy);
    EXPECT_EQ(w->messages(), std::vector<std::string>{"Overwrite existing DOS file letterto.bob ?"});
    EXPECT_EQ(dos_file("letterto.bob"), bytes("first letter"));
    if (answer == MsgAnswer::no) {
      EXPECT_EQ(dos_file("second.bob"), bytes("second letter"));
    } else {
      EXPECT_FALSE(test::file_exists(dos_ + "/second.bob"));
    }
  }
}

TEST_F(CopyActionTest, NothingSelectedOrOnlyDirectories) {
  auto w = rig();
  w->focus(kIdMacFiles);
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"No selected files found."});
  EXPECT_EQ(w->copy_results, std::vector<int>{2});

  w->script.sink.clear();
  w->select(kIdMacFiles, {"folder"});
  w->press(kIdCopy);
  EXPECT_EQ(w->copy_items[1], "Total 0 Bytes will be copied");
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Can not process on directory Folder."});
}

TEST_F(CopyActionTest, NoRoomOnTheDisketteStopsBeforeAnything) {
  ASSERT_TRUE(test::write_file(dos_ + "/big.bin", std::vector<std::uint8_t>(1500000, 1)));
  auto w = rig();
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"big.bin"});
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Not enough disk space for copying."});
  EXPECT_EQ(w->copy_results, std::vector<int>{2});
  EXPECT_FALSE(w->listed(kIdMacFiles, "big.bin"));
}

// The room on the Mac volume is counted in allocation blocks: sixty small files and one
// of 50,000 bytes add up to fewer bytes than are free, but each small file takes a whole
// block and the catalog must grow for them.
TEST_F(CopyActionTest, TheRoomOnTheMacIsCountedInWholeBlocks) {
  const test::ImageLayout before_fill = test::image_layout(test::read_file(image_));
  ASSERT_EQ(before_fill.block_size, 512u);
  ASSERT_GT(before_fill.free_blocks, 150);
  const std::string filler = dir_.file("filler");
  ASSERT_TRUE(test::write_file(filler, test::pattern_bytes((before_fill.free_blocks - 150u) * 512u, 7)));
  auto r = test::run_hfs_on(image_, "hcopy -r " + shell_quote(filler) + " :filler");
  ASSERT_TRUE(r.ok()) << r.output;
  const std::uint16_t free = test::image_layout(test::read_file(image_)).free_blocks;
  ASSERT_GE(free, 120);
  ASSERT_LT(free, 175);
  std::vector<std::string> small;
  for (int i = 0; i < 60; ++i) {
    small.push_back("s" + std::to_string(i) + ".txt");
    ASSERT_TRUE(test::write_file(dos_ + "/" + small.back(), test::pattern_bytes(40, i)));
  }
  ASSERT_TRUE(test::write_file(dos_ + "/last.bin", test::pattern_bytes(50000, 9)));
  ASSERT_LT(60u * 40u + 50000u, free * 512u);
  const std::vector<std::uint8_t> image_before = test::read_file(image_);

  auto w = rig();
  w->focus(kIdDosFiles);
  std::vector<std::string> all = small;
  all.push_back("last.bin");
  w->select(kIdDosFiles, all);
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Not enough disk space for copying."});
  EXPECT_EQ(w->copy_results, std::vector<int>{2});
  EXPECT_EQ(test::read_file(image_), image_before);

  // The small files alone fit, and arrive whole.
  w->script.sink.clear();
  w->select(kIdDosFiles, small);
  w->press(kIdCopy);
  EXPECT_EQ(w->copy_results.back(), 1);
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
  for (int i : {0, 29, 59}) {
    auto f = mac_file("s" + std::to_string(i) + ".txt");
    ASSERT_TRUE(f) << i;
    EXPECT_EQ(f->data, test::pattern_bytes(40, i)) << i;
  }
}

// A file is replaced by writing the new one beside it: a replacement that would fit in
// the old file's place but not beside it is refused, and the old file stays whole.
TEST_F(CopyActionTest, AReplacementNeedsRoomBesideTheFileItReplaces) {
  const std::uint16_t free_before = test::image_layout(test::read_file(image_)).free_blocks;
  const std::string filler = dir_.file("filler");
  ASSERT_TRUE(test::write_file(filler, test::pattern_bytes((free_before - 30u) * 512u, 7)));
  auto r = test::run_hfs_on(image_, "hcopy -r " + shell_quote(filler) + " :filler");
  ASSERT_TRUE(r.ok()) << r.output;
  const std::uint16_t free = test::image_layout(test::read_file(image_)).free_blocks;
  ASSERT_LT(free, 50);
  // 30,000 bytes: more blocks than are free, fewer than the free ones and the old data
  // fork's together.
  const std::size_t size = 30000;
  ASSERT_GT(size, free * 512u);
  ASSERT_LT(size, free * 512u + report_.data.size());
  ASSERT_TRUE(test::write_file(dos_ + "/report draft", test::pattern_bytes(size, 8)));
  const std::vector<std::uint8_t> image_before = test::read_file(image_);
  auto w = rig();
  w->ui().settings.ConfirmReplace = 0;
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"report draft"});
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Not enough disk space for copying."});
  EXPECT_EQ(w->copy_results, std::vector<int>{2});
  EXPECT_EQ(test::read_file(image_), image_before);
  auto f = mac_file("Report Draft");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->data, report_.data);
  EXPECT_EQ(f->resource, report_.resource);
}

TEST_F(CopyActionTest, WriteProtectedDisketteRefusesTheCopyToTheMacBeforeTheDialog) {
  ASSERT_TRUE(test::write_file(dos_ + "/a.txt", std::string("a")));
  auto w = rig();
  // The image opened read-only: the medium cannot be written.
  w->session.drives.disk().map_drive(0, image_, ImageAccess::read_only);
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"a.txt"});
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"The diskette in drive A: is write protected"});
  EXPECT_TRUE(w->copy_results.empty());

  // The other way needs nothing writable.
  w->script.sink.clear();
  w->ui().settings.FullMacCopy = 0;
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"notes.txt"});
  w->press(kIdCopy);
  EXPECT_EQ(dos_file("notes.txt"), notes_.data);
}

// On a cartridge, a DOS file clicked and copied goes into the folder the Mac side shows,
// and only a file of that folder is asked about: the root's file of that name stays.
TEST_F(CopyActionTest, ACopyToACartridgeLandsInTheFolderShown) {
  const std::string cart = dir_.file("cart.img");
  std::string error;
  ASSERT_TRUE(test::make_hfs_image(cart, 20000, "Copy Cart", &error)) << error;
  const std::string old_note = dir_.file("old.txt");
  ASSERT_TRUE(test::write_file(old_note, std::string("the root's own")));
  ASSERT_TRUE(test::run_hfs_on(cart, "hmkdir Folder && hcopy -r " + shell_quote(old_note) + " :a.txt").ok());
  ASSERT_TRUE(test::write_file(dos_ + "/a.txt", std::string("from dos")));
  test::ActionRig w(cart, dos_, {}, kItemCartridge);
  ASSERT_TRUE(w.started);
  w.ui().settings.FullMacCopy = 0;
  w.focus(kIdMacFiles);
  w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, "folder"));
  ASSERT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Folder"});
  w.focus(kIdDosFiles);
  w.select(kIdDosFiles, {"a.txt"});
  w.press(kIdCopy);

  EXPECT_EQ(w.copy_results, std::vector<int>{1});
  EXPECT_TRUE(w.messages().empty()) << w.messages()[0];
  EXPECT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Folder"});
  EXPECT_TRUE(w.listed(kIdMacFiles, "a.txt"));
  const std::string out = dir_.file("out.txt");
  ASSERT_TRUE(test::run_hfs_on(cart, "hcopy -r :Folder:a.txt " + shell_quote(out)).ok());
  EXPECT_EQ(test::read_file(out), bytes("from dos"));
  ASSERT_TRUE(test::run_hfs_on(cart, "hcopy -r :a.txt " + shell_quote(out)).ok());
  EXPECT_EQ(test::read_file(out), bytes("the root's own"));
}

// An image without write permission bits is write-protected, also for root who could
// write it, and so is a volume longer than its image: a six-byte copy to it is refused
// with the drive's write-protect message (not as a lack of room), before the dialog, and
// the image stays as it was.
TEST_F(CopyActionTest, AnImageWithoutWriteBitsRefusesTheCopyAsWriteProtected) {
  ASSERT_TRUE(test::write_file(dos_ + "/six.txt", std::string("6bytes")));
  const std::string cart = dir_.file("cart.img");
  std::string error;
  ASSERT_TRUE(test::make_hfs_image(cart, 20000, "Copy Cart", &error)) << error;
  // A cartridge image cut short: its volume claims more sectors than the image holds and
  // mounts write-protected, whatever the file allows.
  const std::string cut = dir_.file("cut.img");
  ASSERT_TRUE(test::make_hfs_image(cut, 20000, "Cut Cart", &error)) << error;
  ASSERT_EQ(::truncate(cut.c_str(), 19000 * 512), 0);
  struct Case {
    std::string image;
    int start_button;
    const char* message;
    bool without_write_bits;
  };
  for (const Case& c : {Case{image_, kItemDriveA, "The diskette in drive A: is write protected", true},
                        Case{cart, kItemCartridge, "The cartridge in drive 0x80 is write protected", true},
                        Case{cut, kItemCartridge, "The cartridge in drive 0x80 is write protected", false}}) {
    SCOPED_TRACE(c.image);
    if (c.without_write_bits) {
      ASSERT_EQ(::chmod(c.image.c_str(), 0444), 0);
    }
    const auto before = test::read_file(c.image);
    test::ActionRig w(c.image, dos_, {}, c.start_button);
    ASSERT_TRUE(w.started);
    w.focus(kIdDosFiles);
    w.select(kIdDosFiles, {"six.txt"});
    w.press(kIdCopy);
    EXPECT_EQ(w.messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(w.copy_results.empty());
    EXPECT_EQ(test::read_file(c.image), before);
  }
}

// The copy dialog shows the file's progress and, below it, the whole selection's: at the
// question about the second file the first (three quarters of the bytes) is done whole,
// and the batch stands at 75 %; at the end both bars are full.
TEST_F(CopyActionTest, ProgressShowsTheWholeBatchBesideTheFile) {
  ASSERT_TRUE(test::write_file(dos_ + "/a.bin", std::vector<std::uint8_t>(30000, 1)));
  ASSERT_TRUE(test::write_file(dos_ + "/b.bin", std::vector<std::uint8_t>(10000, 2)));
  ASSERT_TRUE(test::write_file(dir_.file("old.bin"), std::string("old")));
  ASSERT_TRUE(test::run_hfs_on(image_, "hcopy -r " + shell_quote(dir_.file("old.bin")) + " :b.bin").ok());
  auto w = rig();
  std::vector<QString> at_question;
  w->session.sink.set_answer_hook([&](const std::string& text, MsgButtons, MsgIcon) {
    if (auto* d = dynamic_cast<CopyDialog*>(w->ui().sink->owner()))
      at_question = {QString::fromStdString(text), d->item_text(kCopyCurrent), d->item_text(kCopyPercent),
                     d->item_text(kCopyBatchPercent)};
    return MsgAnswer::yes;
  });
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"a.bin", "b.bin"});
  w->press(kIdCopy);

  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  EXPECT_EQ(at_question, (std::vector<QString>{"Overwrite existing Mac file b.bin ?", "2", "100%", "75%"}));
  EXPECT_EQ(w->copy_items[1], "Total 40000 Bytes will be copied");
  EXPECT_EQ(w->copy_items[4], "100%");
  EXPECT_EQ(w->copy_items[5], "100%");
  auto b = mac_file("b.bin");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->data, std::vector<std::uint8_t>(10000, 2));
}

// CANCEL pressed while the second of three files is copied, in both directions: the first
// file stays whole, the second is not kept (the older file of its name, on the Mac or
// the host, stays as it was, and no temporary file is left), the third is not copied,
// and no failure is reported for the cancel.
TEST_F(CopyActionTest, CancelDuringACopyStopsItAndKeepsTheFileItWasReplacing) {
  const std::vector<std::uint8_t> one(300000, 1), two(300000, 2), three(300000, 3);
  ASSERT_TRUE(test::write_file(dir_.file("old"), std::string("old")));
  for (const bool to_mac : {true, false}) {
    SCOPED_TRACE(to_mac ? "to the Mac" : "to the host");
    const std::string host_dir = dir_.file(to_mac ? "from" : "to");
    ASSERT_EQ(mkdir(host_dir.c_str(), 0755), 0);
    std::string mac_cmd = "hcopy -r " + shell_quote(dir_.file("old")) + " :m2";
    if (to_mac) {
      ASSERT_TRUE(test::write_file(host_dir + "/m1", one));
      ASSERT_TRUE(test::write_file(host_dir + "/m2", two));
      ASSERT_TRUE(test::write_file(host_dir + "/m3", three));
    } else {
      mac_cmd = "hmkdir Out";
      for (const auto& [name, data] : {std::pair{"m1", &one}, std::pair{"m2", &two}, std::pair{"m3", &three}}) {
        ASSERT_TRUE(test::write_file(dir_.file(name), *data));
        mac_cmd += " && hcopy -r " + shell_quote(dir_.file(name)) + " :Out:" + name;
      }
      ASSERT_TRUE(test::write_file(host_dir + "/m2", std::string("old")));
    }
    ASSERT_TRUE(test::run_hfs_on(image_, mac_cmd).ok());
    test::ActionRig w(image_, host_dir);
    ASSERT_TRUE(w.started);
    w.ui().settings.FullMacCopy = 0;
    w.ui().settings.ConfirmReplace = 0;
    if (!to_mac) {
      w.focus(kIdMacFiles);
      w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, "out"));
    }
    w.focus(to_mac ? kIdDosFiles : kIdMacFiles);
    w.select(to_mac ? kIdDosFiles : kIdMacFiles, {"m1", "m2", "m3"});
    // The user's press, delivered between two chunks of the second file.
    QTimer press;
    press.setInterval(0);
    QObject::connect(&press, &QTimer::timeout, [&] {
      auto* d = dynamic_cast<CopyDialog*>(w.ui().sink->owner());
      if (d && d->item_text(kCopyCurrent) == "2") {
        d->item_as<QPushButton>(kCopyCancel)->click();
        press.stop();
      }
    });
    press.start();
    w.press(kIdCopy);
    press.stop();

    EXPECT_EQ(w.copy_results, std::vector<int>{1});
    EXPECT_TRUE(w.messages().empty()) << w.messages()[0];
    EXPECT_EQ(w.copy_items[3], "2");
    if (to_mac) {
      const std::string listed = test::run_hfs_on(image_, "hls -1").output;
      EXPECT_EQ(listed.find("m3"), std::string::npos) << listed;
      auto m1 = mac_file("m1");
      auto m2 = mac_file("m2");
      ASSERT_TRUE(m1 && m2);
      EXPECT_EQ(m1->data, one);
      EXPECT_EQ(m2->data, bytes("old"));
    } else {
      EXPECT_EQ(test::read_file(host_dir + "/m1"), one);
      EXPECT_EQ(test::read_file(host_dir + "/m2"), bytes("old"));
      EXPECT_FALSE(test::file_exists(host_dir + "/m3"));
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(host_dir)) names.push_back(e.path().filename());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"m1", "m2"}));
    }
    // The volume holds nothing of the cancelled file: ferry check finds it sound.
    const char* bin = std::getenv("FERRY_BIN_DIR");
    const auto checked = test::run_command(shell_quote(std::string(bin ? bin : ".") + "/cli/ferry") + " " +
                                           shell_quote(image_) + " check");
    EXPECT_EQ(checked.status, 0) << checked.output;
  }
}

TEST_F(CopyActionTest, NoMacVolumeIsReportedBeforeTheDialog) {
  ASSERT_TRUE(test::write_file(dos_ + "/a.txt", std::string("a")));
  auto w = std::make_unique<test::ActionRig>("", dos_, std::map<char, std::string>{}, kItemDriveB);
  ASSERT_TRUE(w->started);
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"a.txt"});
  w->script.sink.clear();
  w->press(kIdCopy);
  EXPECT_EQ(w->messages(), std::vector<std::string>{"No Mac diskette in drive B:"});
  EXPECT_TRUE(w->copy_results.empty());
}

}  // namespace
}  // namespace ferry

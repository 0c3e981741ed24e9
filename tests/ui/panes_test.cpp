// The two sides in the window: lines shown sorted in their columns, the active side with
// its colours and copy button, double-click navigation on both sides, select all, the
// drive refusals, minimize and restore, and messages through the scripted answers.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <sys/stat.h>
#include <cstdio>

#include "ui/pane_actions.h"
#include "ui_test_app.h"

namespace ferry {
namespace {

using test::TempDir;

// A diskette made by hfsutils: two folders (one with a file), two files at the root with
// names in mixed case.
class PanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
    image_ = dir_.file("mac.img");
    std::string error;
    ASSERT_TRUE(test::make_hfs_image(image_, 2880, "Test Disk", &error)) << error;
    ASSERT_TRUE(test::write_file(dir_.file("data.bin"), std::string(9000, 'x')));
    ASSERT_TRUE(test::write_file(dir_.file("note.txt"), std::string("hello\n")));
    auto r = test::run_hfs_on(image_, "hmkdir Documents && hmkdir 'letters 1995' && "
                                      "hcopy -r " + test::shell_quote(dir_.file("data.bin")) +
                                          " ':Zeta Data' && hcopy -r " +
                                          test::shell_quote(dir_.file("note.txt")) +
                                          " ':alpha note' && hcopy -r " +
                                          test::shell_quote(dir_.file("note.txt")) +
                                          " ':Documents:Report'");
    ASSERT_TRUE(r.ok()) << r.output;
    // The DOS side: C: with a folder, two files and a nested folder.
    dos_ = dir_.file("dos");
    ASSERT_EQ(mkdir(dos_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dos_ + "/WORK").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dos_ + "/WORK/SUB").c_str(), 0755), 0);
    ASSERT_TRUE(test::write_file(dos_ + "/README.TXT", std::string(1234, 'r')));
    ASSERT_TRUE(test::write_file(dos_ + "/b.dat", std::string(5, 'b')));
    ASSERT_TRUE(test::write_file(dos_ + "/WORK/inner.txt", std::string(7, 'i')));
    dfolder_ = dir_.file("ddrive");
    ASSERT_EQ(mkdir(dfolder_.c_str(), 0755), 0);
  }

  std::unique_ptr<test::WindowRig> rig(std::map<char, std::string> extra = {}) {
    auto r = std::make_unique<test::WindowRig>(image_, dos_, std::move(extra));
    EXPECT_TRUE(r->started);
    return r;
  }

  // A window on a cartridge image made by hformat, after the hfsutils `commands` on it;
  // started on the cartridge drive.
  std::unique_ptr<test::WindowRig> cartridge_rig(const std::string& commands) {
    const std::string cart = dir_.file("cart.img");
    std::string error;
    EXPECT_TRUE(test::make_hfs_image(cart, 20000, "Cartridge", &error)) << error;
    EXPECT_TRUE(test::run_hfs_on(cart, commands).ok());
    auto r = std::make_unique<test::WindowRig>(cart, dos_, std::map<char, std::string>{}, kItemCartridge);
    EXPECT_TRUE(r->started);
    return r;
  }

  TempDir dir_;
  std::string image_, dos_, dfolder_;
};

TEST_F(PanesTest, MacLinesAreSortedWithoutRegardToCaseInTheirColumns) {
  auto w = rig();
  const auto lines = w->lines(kIdMacFiles);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), "alpha note");
  EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')), "Documents");
  EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "letters 1995");
  EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), "Zeta Data");
  EXPECT_NE(lines[1].find("<dir>"), std::string::npos);
  // name, data length, resource length
  EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), '\t'), 2);
  EXPECT_NE(lines[3].find(" 9000"), std::string::npos);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});
  EXPECT_EQ(w->lines(kIdMacStatus).at(0), " Test Disk");

  // The columns start at the tab stops: two on the Mac side, one on the DOS side.
  EXPECT_EQ(w->list(kIdMacFiles)->tab_stops().size(), 2u);
  EXPECT_EQ(w->list(kIdDosFiles)->tab_stops().size(), 1u);
  EXPECT_LT(w->list(kIdMacFiles)->tab_stops()[0], w->list(kIdMacFiles)->tab_stops()[1]);
}

TEST_F(PanesTest, ListBoxInsertsAtTheCaseInsensitivePlace) {
  test::ui_app();
  ListBox box(kIdDosFiles, ListBox::Kind::files, nullptr);
  for (const char* l : {"beta", "Alpha", "..\t-", "[-c-]", "alpha2", "BETA1"}) box.add_string(QString::fromLatin1(l));
  std::vector<std::string> got;
  for (int i = 0; i < box.count(); ++i) got.push_back(box.text(i).toStdString());
  EXPECT_EQ(got, (std::vector<std::string>{"..\t-", "[-c-]", "Alpha", "alpha2", "beta", "BETA1"}));
}

TEST_F(PanesTest, DoubleClickEntersAMacFolderAndDotDotComesBack) {
  auto w = rig();
  const int docs = w->row_named(kIdMacFiles, "Documents");
  ASSERT_GE(docs, 0);
  w->double_click(kIdMacFiles, docs);
  auto lines = w->lines(kIdMacFiles);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 3), "..\t");
  EXPECT_EQ(lines[1].substr(0, 7), "Report\t");
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\Documents"});

  // A file line changes nothing.
  w->double_click(kIdMacFiles, 1);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\Documents"});

  w->double_click(kIdMacFiles, 0);
  EXPECT_EQ(w->lines(kIdMacFiles).size(), 4u);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});
  EXPECT_TRUE(w->script.sink.messages.empty()) << w->script.sink.messages[0].text;
}

TEST_F(PanesTest, DoubleClickWalksDosFoldersAndDrives) {
  auto w = rig({{'D', dfolder_}});
  ASSERT_EQ(w->lines(kIdDosPath), std::vector<std::string>{"C:\\"});
  w->double_click(kIdDosFiles, w->row_named(kIdDosFiles, "work"));
  EXPECT_EQ(w->list(kIdDosPath)->text(0).toLower(), "c:\\work");
  EXPECT_GE(w->row_named(kIdDosFiles, "inner.txt"), 0);
  EXPECT_GE(w->row_named(kIdDosFiles, "sub"), 0);

  w->double_click(kIdDosFiles, w->row_named(kIdDosFiles, ".."));
  EXPECT_EQ(w->lines(kIdDosPath), std::vector<std::string>{"C:\\"});

  // A drive line changes the drive.
  int drive_row = -1;
  const auto lines = w->lines(kIdDosFiles);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("[-d-]") != std::string::npos) drive_row = static_cast<int>(i);
  ASSERT_GE(drive_row, 0);
  w->double_click(kIdDosFiles, drive_row);
  EXPECT_EQ(w->lines(kIdDosPath).at(0).substr(0, 2), "d:");
}

TEST_F(PanesTest, DriveLineOfTheMacDisketteIsRefusedAndUnselected) {
  auto w = rig({{'A', dfolder_}});
  int row = -1;
  const auto lines = w->lines(kIdDosFiles);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("[-a-]") != std::string::npos) row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  w->list(kIdDosFiles)->set_selected(row, true);
  w->double_click(kIdDosFiles, row);
  EXPECT_TRUE(w->script.has("Drive a: is already occupied by the Mac diskette."));
  EXPECT_FALSE(w->list(kIdDosFiles)->selected(row));
  EXPECT_EQ(w->lines(kIdDosPath), std::vector<std::string>{"C:\\"});
}

TEST_F(PanesTest, SelectAllOnDosPicksOnlyFileLines) {
  auto w = rig({{'D', dfolder_}});
  w->focus(kIdDosFiles);
  w->window->dispatch(kMenuSelectAll, 0);
  ListBox* dos = w->list(kIdDosFiles);
  std::vector<std::string> selected;
  for (int i = 0; i < dos->count(); ++i)
    if (dos->selected(i)) selected.push_back(dos->text(i).toStdString().substr(0, dos->text(i).indexOf('\t')));
  EXPECT_EQ(selected, (std::vector<std::string>{"b.dat", "readme.txt"}));

  w->window->dispatch(kMenuUnselectAll, 0);
  EXPECT_EQ(dos->selected_count(), 0);
}

// Typing moves the caret to the next name starting with the letters typed; what was
// selected stays selected and nothing else is added (a delete then takes only that).
TEST_F(PanesTest, TypedLettersMoveTheCaretAndLeaveTheSelectionAlone) {
  auto w = rig();
  ListBox* mac = w->list(kIdMacFiles);
  w->focus(kIdMacFiles);
  const int alpha = w->row_named(kIdMacFiles, "alpha note");
  mac->set_selected(alpha, true);
  auto type = [&](const char* letters) {
    for (const char* c = letters; *c; ++c) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (*c - 'a'), Qt::NoModifier, QString(QChar(*c)));
      QApplication::sendEvent(mac, &press);
    }
  };
  type("l");
  EXPECT_EQ(mac->caret(), w->row_named(kIdMacFiles, "letters 1995"));
  EXPECT_EQ(mac->selected_count(), 1);
  type("e");
  EXPECT_EQ(mac->caret(), w->row_named(kIdMacFiles, "letters 1995"));
  EXPECT_EQ(mac->selected_count(), 1);
  EXPECT_TRUE(mac->selected(alpha));
}

TEST_F(PanesTest, FocusMakesTheSideActiveWithItsColoursAndCopyDirection) {
  auto w = rig();
  QPushButton* copy = w->window->push_button(kIdCopy);
  EXPECT_EQ(copy->text(), "<<copy<<");
  w->focus(kIdMacFiles);
  EXPECT_EQ(w->ui().active, Side::mac);
  EXPECT_EQ(copy->text(), ">>copy>>");
  EXPECT_EQ(w->list(kIdMacPath)->text_colour(), QColor(Qt::white));
  EXPECT_EQ(w->list(kIdDosPath)->text_colour(), QColor(Qt::black));
  EXPECT_NE(w->list(kIdMacStatus)->background_colour(), w->list(kIdDosStatus)->background_colour());
  EXPECT_EQ(w->list(kIdMacFiles)->background_colour(), w->list(kIdDosPath)->background_colour());

  // Mac files selected, then a click into the DOS list: the Mac lines are unselected.
  w->list(kIdMacFiles)->set_selected(0, true);
  w->focus(kIdDosFiles);
  EXPECT_EQ(copy->text(), "<<copy<<");
  EXPECT_EQ(w->list(kIdMacFiles)->selected_count(), 0);
  EXPECT_EQ(w->list(kIdDosPath)->text_colour(), QColor(Qt::white));

  // "Mac" hands the focus to the Mac list.
  w->window->dispatch(kIdMacButton, 0);
  EXPECT_EQ(w->window->focusWidget(), w->list(kIdMacFiles));
}

TEST_F(PanesTest, MinimizeAndRestoreComeBackAtTheRootWithNothingSelected) {
  auto w = rig();
  w->double_click(kIdMacFiles, w->row_named(kIdMacFiles, "Documents"));
  ASSERT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\Documents"});
  w->list(kIdMacFiles)->set_selected(1, true);
  w->list(kIdDosFiles)->set_selected(0, true);
  w->ui().selection[0].count = 1;
  ASSERT_TRUE(selection_allocate(w->ui(), Side::mac));

  w->window->on_minimized();
  EXPECT_TRUE(w->ui().minimized);
  EXPECT_TRUE(w->ui().panes.path.empty());
  EXPECT_FALSE(w->ui().selection[0].allocated);
  w->window->on_restored();
  EXPECT_FALSE(w->ui().minimized);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});
  EXPECT_EQ(w->lines(kIdMacFiles).size(), 4u);
  EXPECT_EQ(w->list(kIdMacFiles)->selected_count(), 0);
  EXPECT_EQ(w->list(kIdDosFiles)->selected_count(), 0);
}

// The Mac side of a cartridge stays in its folder whichever side is active; only another
// medium in the drive (here the image replaced by another file) brings it back to the root.
TEST_F(PanesTest, CartridgeKeepsItsFolderAcrossChangesOfSideTillTheMediumChanges) {
  auto cartridge = cartridge_rig("hmkdir Deep && hmkdir :Deep:Deeper");
  ASSERT_FALSE(HasFailure());
  test::WindowRig& w = *cartridge;
  EXPECT_EQ(w.ui().vs->drive, 0x80);
  EXPECT_EQ(w.lines(kIdMacStatus).at(0), " Cartridge");
  w.focus(kIdMacFiles);
  w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, "deep"));
  ASSERT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Deep"});
  for (int id : {kIdDosFiles, kIdMacFiles, kIdDosFiles}) {
    w.focus(id);
    EXPECT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Deep"}) << "focus on " << id;
    EXPECT_GE(w.row_named(kIdMacFiles, "deeper"), 0);
  }

  const std::string other = dir_.file("other.img");
  std::string error;
  ASSERT_TRUE(test::make_hfs_image(other, 20000, "Other Cart", &error)) << error;
  ASSERT_EQ(::rename(other.c_str(), dir_.file("cart.img").c_str()), 0);
  w.focus(kIdMacFiles);
  EXPECT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\"});
  EXPECT_EQ(w.lines(kIdMacStatus).at(0), " Other Cart");
  EXPECT_TRUE(w.script.sink.messages.empty()) << w.script.sink.messages[0].text;
}

// A click on a line of the inactive Mac list, as the platform delivers it: the focus first
// (which makes the side active), then the press, which selects the line.
TEST_F(PanesTest, TheClickThatMakesTheMacSideActiveSelectsItsLine) {
  for (bool on_cartridge : {false, true}) {
    SCOPED_TRACE(on_cartridge ? "cartridge" : "diskette");
    std::unique_ptr<test::WindowRig> made =
        on_cartridge ? cartridge_rig("hmkdir Deep && hcopy -r " + test::shell_quote(dir_.file("note.txt")) +
                                     " ':Some Note'")
                     : rig();
    ASSERT_FALSE(HasFatalFailure());
    test::WindowRig& w = *made;
    w.window->show();
    w.window->activateWindow();
    for (int i = 0; i < 50 && !w.window->isActiveWindow(); ++i) QApplication::processEvents();
    ASSERT_TRUE(w.window->isActiveWindow());
    w.list(kIdDosFiles)->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(w.ui().active, Side::dos);
    ListBox* mac = w.list(kIdMacFiles);
    const int row = w.row_named(kIdMacFiles, on_cartridge ? "some note" : "zeta data");
    ASSERT_GE(row, 0);
    QTest::mouseClick(mac->viewport(), Qt::LeftButton, Qt::NoModifier,
                      mac->visualItemRect(mac->item(row)).center());
    EXPECT_EQ(w.ui().active, Side::mac);
    EXPECT_EQ(mac->selected_count(), 1);
    EXPECT_TRUE(mac->selected(row));
  }
}

// Focus events as the platform delivers them around message boxes and window switches.
void focus_event(QWidget* w, QEvent::Type type, Qt::FocusReason reason) {
  QFocusEvent e(type, reason);
  QApplication::sendEvent(w, &e);
}

TEST_F(PanesTest, FocusComingBackWithTheWindowIsAChangeOfSideOnlyToTheOtherList) {
  auto cartridge = cartridge_rig("hmkdir Deep");
  ASSERT_FALSE(HasFailure());
  test::WindowRig& w = *cartridge;
  ListBox* mac = w.list(kIdMacFiles);
  ListBox* dos = w.list(kIdDosFiles);

  // The DOS list loses the focus to a dialog; meanwhile a click into the inactive window
  // puts it on the Mac list, which the activation then reports.
  focus_event(dos, QEvent::FocusIn, Qt::MouseFocusReason);
  focus_event(dos, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  focus_event(mac, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  ASSERT_EQ(w.ui().active, Side::mac);
  w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, "deep"));
  ASSERT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Deep"});

  // A message box comes and goes: the focus back on the active list changes nothing (a
  // cartridge would go back to its root at a change of side).
  focus_event(mac, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  focus_event(mac, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(w.ui().active, Side::mac);
  EXPECT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Deep"});

  // The window is left, and a click into the DOS list brings it back: the DOS side is
  // active, and the copy and delete act on it.
  w.list(kIdMacFiles)->set_selected(w.row_named(kIdMacFiles, ".."), true);
  focus_event(mac, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  focus_event(dos, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  EXPECT_EQ(w.ui().active, Side::dos);
  EXPECT_EQ(w.window->push_button(kIdCopy)->text(), "<<copy<<");
  EXPECT_EQ(mac->selected_count(), 0);
}

// Alt+D, M in a cartridge's folder: the focus goes to the menu bar and comes back to the
// Mac list before the command runs. That is no change of side, so the new directory is
// made in the folder shown, and in help mode no "not activated" message comes first.
TEST_F(PanesTest, MenuFromTheKeyboardKeepsTheCartridgeInItsFolder) {
  auto cartridge = cartridge_rig("hmkdir Deep");
  ASSERT_FALSE(HasFailure());
  test::WindowRig& w = *cartridge;
  ListBox* mac = w.list(kIdMacFiles);
  focus_event(mac, QEvent::FocusIn, Qt::MouseFocusReason);
  w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, "deep"));
  ASSERT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Deep"});

  w.dialog_answer = [](QDialog& d) {
    if (!dynamic_cast<FileNameDialog*>(&d)) return 2;
    d.findChild<QLineEdit*>("65")->setText(QStringLiteral("Inner"));
    static_cast<FileNameDialog&>(d).accept();
    return d.result();
  };
  focus_event(mac, QEvent::FocusOut, Qt::MenuBarFocusReason);
  focus_event(mac, QEvent::FocusIn, Qt::MenuBarFocusReason);
  w.window->dispatch(kMenuMakeDir, 0);
  EXPECT_EQ(w.lines(kIdMacPath), std::vector<std::string>{"\\Deep"});
  EXPECT_GE(w.row_named(kIdMacFiles, "inner"), 0);
  auto listed = test::run_hfs_on(dir_.file("cart.img"), "hls :Deep");
  EXPECT_NE(listed.output.find("Inner"), std::string::npos) << listed.output;

  w.ui().help_mode = true;
  focus_event(mac, QEvent::FocusOut, Qt::MenuBarFocusReason);
  focus_event(mac, QEvent::FocusIn, Qt::MenuBarFocusReason);
  EXPECT_FALSE(w.script.has("This Help Menu item is not activated."));
  w.ui().help_mode = false;
}

TEST_F(PanesTest, WindowStateChangesReleaseAndRebuild) {
  auto w = rig();
  w->window->show();
  w->double_click(kIdMacFiles, w->row_named(kIdMacFiles, "Documents"));
  w->window->setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(w->ui().minimized);
  EXPECT_TRUE(w->ui().panes.path.empty());
  w->window->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(w->ui().minimized);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});
}

TEST_F(PanesTest, ChangeDirectoryTakesTheTypedNameAndReportsAMissingOne) {
  auto w = rig();
  w->focus(kIdMacFiles);
  std::string typed = "letters 1995";
  w->dialog_answer = [&](QDialog& d) {
    if (!dynamic_cast<FileNameDialog*>(&d)) return 2;
    EXPECT_EQ(d.findChild<QLabel*>("66")->text(), "Please enter the directory name:");
    d.findChild<QLineEdit*>("65")->setText(QString::fromStdString(typed));
    static_cast<FileNameDialog&>(d).accept();
    return d.result();
  };
  w->window->dispatch(kMenuChangeDir, 0);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\letters 1995"});

  typed = "no such folder";
  w->window->dispatch(kMenuChangeDir, 0);
  EXPECT_TRUE(w->script.has("Change directory error."));
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\letters 1995"});

  typed = "\\";
  w->window->dispatch(kMenuChangeDir, 0);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});

  // "Change to root directory" from a folder.
  w->double_click(kIdMacFiles, w->row_named(kIdMacFiles, "Documents"));
  ASSERT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\Documents"});
  w->window->dispatch(kMenuRootDir, 0);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});
  EXPECT_EQ(w->lines(kIdMacFiles).size(), 4u);

  // DOS side: a drive with a relative path.
  w->focus(kIdDosFiles);
  typed = "c:work";
  w->window->dispatch(kMenuChangeDir, 0);
  EXPECT_EQ(w->list(kIdDosPath)->text(0).toLower(), "c:\\work");
  w->window->dispatch(kMenuRootDir, 0);
  EXPECT_EQ(w->lines(kIdDosPath), std::vector<std::string>{"c:\\"});
}

TEST_F(PanesTest, CommandsBeforeTheWindowIsReadyChangeNothing) {
  test::ui_app();
  Session s(DriveImages{{0, image_}}, {{'C', dos_}});
  s.ui.options_path.clear();
  FrameWindow w(s.ui);
  s.ui.run_dialog = [](QDialog&) { return 0; };  // the start screen cancelled
  EXPECT_FALSE(w.create());
  EXPECT_FALSE(s.ui.ready);
  w.dispatch(kMenuSelectAll, 0);
  EXPECT_EQ(s.ui.last_command, -1);
}

}  // namespace
}  // namespace ferry

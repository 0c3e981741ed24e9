// The window worked from the keyboard and the mouse as a two-pane file manager: clicks
// with Ctrl and Shift, Shift+arrows, Ctrl+A, Enter, Backspace, Delete, F5, Ctrl+R and Tab;
// the DOS list following its host folder; the long host names both ways, read back with
// hls and from the host folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

#include "action_rig.h"
#include "ui/folder_watch.h"
#include "ui/pane_actions.h"

namespace ferry {
namespace {

using test::shell_quote;

// Gives each test a Mac image and a host folder with known names, plus an empty folder served as
// drive D. The helpers send Qt events straight to the widgets and then compare the lists, the
// paths, the image as hfsutils reads it and the host folder.
class KeysTest : public test::TwoSidesTest {
 protected:
  KeysTest() : TwoSidesTest("Keys Disk") {}
  void SetUp() override {
    TwoSidesTest::SetUp();
    if (!ready()) return;
    const std::string f = shell_quote(dir_.file("payload"));
    ASSERT_TRUE(test::write_file(dir_.file("payload"), std::string("mac data")));
    // The slash in 'Report Draft/2024' is an ordinary character in a Mac name, since HFS separates
    // folders with a colon. The long name test depends on it, because a host file name cannot hold
    // one.
    auto r = test::run_hfs_on(image_, "hmkdir Projects && hcopy -r " + f + " ':Projects:Plan' && hcopy -r " + f +
                                          " ':Read Me' && hcopy -r " + f + " ':Report Draft/2024'");
    ASSERT_TRUE(r.ok()) << r.output;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
      ASSERT_TRUE(test::write_file(dos_ + "/" + name, std::string(name)));
    ASSERT_EQ(mkdir((dos_ + "/WORK").c_str(), 0755), 0);
    ASSERT_TRUE(test::write_file(dos_ + "/WORK/inner.txt", std::string("inner")));
    d_drive_ = dir_.file("ddrive");
    ASSERT_EQ(mkdir(d_drive_.c_str(), 0755), 0);
  }

  // Starts the window on the image and the host folder. It is shown and laid out here because
  // click() aims at the rectangle of a list line, which needs a real geometry.
  std::unique_ptr<test::ActionRig> rig() {
    auto r = std::make_unique<test::ActionRig>(image_, dos_, std::map<char, std::string>{{'D', d_drive_}});
    EXPECT_TRUE(r->started);
    r->window->show();
    r->window->lay_out();
    return r;
  }

  // Sends a full key stroke to one widget, whether or not it has the focus. sendEvent delivers
  // synchronously, so what the key handler does directly is done on return and tests can check it
  // without waiting; the events may also live on the stack.
  static void key(QWidget* to, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(to, &release);
  }
  // Clicks the middle of a line. The events go to the viewport, since visualItemRect gives
  // viewport coordinates and an item view takes its mouse input there. A negative row fails the
  // test, but the ASSERT returns only from this helper, so the caller goes on.
  static void click(ListBox* list, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    ASSERT_GE(row, 0);
    // Item views put their layout off until it is needed; running it now keeps the rectangle from
    // being that of an older list.
    list->doItemsLayout();
    const QPoint at = list->visualItemRect(list->item(row)).center();
    const QPointF global = list->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(list->viewport(), &press);
    // A release names the button that changed but no longer counts it among those held down, hence
    // NoButton here where the press has LeftButton.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(list->viewport(), &release);
  }
  // Collects the names of the selected lines, cutting each at its first tab: "b.txt", a tab and a
  // size gives "b.txt". A line without a tab is kept whole, because find then returns npos. Being
  // a set, the result does not depend on the order of the lines.
  static std::set<std::string> selected(test::ActionRig& w, int id) {
    std::set<std::string> out;
    for (int i = 0; i < w.list(id)->count(); ++i)
      if (w.list(id)->selected(i)) {
        const std::string l = w.list(id)->text(i).toStdString();
        out.insert(l.substr(0, l.find('\t')));
      }
    return out;
  }
  // Runs the event loop until done() or a few seconds have passed.
  static bool wait_for(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(10);
    }
    // Asked once more after the loop, so a condition met during the last turn still counts
    // although the time is up.
    return done();
  }
  // Lists one folder of the image, one name per line, by default the root. A failure comes back as
  // text, so a search for an expected name fails and prints the reason.
  std::string hls(const std::string& dir = ":") {
    auto r = test::run_hfs_on(image_, "hls -1a " + shell_quote(dir));
    return r.ok() ? r.output : "hls failed: " + r.output;
  }

  std::string d_drive_;
};

TEST_F(KeysTest, ClicksAndShiftArrowsSelectAsAFileManagerDoes) {
  auto w = rig();
  ListBox* dos = w->list(kIdDosFiles);
  w->focus(kIdDosFiles);
  using S = std::set<std::string>;
  click(dos, w->row_named(kIdDosFiles, "a.txt"));
  click(dos, w->row_named(kIdDosFiles, "c.txt"));
  EXPECT_EQ(selected(*w, kIdDosFiles), S{"c.txt"});  // a click selects one line
  click(dos, w->row_named(kIdDosFiles, "a.txt"), Qt::ControlModifier);
  EXPECT_EQ(selected(*w, kIdDosFiles), (S{"a.txt", "c.txt"}));
  click(dos, w->row_named(kIdDosFiles, "c.txt"), Qt::ControlModifier);  // Ctrl+click toggles
  EXPECT_EQ(selected(*w, kIdDosFiles), S{"a.txt"});
  // The plain click drops the earlier selection and sets the anchor at a.txt. The Shift+click then
  // takes a.txt to c.txt, and Shift+Down stretches the same range to d.txt.
  click(dos, w->row_named(kIdDosFiles, "a.txt"));
  click(dos, w->row_named(kIdDosFiles, "c.txt"), Qt::ShiftModifier);
  EXPECT_EQ(selected(*w, kIdDosFiles), (S{"a.txt", "b.txt", "c.txt"}));
  key(dos, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(selected(*w, kIdDosFiles), (S{"a.txt", "b.txt", "c.txt", "d.txt"}));
  // Without Shift the range is dropped and the caret's new line alone is selected: up from d.txt
  // is c.txt.
  key(dos, Qt::Key_Up);
  EXPECT_EQ(selected(*w, kIdDosFiles), S{"c.txt"});

  // Ctrl+A: every file line, no folder and no drive line.
  key(dos, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(*w, kIdDosFiles), (S{"a.txt", "b.txt", "c.txt", "d.txt"}));
  // A click into the Mac list selects there and clears the DOS side.
  w->focus(kIdMacFiles);
  click(w->list(kIdMacFiles), w->row_named(kIdMacFiles, "Read Me"));
  EXPECT_EQ(selected(*w, kIdMacFiles), S{"Read Me"});
  EXPECT_TRUE(selected(*w, kIdDosFiles).empty());
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
}

TEST_F(KeysTest, EnterOpensAndBackspaceReturnsToTheFolderLeft) {
  auto w = rig();
  ListBox* mac = w->list(kIdMacFiles);
  w->focus(kIdMacFiles);
  mac->setCurrentRow(w->row_named(kIdMacFiles, "Read Me"));
  key(mac, Qt::Key_Return);  // a file: nothing
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});
  mac->setCurrentRow(w->row_named(kIdMacFiles, "Projects"));
  key(mac, Qt::Key_Return);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\Projects"});
  EXPECT_TRUE(w->listed(kIdMacFiles, "Plan"));
  key(mac, Qt::Key_Backspace);
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});
  // The row is looked up again after the return, as the list has been refilled; the caret must sit
  // on the folder just left, not on the first line.
  EXPECT_EQ(mac->caret(), w->row_named(kIdMacFiles, "Projects"));
  key(mac, Qt::Key_Backspace);  // at the root: nothing
  EXPECT_EQ(w->lines(kIdMacPath), std::vector<std::string>{"\\"});

  ListBox* dos = w->list(kIdDosFiles);
  w->focus(kIdDosFiles);
  dos->setCurrentRow(w->row_named(kIdDosFiles, "work"));
  // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return, so both codes need
  // a test.
  key(dos, Qt::Key_Enter, Qt::KeypadModifier);
  // The list shows the folder as "work", while the path keeps the case it has on the host.
  EXPECT_EQ(w->lines(kIdDosPath), std::vector<std::string>{"C:\\WORK"});
  EXPECT_TRUE(w->listed(kIdDosFiles, "inner.txt"));
  key(dos, Qt::Key_Backspace);
  EXPECT_EQ(w->lines(kIdDosPath), std::vector<std::string>{"C:\\"});
  EXPECT_EQ(dos->caret(), w->row_named(kIdDosFiles, "work"));
  // A drive line: that drive.
  for (int i = 0; i < dos->count(); ++i)
    if (dos->text(i) == QStringLiteral("[-d-]")) dos->setCurrentRow(i);
  key(dos, Qt::Key_Return);
  EXPECT_EQ(w->lines(kIdDosPath), std::vector<std::string>{"d:\\"});
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
}

TEST_F(KeysTest, DeleteF5AndCtrlRWorkTheButtonsAndReadBothSidesAgain) {
  auto w = rig();
  ListBox* dos = w->list(kIdDosFiles);
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"a.txt"});
  key(dos, Qt::Key_Delete);
  // Exactly one message is expected: the question the rig answers before the file goes.
  EXPECT_EQ(w->messages(), std::vector<std::string>{"Remove selected files from the DOS disk?"});
  EXPECT_FALSE(test::file_exists(dos_ + "/a.txt"));
  EXPECT_FALSE(w->listed(kIdDosFiles, "a.txt"));

  w->select(kIdDosFiles, {"b.txt"});
  key(dos, Qt::Key_F5);
  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  // The newline in the searched text ties the match to the end of a name, so a longer name
  // starting with b.txt would not pass.
  EXPECT_NE(hls().find("b.txt\n"), std::string::npos) << hls();
  EXPECT_TRUE(w->listed(kIdMacFiles, "b.txt"));

  // Changes made behind the window's back show after Ctrl+R, the DOS selection kept.
  const std::string f = shell_quote(dir_.file("payload"));
  ASSERT_TRUE(test::run_hfs_on(image_, "hcopy -r " + f + " ':Made Elsewhere'").ok());
  w->select(kIdDosFiles, {"c.txt"});
  key(dos, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(w->listed(kIdMacFiles, "Made Elsewhere"));
  // Compared by name and not by row, since reading a side again may move its lines.
  EXPECT_EQ(selected(*w, kIdDosFiles), std::set<std::string>{"c.txt"});
}

TEST_F(KeysTest, TabGoesFromOneListToTheOther) {
  auto w = rig();
  // Qt gives keyboard focus only within the active window, and the active side follows the focus,
  // so the window is activated first and each change is awaited.
  w->window->activateWindow();
  QApplication::processEvents();
  w->list(kIdMacFiles)->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(wait_for([&] { return w->ui().active == Side::mac; }));
  key(w->list(kIdMacFiles), Qt::Key_Tab);
  EXPECT_TRUE(wait_for([&] { return w->ui().active == Side::dos; }));
  EXPECT_EQ(w->window->focusWidget(), w->list(kIdDosFiles));
  // The arrows point left, to the Mac list, because a copy now starts from the DOS side.
  EXPECT_EQ(w->window->push_button(kIdCopy)->text(), QStringLiteral("<<copy<<"));
  key(w->list(kIdDosFiles), Qt::Key_Tab);
  EXPECT_TRUE(wait_for([&] { return w->ui().active == Side::mac; }));
  EXPECT_EQ(w->window->focusWidget(), w->list(kIdMacFiles));
}

TEST_F(KeysTest, TheDosListFollowsFilesMadeByAnotherProgram) {
  auto w = rig();
  w->focus(kIdDosFiles);
  // An ASSERT, since with the wrong folder watched each wait below would run its full five seconds
  // before failing.
  ASSERT_EQ(w->window->folder_watch()->folder().toStdString(), dos_);
  w->select(kIdDosFiles, {"b.txt"});
  ASSERT_TRUE(test::write_file(dos_ + "/new file.txt", std::string("made elsewhere")));
  // The change is noticed through the event loop, so the list is polled while events run instead
  // of being read at once.
  EXPECT_TRUE(wait_for([&] { return w->listed(kIdDosFiles, "new file.txt"); }));
  EXPECT_EQ(selected(*w, kIdDosFiles), std::set<std::string>{"b.txt"});
  ASSERT_EQ(::unlink((dos_ + "/c.txt").c_str()), 0);
  EXPECT_TRUE(wait_for([&] { return !w->listed(kIdDosFiles, "c.txt"); }));

  // Another folder entered: that one is watched.
  w->list(kIdDosFiles)->setCurrentRow(w->row_named(kIdDosFiles, "work"));
  key(w->list(kIdDosFiles), Qt::Key_Return);
  EXPECT_EQ(w->window->folder_watch()->folder().toStdString(), dos_ + "/WORK");
  ASSERT_TRUE(test::write_file(dos_ + "/WORK/later.txt", std::string("x")));
  EXPECT_TRUE(wait_for([&] { return w->listed(kIdDosFiles, "later.txt"); }));

  // The folder shown removed by another program: the side goes to its parent, which is
  // watched from then on.
  ASSERT_EQ(std::system(("rm -r " + shell_quote(dos_ + "/WORK")).c_str()), 0);
  EXPECT_TRUE(wait_for([&] { return w->lines(kIdDosPath) == std::vector<std::string>{"C:\\"}; }));
  EXPECT_EQ(w->window->folder_watch()->folder().toStdString(), dos_);
  EXPECT_FALSE(w->listed(kIdDosFiles, "work"));
}

// With the long host names a Mac name stays whole on the host ('/' as ':') and a host
// name whole on the Mac; without them the 8.3 names and the lower case come back.
TEST_F(KeysTest, LongHostNamesBothWays) {
  auto w = rig();
  w->ui().settings.LongHostNames = 1;
  ASSERT_TRUE(test::write_file(dos_ + "/Long Host Name.Text", std::string("host data")));
  // At 32 characters the name is one over what a Mac name can hold; its copy is refused further
  // down.
  ASSERT_TRUE(test::write_file(dos_ + "/" + std::string(32, 'N'), std::string("too long")));
  // The setting is changed directly, so the list shows the names in the new form only after this
  // reading.
  refresh_dos_side(w->ui());
  const auto shown = w->lines(kIdDosFiles);
  // The size is 9 because "host data" has nine characters.
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Long Host Name.Text\t" + pad_size_column(" 9")), shown.end());

  // Mac to host, plain and full.
  w->ui().settings.FullMacCopy = 0;
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"Report Draft/2024", "Read Me"});
  w->press(kIdCopy);
  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  EXPECT_EQ(test::read_file(dos_ + "/Report Draft:2024"), test::read_file(dir_.file("payload")));
  EXPECT_TRUE(test::file_exists(dos_ + "/Read Me"));
  EXPECT_TRUE(w->listed(kIdDosFiles, "Report Draft:2024"));
  w->ui().settings.FullMacCopy = 1;
  w->select(kIdMacFiles, {"Read Me"});
  w->press(kIdCopy);
  // Only the three added files are checked: "Read Me" itself is already there from the plain copy
  // and would prove nothing.
  for (const char* side : {".m~", ".m~r", ".m~f"}) EXPECT_TRUE(test::file_exists(dos_ + "/Read Me" + side)) << side;

  // Host to Mac: the name kept, case and all; one over 31 characters refused.
  w->focus(kIdDosFiles);
  // The good name and the bad one go in one batch, which shows that refusing one file does not
  // keep the other from being copied.
  w->select(kIdDosFiles, {"Long Host Name.Text", std::string(32, 'N')});
  w->press(kIdCopy);
  EXPECT_NE(hls().find("Long Host Name.Text\n"), std::string::npos) << hls();
  // Searching for a run of Ns, not the whole line, also catches a copy whose name was shortened to
  // fit.
  EXPECT_EQ(hls().find("NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"), std::string::npos) << hls();
  EXPECT_EQ(w->messages(), std::vector<std::string>{"The name " + std::string(32, 'N') +
                                                    " is longer than the 31 characters of a Mac name."});

  // Off: lower case on the host side, 8.3 names to the host.
  w->ui().settings.LongHostNames = 0;
  w->ui().settings.FullMacCopy = 0;
  refresh_dos_side(w->ui());
  const auto lower = w->lines(kIdDosFiles);
  EXPECT_NE(std::find(lower.begin(), lower.end(), "long host name.text\t" + pad_size_column(" 9")), lower.end());
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"Report Draft/2024"});
  w->press(kIdCopy);
  // The space is dropped, the first eight letters of "reportdraft" give "reportdr" and the next
  // three, "aft", become the extension; the slash and 2024 are lost.
  EXPECT_TRUE(test::file_exists(dos_ + "/reportdr.aft")) << "8.3 name";
}

}  // namespace
}  // namespace ferry

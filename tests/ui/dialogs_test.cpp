// The start screen's drive choice, the cartridge choice, the name entry, the banner,
// the templates in dialog units, help mode and the help file.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/banner.h"
#include "ui/help_file.h"
#include "ui/help_window.h"
#include "ui_test_app.h"

namespace ferry {
namespace {

TEST(StartScreen, DriveWithoutAnImageShowsNoMedium) {
  // The drive number counts from 0, so drive B is 1, the same key that "b=" gets in the command
  // line test at the end.
  test::TempDir dir;
  // No image at all: drive B holds no medium, the Mac side says so.
  test::WindowRig w("", dir.path(), {}, kItemDriveB);
  ASSERT_TRUE(w.started);
  EXPECT_EQ(w.ui().vs->drive, 1);
  EXPECT_TRUE(w.lines(kIdMacFiles).empty());
  const auto status = w.lines(kIdMacStatus);
  // A fatal check, because the next line indexes the second status line and would read past the
  // end of a shorter list.
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[1], "        No Mac diskette in drive B: ");
  EXPECT_TRUE(w.ui().vs->marks.no_disk);
}

TEST(StartScreen, CartridgeThatDoesNotAnswerAsksAgainOrGivesUp) {
  // Qt cannot construct a widget before a QApplication exists, so this call has to precede the
  // dialog.
  test::ui_app();
  test::TempDir dir;
  Session s(DriveImages{}, {{'C', dir.path()}});
  test::MessageScript script;
  script.attach(s.sink);
  CarDrive d(s.ui, nullptr);
  // The child widgets are looked up by object name, and these names are numbers written as text.
  auto* list = d.findChild<QComboBox*>("57");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 7);
  // Entry n stands for drive 0x80 + n: index 6 gives 0x86, and index 1 in the next test gives
  // 0x81.
  EXPECT_EQ(list->itemText(6), "7th drive: 0x86");

  // The parameter query's own message comes first, then the choice's.
  script.sink.answer({MsgAnswer::ok, MsgAnswer::ok});  // OK: pick another entry
  d.choose();
  EXPECT_TRUE(script.has("Disk Unknown -- insert cartridge and reboot!"));
  EXPECT_EQ(d.result(), 0);  // still open
  // The first message is answered with OK again. The cancel goes to the second one, and that is
  // what ends the dialog with 2.
  script.sink.answer({MsgAnswer::ok, MsgAnswer::cancel});
  d.choose();
  EXPECT_EQ(d.result(), 2);
}

TEST(StartScreen, CartridgeWithAnImageBecomesTheMacDrive) {
  test::ui_app();
  test::TempDir dir;
  ASSERT_TRUE(test::write_file(dir.file("cart.img"), std::string(512 * 100, '\0')));
  // The image is registered under 0x81, so index 1 of the list has to be selected below for
  // choose() to find it.
  Session s(DriveImages{{0x81, dir.file("cart.img")}}, {{'C', dir.path()}});
  CarDrive d(s.ui, nullptr);
  d.findChild<QComboBox*>("57")->setCurrentIndex(1);
  d.choose();
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(s.drives.drive(), 0x81);
}

TEST(StartScreen, TemplatesArePlacedInDialogUnitsOfTheDialogFont) {
  test::ui_app();
  test::TempDir dir;
  Session s(DriveImages{}, {{'C', dir.path()}});
  FirstScreen f(s.ui, nullptr);
  // Horizontal units are a quarter of base_x and vertical units an eighth of base_y. Multiplying
  // before dividing keeps the precision: with base_x 7, 57 units give 399 / 4 = 99 pixels, while
  // 57 * (7 / 4) would give only 57.
  const DialogUnits du = f.units();
  EXPECT_EQ(f.width(), 324 * du.base_x / 4);
  EXPECT_EQ(f.height(), 246 * du.base_y / 8);
  auto* a = f.findChild<QPushButton*>("49");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(), "Drive  &A");
  EXPECT_TRUE(a->isDefault());
  EXPECT_EQ(a->geometry(), QRect(57 * du.base_x / 4, 213 * du.base_y / 8, 38 * du.base_x / 4, 12 * du.base_y / 8));
  EXPECT_NE(f.findChild<QWidget*>("53"), nullptr);
  // Cancel ends with 0.
  f.findChild<QPushButton*>("2")->click();
  EXPECT_EQ(f.result(), 0);
}

TEST(NameEntry, ShowsThePromptAndReturnsTheTypedText) {
  test::ui_app();
  test::TempDir dir;
  Session s(DriveImages{}, {{'C', dir.path()}});
  s.ui.prompt = "Please enter the directory name:";
  FileNameDialog d(s.ui, nullptr);
  EXPECT_EQ(d.findChild<QLabel*>("66")->text(), "Please enter the directory name:");
  // The prompt field works in both directions. The dialog takes its text and leaves it empty, and
  // OK later puts the typed name into the same field.
  EXPECT_TRUE(s.ui.prompt.empty());
  auto* edit = d.findChild<QLineEdit*>("65");
  auto* ok = d.findChild<QPushButton*>("1");
  EXPECT_TRUE(ok->isEnabled());
  // The button starts enabled. QLineEdit signals textChanged only for a real change, so "x" goes
  // in first to make the clearing count as one.
  edit->setText("x");
  edit->setText("");
  EXPECT_FALSE(ok->isEnabled());
  edit->setText("new folder");
  EXPECT_TRUE(ok->isEnabled());
  ok->click();
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(s.ui.prompt, "new folder");
}

TEST(Banner, BarsSpellTheNameInsideTheClientAndFlyInToTheirPlaces) {
  const QRect client(0, 0, 567, 400);
  const auto bars = banner_bars(client);
  ASSERT_FALSE(bars.empty());
  // Integer division makes a cell 4 pixels here. Each bar is then 5 high and a multiple of 4 plus
  // 1 wide, with tops at 40, 48, 56 and so on.
  const int s = 567 / 140;
  for (const BannerBar& b : bars) {
    EXPECT_TRUE(client.contains(b.place)) << b.place.x();
    EXPECT_EQ(b.place.height(), s + 1);
    EXPECT_EQ((b.place.width() - 1) % s, 0);
    EXPECT_EQ((b.place.top() - 10 * s) % (2 * s), 0);
  }
  // Centred: equal room left and right, within a cell.
  const int left = bars.front().place.left();
  const int width = s * banner_width_cells();
  // Halving an odd remainder loses one pixel: a width of 500 would leave 67, with 33 on the left,
  // and 67 - 66 = 1.
  EXPECT_LE(std::abs((567 - width) - 2 * left), 1);
  for (const BannerGlyph& g : banner_glyphs())
    for (const auto& row : g.rows) EXPECT_EQ(row[2] & 1, 0);

  BannerFlight f;
  // QRect::right() is the last column inside, 566, so the flight starts from 567, the first column
  // outside.
  f.start(bars, client.right() + 1);
  f.advance();
  // The first step brings bar 0 in by its own width, so that its right edge touches the client's
  // edge.
  EXPECT_EQ(f.position(0), client.right() + 1 - bars[0].place.width());
  int steps = 0;
  // The step limit turns a flight that never ends into a failure of finished() below instead of a
  // hanging test. On the way no started bar may pass to the left of its place.
  while (f.advance() && steps < 10000) {
    for (std::size_t i = 0; i < f.started(); ++i) ASSERT_GE(f.position(i), bars[i].place.left());
    ++steps;
  }
  EXPECT_TRUE(f.finished());
  for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_EQ(f.position(i), bars[i].place.left());
}

TEST(Help, ModeMapsTheListedIdentifiersAndRefusesOthers) {
  test::TempDir dir;
  test::WindowRig w("", dir.path());
  ASSERT_TRUE(w.started);
  w.window->set_help_mode(true);
  w.window->dispatch(kIdMacFiles, 4);  // a click into a file list
  EXPECT_TRUE(w.script.has("This Help Menu item is not activated."));
  EXPECT_EQ(w.script.sink.messages.back().icon, MsgIcon::none);
  // A refused choice leaves help mode on, so the user can pick something else. A listed one, as
  // below, switches it off and opens the window.
  EXPECT_TRUE(w.ui().help_mode);

  w.window->dispatch(kIdFormat, 0);  // "format": its help, not the format dialog
  EXPECT_FALSE(w.ui().help_mode);
  ASSERT_NE(w.window->help_window(), nullptr);
  EXPECT_EQ(w.window->help_window()->current_context(), 0x200Eu);

  // Several identifiers may share a context, as 5, 6 and 7 do, and 0 is the result for those that
  // have no help, such as 12.
  const std::pair<int, std::uint32_t> table[] = {
      {17, 0x2000}, {18, 0x2001}, {19, 0x2002}, {36, 0x2003}, {34, 0x2004}, {35, 0x2005},
      {37, 0x2006}, {0, 0x200B},  {1, 0x200B},  {2, 0x200F},  {3, 0x200E},  {4, 0x200D},
      {5, 0x200C},  {6, 0x200C},  {7, 0x200C},  {12, 0},      {4097, 0},    {4102, 0}};
  for (const auto& [id, context] : table) EXPECT_EQ(help_context_of(id), context) << id;
}

TEST(Help, KeysTurnHelpModeOnAndOffAndF1OverAMenuNamesItsItem) {
  test::TempDir dir;
  test::WindowRig w("", dir.path());
  ASSERT_TRUE(w.started);
  auto key = [&](QWidget* to, int k, Qt::KeyboardModifiers m) {
    // sendEvent delivers at once and does not take ownership, so an event on the stack is fine and
    // no focus is needed.
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(to, &e);
  };
  key(w.list(kIdDosFiles), Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_TRUE(w.ui().help_mode);
  key(w.list(kIdDosFiles), Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(w.ui().help_mode);
  EXPECT_EQ(w.window->help_window(), nullptr);

  // F1 alone: the index.
  key(w.list(kIdDosFiles), Qt::Key_F1, Qt::NoModifier);
  ASSERT_NE(w.window->help_window(), nullptr);
  EXPECT_EQ(w.window->help_window()->current_context(), kHelpIndexContext);

  // F1 over the open File menu with "Un-select all files" highlighted: its help.
  QAction* item = w.window->menu_action(kMenuUnselectAll);
  ASSERT_NE(item, nullptr);
  auto* menu = qobject_cast<QMenu*>(item->parent());
  ASSERT_NE(menu, nullptr);
  // popup() returns immediately, where exec() would block the test until the menu closed.
  menu->popup(QPoint(10, 10));
  menu->setActiveAction(item);
  key(menu, Qt::Key_F1, Qt::NoModifier);
  QApplication::processEvents();
  EXPECT_FALSE(w.ui().help_mode);
  // The window still showed the index from the step above, so this context proves that the topic
  // was replaced.
  EXPECT_EQ(w.window->help_window()->current_context(), 0x2001u);
}

TEST(Help, FileHoldsATopicForEveryContextTheProgramOpens) {
  const auto file = load_help_file(QStringLiteral(FERRY_HELP_SOURCE));
  ASSERT_TRUE(file.has_value());
  // The list covers each nonzero context in the mapping table above, plus some others. A new
  // context in that mapping needs a topic in the help file and an entry here.
  for (std::uint32_t c : {0x0u, 0x2000u, 0x2001u, 0x2002u, 0x2003u, 0x2004u, 0x2005u, 0x2006u,
                          0x200Bu, 0x200Cu, 0x200Du, 0x200Eu, 0x200Fu, 0x3003u, 0xFFFFu}) {
    const HelpTopic* t = file->find(c);
    ASSERT_NE(t, nullptr) << std::hex << c;
    EXPECT_FALSE(t->title.isEmpty());
    EXPECT_FALSE(t->lines.isEmpty());
  }
}

TEST(Help, ParsesTopicsListsAndLinks) {
  // Text ahead of the first heading and a heading without a number start no topic, so two remain.
  // Contexts may be hexadecimal or decimal: the link to 0x20 means the topic headed 32.
  const HelpFile f = parse_help_file(QStringLiteral(
      "comment before\n@ 0x10 First\nline one\nline two\n\n* item {0x20 next}\n# hidden\n"
      "@ bad heading\nlost\n@ 32 Second\ntext\n"));
  ASSERT_EQ(f.topics.size(), 2u);
  EXPECT_EQ(f.topics[0].context, 0x10u);
  EXPECT_EQ(f.topics[1].context, 32u);
  // Adjacent lines join into one paragraph with a space, and lines starting with # are left out.
  const QString html = help_topic_html(f.topics[0]);
  EXPECT_TRUE(html.contains("<p>line one line two</p>"));
  EXPECT_TRUE(html.contains("<li>item <a href=\"help:0x20\">next</a></li>"));
  EXPECT_FALSE(html.contains("hidden"));
}

TEST(Help, LongProgramFolderMakesEveryRequestFail) {
  EXPECT_EQ(help_file_path("/usr/bin/ferrydisk"), "/usr/bin/zuvez.hlp");
  // 114 letters and two slashes make a folder of 116 characters, the longest that still gets the
  // file name. With one more, "?" takes the name's place.
  const QString dir116 = "/" + QString(114, 'd') + "/";
  EXPECT_EQ(help_file_path(dir116 + "ferrydisk"), dir116 + "zuvez.hlp");
  const QString dir117 = "/" + QString(115, 'd') + "/";
  EXPECT_EQ(help_file_path(dir117 + "ferrydisk"), dir117 + "?");

  test::TempDir dir;
  test::WindowRig w("", dir.path());
  // The path is set by hand to what such a folder yields. Opening then has to return false and
  // also tell the user.
  w.ui().help_path = (dir117 + "?").toStdString();
  EXPECT_FALSE(w.window->open_help(0x2000));
  ASSERT_FALSE(w.script.sink.messages.empty());
}

TEST(Session, CommandLinePutsImagesIntoDrives) {
  test::TempDir dir;
  ASSERT_TRUE(test::write_file(dir.file("floppy.img"), std::string(2880 * 512, '\0')));
  ASSERT_TRUE(test::write_file(dir.file("cart.img"), std::string(4000 * 512, '\0')));
  std::string error;
  // A bare path gets its drive from the parser: the image of 2880 sectors goes to drive 0, the one
  // of 4000 sectors to 0x80.
  auto a = parse_drive_arguments({QString::fromStdString(dir.file("floppy.img"))}, &error);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at(0), dir.file("floppy.img"));
  auto b = parse_drive_arguments({QString::fromStdString(dir.file("cart.img"))}, &error);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->count(0x80), 1u);
  // The option takes its value as the next argument or after an equals sign, and the drive as a
  // letter or a number. The second equals sign in "--drive=0x83=/z.img" separates drive and path.
  auto c = parse_drive_arguments({"--drive", "b=/x/y.img", "--drive=0x83=/z.img"}, &error);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->at(1), "/x/y.img");
  EXPECT_EQ(c->at(0x83), "/z.img");
  EXPECT_FALSE(parse_drive_arguments({"--drive", "0x90=/z.img"}, &error));
  EXPECT_FALSE(parse_drive_arguments({"--bogus"}, &error));
}

}  // namespace
}  // namespace ferry

// The main window's layout table and its guard.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "ui/frame_window.h"
#include "ui/layout.h"
#include "ui/metrics.h"
#include "ui/pane_actions.h"

#include <sys/stat.h>
#include <unistd.h>
#include "ui_test_app.h"

namespace ferry {
namespace {

struct Expected {
  int id, left, top, right, bottom;
};

TEST(Layout, RectanglesFollowTheTableForCharacterWidthAndLineHeight) {
  // cw 8, lh 16 on a 1000 x 700 client: half 500, button row from 2 to 26.
  const Expected table[] = {
      {kIdDosButton, 505, 2, 545, 26},  {kIdMacButton, 455, 2, 495, 26},
      {kIdOptions, 931, 2, 995, 26},    {kIdFormat, 874, 2, 930, 26},
      {kIdDelete, 817, 2, 873, 26},     {kIdBinary, 5, 2, 69, 26},
      {kIdText, 70, 2, 118, 26},        {kIdCopy, 119, 2, 199, 26},
      {kIdMacPath, 5, 28, 495, 64},     {kIdDosPath, 505, 28, 995, 64},
      {kIdMacStatus, 45, 636, 495, 680}, {kIdDosStatus, 545, 636, 995, 680},
      {kIdMacFiles, 5, 65, 495, 635},   {kIdDosFiles, 505, 65, 995, 635},
  };
  ControlRects r{};
  unsigned min_width = 0;
  ASSERT_TRUE(layout_controls(Rect{0, 0, 1000, 700}, 8, 16, min_width, r));
  for (const Expected& e : table) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(r[e.id].left, e.left);
    EXPECT_EQ(r[e.id].top, e.top);
    EXPECT_EQ(r[e.id].right, e.right);
    EXPECT_EQ(r[e.id].bottom, e.bottom);
  }
  EXPECT_EQ(min_width, 56u * 8);
}

TEST(Layout, OffsetClientRectangleMovesEverything) {
  ControlRects a{}, b{};
  unsigned m1 = 0, m2 = 0;
  ASSERT_TRUE(layout_controls(Rect{0, 0, 800, 600}, 7, 14, m1, a));
  ASSERT_TRUE(layout_controls(Rect{10, 20, 810, 620}, 7, 14, m2, b));
  for (int id = 0; id < kControlCount; ++id) {
    EXPECT_EQ(b[id].left - a[id].left, 10) << id;
    EXPECT_EQ(b[id].bottom - a[id].bottom, 20) << id;
  }
}

TEST(Layout, GuardKeepsControlsWhenNarrowerThanTheButtons) {
  ControlRects r{};
  unsigned min_width = 0;
  ASSERT_TRUE(layout_controls(Rect{0, 0, 1000, 700}, 8, 16, min_width, r));
  const ControlRects before = r;

  // 2 * half = 456 is below 448 + 10: nothing moves, the minimum stays.
  EXPECT_FALSE(layout_controls(Rect{0, 0, 457, 300}, 8, 16, min_width, r));
  EXPECT_EQ(min_width, 448u);
  for (int id = 0; id < kControlCount; ++id) EXPECT_EQ(r[id].right, before[id].right) << id;

  // 458 is enough: the layout runs again.
  EXPECT_TRUE(layout_controls(Rect{0, 0, 458, 300}, 8, 16, min_width, r));
  EXPECT_EQ(r[kIdOptions].right, 453);
}

bool overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// At the minimum client size nothing is cut: the buttons lie apart within their halves,
// the lists show their lines, the status boxes hold their line.
TEST(Layout, AtTheMinimumSizeNothingOverlaps) {
  for (const auto& [cw, lh] : {std::pair{8, 16}, std::pair{7, 14}, std::pair{10, 20}, std::pair{12, 22}}) {
    SCOPED_TRACE(cw);
    const ClientSize least = minimum_client_size(cw, lh);
    ControlRects r{};
    unsigned min_width = 0;
    ASSERT_TRUE(layout_controls(Rect{0, 0, least.width, least.height}, cw, lh, min_width, r));
    // A second run (the guard now knows the buttons' width) still lays out.
    ASSERT_TRUE(layout_controls(Rect{0, 0, least.width, least.height}, cw, lh, min_width, r));
    for (int a = 0; a < kControlCount; ++a) {
      EXPECT_GE(r[a].left, 0) << a;
      EXPECT_LE(r[a].right, least.width) << a;
      EXPECT_LT(r[a].top, r[a].bottom) << a;
      for (int b = a + 1; b < kControlCount; ++b) EXPECT_FALSE(overlap(r[a], r[b])) << a << " " << b;
    }
    for (int id : {kIdMacButton, kIdBinary, kIdText, kIdCopy}) EXPECT_LE(r[id].right, least.width / 2) << id;
    for (int id : {kIdDosButton, kIdDelete, kIdFormat, kIdOptions}) EXPECT_GE(r[id].left, least.width / 2) << id;
    for (int id : {kIdMacFiles, kIdDosFiles}) EXPECT_GE(r[id].bottom - r[id].top, kMinListLines * lh) << id;
    for (int id : {kIdMacStatus, kIdDosStatus}) EXPECT_GE(r[id].right - r[id].left, 36 * cw) << id;
    for (int id : {kIdMacFiles, kIdDosFiles}) EXPECT_GE(r[id].right - r[id].left, (20 + 2 + 11 + 2 + 11) * cw) << id;
    EXPECT_LE(r[kIdMacStatus].bottom, least.height - lh);  // the bottom line stays free
  }
}

// The window cannot be made smaller than that, and its file lists fit their columns to
// ten-digit sizes and to the longest name, cut with an ellipsis beyond 32 characters.
TEST(Layout, TheWindowKeepsItsMinimumAndTheColumnsFitTheirLines) {
  test::TempDir dir;
  const std::string dos = dir.file("dos");
  ASSERT_EQ(::mkdir(dos.c_str(), 0755), 0);
  ASSERT_TRUE(test::write_file(dos + "/" + std::string(60, 'w') + ".txt", std::string("x")));
  test::WindowRig w("", dos);
  ASSERT_TRUE(w.started);
  w.window->resize(100, 100);
  const ClientSize least = minimum_client_size(w.ui().metrics.cw, w.ui().metrics.lh);
  EXPECT_GE(w.window->client()->minimumWidth(), least.width);
  EXPECT_GE(w.window->client()->minimumHeight(), least.height);
  EXPECT_GE(w.window->minimumSizeHint().width(), least.width);

  ListBox* list = w.list(kIdDosFiles);
  const QFontMetrics fm(list->font());
  EXPECT_GE(list->number_column_width(), fm.horizontalAdvance(QStringLiteral("4294967295")));
  EXPECT_EQ(list->name_column_width(), ListBox::kMaxNameChars * fm.averageCharWidth());
  ASSERT_EQ(list->tab_stops().size(), 1u);
  EXPECT_GT(list->tab_stops()[0], list->name_column_width());
  // A short name: the name column shrinks to its least width, the Mac list keeps three columns.
  ::unlink((dos + "/" + std::string(60, 'w') + ".txt").c_str());
  refresh_dos_side(w.ui());
  EXPECT_EQ(list->name_column_width(), ListBox::kMinNameChars * fm.averageCharWidth());
  EXPECT_EQ(w.list(kIdMacFiles)->tab_stops().size(), 2u);
}

// The two texts of the bottom line never overprint each other: in a narrow window the
// notice is cut short before the publisher's line, or left out.
TEST(Layout, BottomLineNoticeStopsShortOfThePublisherLine) {
  test::ui_app();
  const QFontMetrics fm(fixed_font());
  const int notice = fm.horizontalAdvance(ClientArea::notice_text());
  const int publisher = fm.horizontalAdvance(ClientArea::publisher_text());
  EXPECT_EQ(ClientArea::fitted_notice(fm, notice + publisher + 10 * fm.averageCharWidth()),
            ClientArea::notice_text());
  const int cw = fm.averageCharWidth();
  for (int width : {notice + publisher, notice, publisher + 5 * cw, publisher, 40, 0}) {
    const QString shown = ClientArea::fitted_notice(fm, width);
    SCOPED_TRACE(width);
    EXPECT_TRUE(shown.isEmpty() || fm.horizontalAdvance(shown) + publisher < width);
    EXPECT_NE(shown, ClientArea::notice_text());
  }
}

}  // namespace
}  // namespace ferry

// The main window's layout table and its guard.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "ui/frame_window.h"
#include "ui/layout.h"
#include "ui/metrics.h"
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

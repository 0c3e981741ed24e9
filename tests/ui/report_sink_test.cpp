// The window's reporting services: message boxes through the answer hook, the activity
// indicator drawn by exclusive or in the icon spot of the window at work, the progress
// bar with its shadow and colours.
#include <gtest/gtest.h>

#include <QLabel>

#include "ui/activity_spot.h"
#include "ui/progress_bar_item.h"
#include "ui/qt_report_sink.h"
#include "ui/wedge.h"
#include "ui_test_app.h"

namespace ferry {
namespace {

QImage snapshot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(ReportSink, MessagesGoToTheHookWithTheirButtonsAndIcons) {
  test::ui_app();
  ReportState rs;
  QtReportSink sink(&rs);
  rs.sink = &sink;
  test::MessageScript script;
  script.attach(sink);
  script.sink.answer(MsgAnswer::retry);
  EXPECT_EQ(message_box(&rs, "Floppy diskette reset error.", MsgButtons::retry_cancel, MsgIcon::exclamation),
            MsgAnswer::retry);
  ASSERT_EQ(script.sink.messages.size(), 1u);
  EXPECT_EQ(script.sink.messages[0].buttons, MsgButtons::retry_cancel);
  EXPECT_EQ(script.sink.messages[0].icon, MsgIcon::exclamation);
}

TEST(ReportSink, WedgeDrawnTwiceLeavesTheSpotAsItWas) {
  test::ui_app();
  QWidget dialog;
  dialog.resize(100, 100);
  auto* spot = new ActivitySpot(&dialog, QPixmap(), QRect(0, 0, 30, 30));
  spot->setObjectName("53");
  spot->setGeometry(10, 10, 32, 32);
  ReportState rs;
  QtReportSink sink(&rs);
  rs.sink = &sink;
  sink.set_owner(&dialog);

  activity_reset(&rs);  // before the main window is ready: item 53 of the owner
  EXPECT_EQ(sink.activity_square().right - sink.activity_square().left, 30);
  const QImage first = snapshot(*spot);
  EXPECT_EQ(spot->wedges().wedges().size(), 1u);

  activity_tick(&rs, 1);
  const QImage second = snapshot(*spot);
  EXPECT_NE(first, second);
  EXPECT_EQ(spot->wedges().wedges().size(), 1u);

  activity_tick(&rs, 7);  // seven positions: the wedge stays where it was
  EXPECT_EQ(snapshot(*spot), second);

  // Drawing the current wedge once more erases it: the bare background is back.
  const Rect e = sink.activity_square();
  const int cx = (e.left + e.right) / 2;
  spot->toggle_wedge(Wedge{e, QPoint(e.right, e.top), QPoint(cx, e.top)});
  spot->toggle_wedge(Wedge{e, QPoint(e.right, e.top), QPoint(cx, e.top)});
  EXPECT_EQ(snapshot(*spot), second);
}

TEST(ReportSink, EachPositionIsTheSliceFromItsRimPointBackToThePrevious) {
  const Rect square{10, 20, 40, 50};  // cx 25, cy 35
  struct Case {
    int position;
    QPoint from, to;
  } cases[] = {
      {1, {40, 20}, {25, 20}},  // top right back to top centre
      {2, {40, 35}, {40, 20}},  // right centre back to top right
      {3, {40, 50}, {40, 35}},
      {5, {10, 50}, {25, 50}},
      {6, {10, 35}, {10, 50}},
      {7, {10, 20}, {10, 35}},
      {0, {25, 20}, {10, 20}},  // position 0 closes on rim point 7
  };
  for (const Case& c : cases) {
    const Wedge w = activity_wedge(square, c.position);
    EXPECT_EQ(w.ellipse.left, 10);
    EXPECT_EQ(w.ellipse.bottom, 50);
    EXPECT_EQ(w.from, c.from) << c.position;
    EXPECT_EQ(w.to, c.to) << c.position;
  }
}

TEST(ReportSink, WedgeCombinesByExclusiveOrWithWhatIsUnder) {
  test::ui_app();
  // The colour's entry in the 16-colour palette combined with each pixel's entry.
  const std::pair<QColor, QColor> table[] = {
      {QColor(255, 255, 255), QColor(0, 255, 0)},   // white: green
      {QColor(192, 192, 192), QColor(0, 128, 0)},   // the window's face: dark green
      {QColor(0, 0, 0), QColor(128, 0, 128)},       // black: dark magenta
      {QColor(0, 128, 0), QColor(192, 192, 192)}};  // and back
  for (const auto& [under, shown] : table) {
    QImage img(30, 30, QImage::Format_RGB32);
    img.fill(under);
    WedgeSet set;
    set.toggle(Wedge{Rect{0, 0, 30, 30}, QPoint(30, 0), QPoint(15, 0)});
    set.paint(img, QPoint(0, 0));
    EXPECT_EQ(QColor(img.pixel(20, 4)), shown) << under.name().toStdString();  // in the slice
    EXPECT_EQ(QColor(img.pixel(4, 20)), under);  // outside it
  }
}

TEST(ReportSink, WedgeAnglesRunCounterClockwiseOverOneEighth) {
  int start = 0, span = 0;
  wedge_angles(Wedge{Rect{0, 0, 30, 30}, QPoint(30, 0), QPoint(15, 0)}, start, span);
  EXPECT_EQ(start, 45 * 16);
  EXPECT_EQ(span, 45 * 16);
  // From the top (point 0) counter-clockwise to the top-left corner (point 7).
  wedge_angles(Wedge{Rect{0, 0, 30, 30}, QPoint(15, 0), QPoint(0, 0)}, start, span);
  EXPECT_EQ(start, 90 * 16);
  EXPECT_EQ(span, 45 * 16);
}

TEST(ReportSink, ProgressDrawsIntoItems70And71OfTheOwner) {
  test::ui_app();
  QWidget dialog;
  dialog.resize(300, 100);
  auto* bar = new ProgressBarItem(&dialog, QRect(40, 20, 200, 20));
  bar->setObjectName("70");
  auto* pct = new QLabel(&dialog);
  pct->setObjectName("71");
  ReportState rs;
  QtReportSink sink(&rs);
  rs.sink = &sink;
  sink.set_owner(&dialog);

  progress_report(&rs, 0);  // empty bar with its shadow
  EXPECT_EQ(pct->text(), "0%");
  const QRect b = bar->bar_rect();
  EXPECT_EQ(QColor(bar->image().pixel(b.left() + 5, b.top() + 5)), QColor(192, 192, 192));
  EXPECT_EQ(QColor(bar->image().pixel(b.left() - 2, b.bottom() + 2)), QColor(Qt::black));

  // A data fork of 8193 bytes: two chunks, the first shows 50% in red.
  rs.fork_selector = ForkSelector::data;
  rs.entry_data_length = 8193;
  progress_report(&rs, 1);
  EXPECT_EQ(pct->text(), "50%");
  EXPECT_EQ(QColor(bar->image().pixel(b.left() + 5, b.top() + 5)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(bar->image().pixel(b.left() + b.width() * 3 / 4, b.top() + 5)), QColor(192, 192, 192));

  // Percentage mode of the format: magenta.
  rs.fork_selector = ForkSelector::percentage;
  progress_report(&rs, 37);
  EXPECT_EQ(pct->text(), "37%");
  EXPECT_EQ(QColor(bar->image().pixel(b.left() + 5, b.top() + 5)), QColor(255, 0, 255));

  // The Finder information in blue, the resource fork in grey.
  rs.fork_selector = ForkSelector::finder_file;
  progress_report(&rs, 1);
  EXPECT_EQ(QColor(bar->image().pixel(b.left() + 5, b.top() + 5)), QColor(0, 0, 255));
  rs.fork_selector = ForkSelector::resource;
  rs.entry_resource_length = 8193;
  progress_report(&rs, 1);
  EXPECT_EQ(QColor(bar->image().pixel(b.left() + 5, b.top() + 5)), QColor(192, 192, 192));
}

}  // namespace
}  // namespace ferry

// A dialog's message box stands beside the dialog: below, above, right or left of it as
// the screen allows, never over it while there is room elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "ui/box_placement.h"
#include "ui/qt_report_sink.h"
#include "ui_test_app.h"

namespace ferry {
namespace {

TEST(BoxPlacement, BesideTheDialogWhereTheScreenHasRoom) {
  const QRect screen(0, 0, 1000, 800);
  const QSize box(300, 120);
  struct Case {
    QRect owner;
    QPoint at;
  };
  const Case cases[] = {
      {QRect(300, 100, 400, 300), QPoint(349, 408)},   // below, centred
      {QRect(300, 500, 400, 250), QPoint(349, 372)},   // no room below: above
      {QRect(0, 50, 500, 700), QPoint(508, 339)},      // nor above: right
      {QRect(500, 50, 500, 700), QPoint(192, 339)},    // nor right: left
      {QRect(-10, 100, 200, 300), QPoint(0, 408)},     // kept on the screen
      {QRect(0, 0, 1000, 800), QPoint(349, 680)},      // no room anywhere: at the bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner.top());
    const QPoint p = place_beside(c.owner, box, screen);
    EXPECT_EQ(p, c.at);
    EXPECT_TRUE(screen.contains(QRect(p, box)));
    if (c.owner != screen) {
      EXPECT_FALSE(QRect(p, box).intersects(c.owner));
    }
  }
}

TEST(BoxPlacement, AMessageOverADialogLeavesTheDialogInView) {
  test::ui_app();
  QDialog owner;
  owner.resize(300, 150);
  owner.move(50, 50);
  owner.show();
  QRect shown;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->frameGeometry();
      box->accept();
    }
  });
  show_message_box(&owner, "Overwrite existing DOS file readme.txt ?", MsgButtons::ok, MsgIcon::exclamation);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_FALSE(shown.intersects(owner.frameGeometry())) << shown.x() << "," << shown.y();
}

}  // namespace
}  // namespace ferry

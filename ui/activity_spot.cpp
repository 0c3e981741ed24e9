// The start screen's icon spot.
#include "ui/activity_spot.h"

#include <QPainter>

namespace ferry {

ActivitySpot::ActivitySpot(QWidget* parent, const QPixmap& icon, const QRect& spot)
    : QWidget(parent), icon_(icon), spot_(spot) {}

Rect ActivitySpot::activity_square() {
  // Each request for the square starts from an empty wedge set, and the repaint shows the bare
  // icon.
  wedges_.clear();
  repaint();
  // The right and bottom edges are exclusive: a 20 by 20 spot at (6, 6) gives 6, 6, 26, 26.
  return Rect{spot_.left(), spot_.top(), spot_.left() + spot_.width(), spot_.top() + spot_.height()};
}

void ActivitySpot::toggle_wedge(const Wedge& w) {
  wedges_.toggle(w);
  repaint();
}

void ActivitySpot::paintEvent(QPaintEvent*) {
  QImage img(size(), QImage::Format_RGB32);
  img.fill(palette().color(backgroundRole()));
  {
    QPainter p(&img);
    p.drawPixmap(0, 0, icon_);
  }
  wedges_.paint(img, QPoint(0, 0));
  QPainter p(this);
  p.drawImage(0, 0, img);
}

}  // namespace ferry

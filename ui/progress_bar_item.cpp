// The progress bar drawing.
#include "ui/progress_bar_item.h"

#include <QPainter>
#include <cstdint>

namespace ferry {

namespace {
constexpr int kShadow = 4;  // the shadow's offset, left and down
}

ProgressBarItem::ProgressBarItem(QWidget* parent, const QRect& bar) : QWidget(parent) {
  // The widget is 4 pixels wider and taller than the bar, so bar_ starts at x = 4 inside it. A bar
  // at (10, 20) of 200 x 16 gives a widget at (6, 20) of 204 x 20.
  setGeometry(bar.adjusted(-kShadow, 0, 0, kShadow));
  bar_ = QRect(kShadow, 0, bar.width(), bar.height());
  image_ = QImage(size(), QImage::Format_RGB32);
  image_.fill(parent ? parent->palette().color(QPalette::Window) : QColor(Qt::lightGray));
}

QColor ProgressBarItem::colour(int colour_index) {
  switch (colour_index) {
    case 1: return QColor(255, 0, 0);
    case 2: return QColor(0, 0, 255);
    case 3: return QColor(255, 0, 255);
    default: return QColor(192, 192, 192);
  }
}

void ProgressBarItem::draw(int percent, int colour_index) {
  {
    QPainter p(&image_);
    // Only colour 0 paints the shadow, at full length whatever the percentage, and before the bar
    // so that the bar lies on top.
    if (colour_index == 0) p.fillRect(bar_.translated(-kShadow, kShadow), Qt::black);
    // The division rounds down: 33 percent of a 150-pixel bar gives 49 pixels. At 0 percent
    // nothing is painted over the earlier bar.
    const std::int32_t width = static_cast<std::int32_t>(percent) * bar_.width() / 100;
    if (width > 0) p.fillRect(QRect(bar_.left(), bar_.top(), width, bar_.height()), colour(colour_index));
  }
  repaint();
}

void ProgressBarItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

}  // namespace ferry

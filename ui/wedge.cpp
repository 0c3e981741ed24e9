// Exclusive-or pie slices of the activity indicator.
#include "ui/wedge.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ferry {

namespace {

const QColor kWedgeColour(127, 0, 127);

// Angle in degrees of a rim point on the ellipse, counter-clockwise from three o'clock.
double rim_angle(const Rect& e, QPoint p) {
  const double cx = (e.left + e.right) / 2.0, cy = (e.top + e.bottom) / 2.0;
  const double rx = std::max(1.0, (e.right - e.left) / 2.0);
  const double ry = std::max(1.0, (e.bottom - e.top) / 2.0);
  double a = std::atan2((cy - p.y()) / ry, (p.x() - cx) / rx) * 180.0 / M_PI;
  return a < 0 ? a + 360.0 : a;
}

}  // namespace

void wedge_angles(const Wedge& w, int& start16, int& span16) {
  const double a = rim_angle(w.ellipse, w.from);
  const double b = rim_angle(w.ellipse, w.to);
  double span = b - a;
  while (span <= 0) span += 360.0;
  while (span > 360.0) span -= 360.0;
  start16 = static_cast<int>(std::lround(a * 16));
  span16 = static_cast<int>(std::lround(span * 16));
}

void WedgeSet::toggle(const Wedge& w) {
  auto it = std::find(wedges_.begin(), wedges_.end(), w);
  if (it != wedges_.end())
    wedges_.erase(it);
  else
    wedges_.push_back(w);
}

void WedgeSet::paint(QImage& image, QPoint origin) const {
  if (wedges_.empty()) return;
  QPainter p(&image);
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(Qt::NoPen);
  p.setBrush(kWedgeColour);
  p.translate(-origin);
  for (const Wedge& w : wedges_) {
    int start = 0, span = 0;
    wedge_angles(w, start, span);
    QRect r(QPoint(w.ellipse.left, w.ellipse.top), QPoint(w.ellipse.right - 1, w.ellipse.bottom - 1));
    p.drawPie(r, start, span);
  }
  p.end();
  force_opaque(image);
}

void force_opaque(QImage& image) {
  // Exclusive or also flips the alpha byte; the canvas is opaque everywhere.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) return;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] |= 0xFF000000u;
  }
}

}  // namespace ferry

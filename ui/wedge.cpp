// Exclusive-or pie slices of the activity indicator.
#include "ui/wedge.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

namespace ferry {

namespace {

// Angle in degrees of a rim point on the ellipse, counter-clockwise from three o'clock.
double rim_angle(const Rect& e, QPoint p) {
  const double cx = (e.left + e.right) / 2.0, cy = (e.top + e.bottom) / 2.0;
  const double rx = std::max(1.0, (e.right - e.left) / 2.0);
  const double ry = std::max(1.0, (e.bottom - e.top) / 2.0);
  double a = std::atan2((cy - p.y()) / ry, (p.x() - cx) / rx) * 180.0 / M_PI;
  return a < 0 ? a + 360.0 : a;
}

constexpr int kRimPoints = 8;

// Rim point i of the rectangle, clockwise from the top centre.
QPoint rim_point(const Rect& r, int i) {
  const int cx = (r.left + r.right) / 2;
  const int cy = (r.top + r.bottom) / 2;
  switch (i) {
    case 0: return {cx, r.top};
    case 1: return {r.right, r.top};
    case 2: return {r.right, cy};
    case 3: return {r.right, r.bottom};
    case 4: return {cx, r.bottom};
    case 5: return {r.left, r.bottom};
    case 6: return {r.left, cy};
    default: return {r.left, r.top};
  }
}

}  // namespace

Wedge activity_wedge(const Rect& square, int position) {
  return Wedge{square, rim_point(square, position), rim_point(square, position == 0 ? kRimPoints - 1 : position - 1)};
}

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

namespace {

// The sixteen colours of the display the indicator was designed for. Its colour
// (127, 0, 127) is entry 5 there, and exclusive or works on the entries: over the light
// grey face it shows dark green, over white green, over black dark magenta. On a true
// colour display the same bits would change (192, 192, 192) by one step only.
const QRgb kPalette16[16] = {
    qRgb(0, 0, 0),       qRgb(0, 0, 128),     qRgb(0, 128, 0),     qRgb(0, 128, 128),
    qRgb(128, 0, 0),     qRgb(128, 0, 128),   qRgb(128, 128, 0),   qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(0, 0, 255),     qRgb(0, 255, 0),     qRgb(0, 255, 255),
    qRgb(255, 0, 0),     qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(255, 255, 255)};
constexpr int kWedgeEntry = 5;

int nearest_entry(QRgb c) {
  int best = 0, best_d = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    const int dr = qRed(c) - qRed(kPalette16[i]), dg = qGreen(c) - qGreen(kPalette16[i]),
              db = qBlue(c) - qBlue(kPalette16[i]);
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

}  // namespace

void WedgeSet::paint(QImage& image, QPoint origin) const {
  if (wedges_.empty()) return;
  // The pixels covered an odd number of times, found by exclusive or on a mask.
  QImage mask(image.size(), QImage::Format_RGB32);
  mask.fill(Qt::black);
  {
    QPainter p(&mask);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.translate(-origin);
    for (const Wedge& w : wedges_) {
      int start = 0, span = 0;
      wedge_angles(w, start, span);
      QRect r(QPoint(w.ellipse.left, w.ellipse.top), QPoint(w.ellipse.right - 1, w.ellipse.bottom - 1));
      p.drawPie(r, start, span);
    }
  }
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qRed(m[x]) != 0) line[x] = kPalette16[nearest_entry(line[x]) ^ kWedgeEntry];
  }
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

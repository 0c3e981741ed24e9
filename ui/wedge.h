// The activity indicator's pie wedge, drawn by exclusive or: a canvas keeps the wedges
// drawn an odd number of times, so drawing one twice erases it.
#pragma once

#include <QImage>
#include <QPoint>
#include <vector>

#include "ui/rect.h"

namespace ferry {

struct Wedge {
  Rect ellipse;
  QPoint from, to;  // rim points; the slice runs counter-clockwise from `from` to `to`
  bool operator==(const Wedge& o) const {
    return ellipse.left == o.ellipse.left && ellipse.top == o.ellipse.top &&
           ellipse.right == o.ellipse.right && ellipse.bottom == o.ellipse.bottom &&
           from == o.from && to == o.to;
  }
};

// The activity indicator at `position` (0..7) of its turn in `square`: the slice from rim
// point `position` counter-clockwise to rim point `position` - 1, the eight rim points
// running clockwise from the top centre through the corners and the sides' centres.
Wedge activity_wedge(const Rect& square, int position);

// Qt's angles (sixteenths of a degree, counter-clockwise from three o'clock) of the
// slice: start at `from`, span counter-clockwise to `to`, in (0, 360] degrees.
void wedge_angles(const Wedge& w, int& start16, int& span16);

class WedgeSet {
 public:
  // Drawing by exclusive or: a wedge drawn again is erased.
  void toggle(const Wedge& w);
  void clear() { wedges_.clear(); }
  bool empty() const { return wedges_.empty(); }
  const std::vector<Wedge>& wedges() const { return wedges_; }
  // Combines every wedge with the image by exclusive or of the colour (127, 0, 127) in the
  // 16-colour display palette (each pixel taken as its nearest entry), so the wedge shows
  // on any background; `origin` is the image's top-left corner in the wedges' coordinates.
  void paint(QImage& image, QPoint origin) const;

 private:
  std::vector<Wedge> wedges_;
};

// Sets every pixel of an RGB32 image opaque again after exclusive-or drawing.
void force_opaque(QImage& image);

// Where the activity indicator turns: a widget that keeps a WedgeSet and repaints
// itself at once when a wedge changes.
class WedgeCanvas {
 public:
  virtual ~WedgeCanvas() = default;
  // The indicator's square in the canvas's coordinates; the canvas's icon is redrawn
  // (any wedge on it erased).
  virtual Rect activity_square() = 0;
  virtual void toggle_wedge(const Wedge& w) = 0;
};

}  // namespace ferry

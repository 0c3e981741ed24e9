// The placement of a dialog's message box.
#include "ui/box_placement.h"

#include <algorithm>

namespace ferry {

namespace {
constexpr int kGap = 8;  // pixels between the dialog's frame and the box

// When high is below low, low wins.
int clamp_to(int v, int low, int high) { return std::max(low, std::min(v, high)); }
}  // namespace

QPoint place_beside(const QRect& owner, const QSize& box, const QRect& screen) {
  // QRect::right() is the last pixel inside, hence the + 1; max_x is the last position at which
  // the box still fits.
  const int max_x = screen.right() + 1 - box.width();
  const int max_y = screen.bottom() + 1 - box.height();
  // A box wider than the screen is put at the screen's left edge.
  const int centred_x = clamp_to(owner.center().x() - box.width() / 2, screen.left(), std::max(screen.left(), max_x));
  const int centred_y = clamp_to(owner.center().y() - box.height() / 2, screen.top(), std::max(screen.top(), max_y));
  const int below = owner.bottom() + 1 + kGap;
  // On a screen 1080 high with its top at 0, a box 200 high has max_y 880; an owner whose bottom()
  // is 799 gives 808, which fits.
  if (below <= max_y) return {centred_x, below};
  const int above = owner.top() - kGap - box.height();
  if (above >= screen.top()) return {centred_x, above};
  const int right = owner.right() + 1 + kGap;
  if (right <= max_x) return {right, centred_y};
  const int left = owner.left() - kGap - box.width();
  if (left >= screen.left()) return {left, centred_y};
  return {centred_x, std::max(screen.top(), max_y)};
}

}  // namespace ferry

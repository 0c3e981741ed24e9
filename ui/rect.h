// A rectangle in a window's pixels, right and bottom exclusive.
#pragma once

namespace ferry {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace ferry

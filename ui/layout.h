// Placement of the main window's fourteen child controls, computed from the client
// rectangle and the fixed-pitch font's character width and line height.
#pragma once

#include <array>

#include "ui/rect.h"

namespace ferry {

// Identifiers of the child controls; each equals its row in the control table.
enum ControlId : int {
  kIdDosButton = 0,
  kIdMacButton = 1,
  kIdOptions = 2,
  kIdFormat = 3,
  kIdDelete = 4,
  kIdBinary = 5,
  kIdText = 6,
  kIdCopy = 7,
  kIdMacPath = 8,
  kIdDosPath = 9,
  kIdMacStatus = 10,
  kIdDosStatus = 11,
  kIdMacFiles = 12,
  kIdDosFiles = 13,
  kControlCount = 14,
};

// Rectangles in client coordinates, right and bottom exclusive.
using ControlRects = std::array<Rect, kControlCount>;

// Recomputes `rects` for the client rectangle unless the layout guard holds it back:
// when twice the half width is below min_width + 10 nothing changes and the result is
// false. Otherwise min_width becomes the sum of the eight button widths (56 cw) and the
// result is true.
bool layout_controls(const Rect& client, int cw, int lh, unsigned& min_width, ControlRects& rects);

// The smallest client area that cuts nothing: each half holds its row of buttons apart,
// a status line of 36 characters beside its icon and a Mac list line of a 20-character
// name and two 10-digit sizes; the file lists show kMinListLines lines.
inline constexpr int kMinListLines = 8;
struct ClientSize {
  int width = 0;
  int height = 0;
};
ClientSize minimum_client_size(int cw, int lh);

}  // namespace ferry

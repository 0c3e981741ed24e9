// The layout table of the main window.
#include "ui/layout.h"

#include <algorithm>

namespace ferry {

namespace {

// A button of the row: its width is added to the guard's minimum width.
Rect button(int left, int right, int y0, int y1, unsigned& min_width) {
  min_width += static_cast<unsigned>(right - left);
  return Rect{left, y0, right, y1};
}

}  // namespace

bool layout_controls(const Rect& client, int cw, int lh, unsigned& min_width, ControlRects& r) {
  const int L = client.left, T = client.top, R = client.right, B = client.bottom;
  const int half = (R - L) / 2;
  if (static_cast<unsigned>(2 * half) < min_width + 10) return false;
  min_width = 0;
  const int y0 = T + 2;
  const int y1 = y0 + lh + 8;

  // The button row: "DOS" and "Mac" meet at the centre line, "delete", "format" and
  // "options" end at the right edge, "binary", "text" and copy start at the left edge.
  int left = L + half + 5;
  r[kIdDosButton] = button(left, left + 5 * cw, y0, y1, min_width);
  int right = L + half - 5;
  r[kIdMacButton] = button(right - 5 * cw, right, y0, y1, min_width);
  right = R - 5;
  r[kIdOptions] = button(right - 8 * cw, right, y0, y1, min_width);
  right = r[kIdOptions].left - 1;
  r[kIdFormat] = button(right - 7 * cw, right, y0, y1, min_width);
  right = r[kIdFormat].left - 1;
  r[kIdDelete] = button(right - 7 * cw, right, y0, y1, min_width);
  left = L + 5;
  r[kIdBinary] = button(left, left + 8 * cw, y0, y1, min_width);
  left = r[kIdBinary].right + 1;
  r[kIdText] = button(left, left + 6 * cw, y0, y1, min_width);
  left = r[kIdText].right + 1;
  r[kIdCopy] = button(left, left + 10 * cw, y0, y1, min_width);

  // Path boxes under the buttons, status boxes above the bottom text line (the strip
  // of 5 cw left of each holds the side's icon), file lists between them.
  const int path_top = y1 + 2;
  r[kIdMacPath] = Rect{L + 5, path_top, L + half - 5, path_top + 2 * lh + 4};
  r[kIdDosPath] = Rect{L + half + 5, path_top, R - 5, path_top + 2 * lh + 4};
  const int status_bottom = B - lh - 4;
  const int status_top = status_bottom - 3 * lh + 4;
  r[kIdMacStatus] = Rect{L + 5 + 5 * cw, status_top, L + half - 5, status_bottom};
  r[kIdDosStatus] = Rect{L + half + 5 * cw + 5, status_top, R - 5, status_bottom};
  r[kIdMacFiles] = Rect{L + 5, r[kIdMacPath].bottom + 1, L + half - 5, r[kIdMacStatus].top - 1};
  r[kIdDosFiles] = Rect{L + half + 5, r[kIdDosPath].bottom + 1, R - 5, r[kIdDosStatus].top - 1};
  return true;
}

ClientSize minimum_client_size(int cw, int lh) {
  // The Mac half: binary, text and copy from the left, a character's gap, "Mac" at the
  // centre line; the DOS half likewise with "DOS" and delete, format, options.
  const int mac_buttons = 5 + (8 + 6 + 10) * cw + 2 + cw + 5 * cw + 5;
  const int dos_buttons = 5 + 5 * cw + cw + (7 + 7 + 8) * cw + 2 + 5;
  // " 65535 files   4294967296 bytes free" beside the 5-character icon strip.
  const int status = 5 + 5 * cw + 37 * cw + 5;
  // The Mac list's three columns for a 20-character name and two 10-digit sizes, their
  // gaps, the vertical scroll bar.
  const int list = 5 + (20 + 2 + 11 + 2 + 11 + 3) * cw + 5;
  const int half = std::max({mac_buttons, dos_buttons, status, list});
  // Button row, path box, the lines of a list with its scroll bar, status box, bottom line.
  const int height = 2 + (lh + 8) + 2 + (2 * lh + 4) + 1 + (kMinListLines + 2) * lh + 1 + (3 * lh - 4) + (lh + 4);
  return ClientSize{2 * half, height};
}

}  // namespace ferry

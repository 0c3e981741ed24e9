// The fonts of the window and the dialogs, and the conversion of dialog units to pixels.
#pragma once

#include <QFont>
#include <QRect>

namespace ferry {

// Metrics of the fixed-pitch font the main window lays out with: average character
// width cw and line height lh (character height plus external leading), in pixels.
struct FixedMetrics {
  int cw = 8;
  int lh = 16;
};

// The fixed-pitch font of the main window's controls.
QFont fixed_font();
FixedMetrics fixed_metrics(const QFont& font);

// The font that dialog templates are laid out in (an 8-point sans-serif face).
QFont dialog_font();

// Dialog base units of a font: the average width of the 52 letters, rounded, and the
// character height. One horizontal dialog unit is base_x / 4 pixels, one vertical
// unit base_y / 8 pixels.
struct DialogUnits {
  int base_x = 8;
  int base_y = 16;
  int x(int du) const { return du * base_x / 4; }
  int y(int du) const { return du * base_y / 8; }
  QRect rect(int x_du, int y_du, int w_du, int h_du) const {
    return QRect(x(x_du), y(y_du), x(w_du), y(h_du));
  }
};
DialogUnits dialog_units(const QFont& font);

}  // namespace ferry

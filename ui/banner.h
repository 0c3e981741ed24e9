// The start screen's banner: the product's name in glyphs of 7 rows of bars, each bar
// flying in from the right to its place, all drawn by exclusive or.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <vector>

namespace ferry {

// A glyph: 7 rows of 24 cells, 3 bytes a row, most significant bit leftmost; the last
// cell of each row is clear.
struct BannerGlyph {
  std::array<std::array<std::uint8_t, 3>, 7> rows;
  int start_column;  // in cells from the banner's left edge
};

// The glyphs that spell the name and the banner's total width in cells.
const std::vector<BannerGlyph>& banner_glyphs();
int banner_width_cells();

struct BannerBar {
  QRect place;  // where the bar ends up
  int row = 0;  // glyph row, which chooses the colour
};

// The bars for a client area `client` (pixels): cell size s = width / 140, bars s + 1
// high, m cells of a run m * s + 1 wide, the banner centred, its top 10 cells below
// the client's top, glyph row r 2 r cells lower. In drawing order: glyph by glyph,
// row by row, runs from left to right.
std::vector<BannerBar> banner_bars(const QRect& client);
QColor banner_row_colour(int row);

// The flight of the bars: each starts at the client's right edge minus its width and
// moves 50 pixels to the left a step, never past its place. Bars start one step apart.
class BannerFlight {
 public:
  void start(std::vector<BannerBar> bars, int client_right);
  // One step of the animation; false once every bar is at its place.
  bool advance();
  bool finished() const;
  // Draws every bar that has started at its current position onto `image` by
  // exclusive or (fill in the row colour, a one-pixel white outline).
  void paint(QImage& image) const;
  // Current left edge of bar i (only for bars that have started).
  int position(std::size_t i) const { return x_[i]; }
  std::size_t started() const { return started_; }
  const std::vector<BannerBar>& bars() const { return bars_; }

 private:
  std::vector<BannerBar> bars_;
  std::vector<int> x_;
  std::size_t started_ = 0;
  int right_ = 0;
};

// Draws one bar at `r` by exclusive or: interior in `fill`, outline in white, each
// pixel touched once.
void xor_bar(QImage& image, const QRect& r, const QColor& fill);

}  // namespace ferry

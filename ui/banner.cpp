// Glyph table and flight of the start screen's banner.
#include "ui/banner.h"

#include <QPainter>
#include <algorithm>

#include "ui/wedge.h"

namespace ferry {

namespace {

constexpr int kCellsAcross = 140;   // the client width holds this many cells
constexpr int kTopCells = 10;       // the banner's top below the client's top
constexpr int kRowPitchCells = 2;   // glyph rows lie two cells apart
constexpr int kStepPixels = 50;     // a bar's move per step
constexpr int kGlyphRows = 7;
constexpr int kGlyphCells = 24;

// A glyph from its picture: '#' a set cell, anything else clear.
BannerGlyph glyph(int start, const std::array<const char*, 7>& picture) {
  // The braces zero every row byte, so the loops below only have to set bits.
  BannerGlyph g{};
  g.start_column = start;
  for (int r = 0; r < kGlyphRows; ++r) {
    // The last cell is never set, whatever the picture holds, because banner_bars closes a run
    // only at a clear cell. A short picture row ends at its terminator and leaves the rest clear.
    for (int c = 0; picture[r][c] != '\0' && c < kGlyphCells - 1; ++c) {
      // Cell 10, for example, is bit 0x20 of byte 1.
      if (picture[r][c] == '#') g.rows[r][c / 8] |= static_cast<std::uint8_t>(0x80u >> (c % 8));
    }
  }
  return g;
}

bool cell_set(const BannerGlyph& g, int row, int c) {
  return (g.rows[row][c / 8] & (0x80u >> (c % 8))) != 0;
}

}  // namespace

const std::vector<BannerGlyph>& banner_glyphs() {
  static const std::vector<BannerGlyph> glyphs = {
      glyph(0, {"##########", "##", "##", "########", "##", "##", "##"}),                // F
      glyph(12, {"##########", "##", "##", "########", "##", "##", "##########"}),       // E
      glyph(24, {"#########", "##......##", "##......##", "#########", "##...##",
                 "##....##", "##.....###"}),                                             // R
      glyph(36, {"#########", "##......##", "##......##", "#########", "##...##",
                 "##....##", "##.....###"}),                                             // R
      glyph(48, {"##......##", ".##....##", "..##..##", "...####", "....##", "....##",
                 "....##"}),                                                             // Y
      glyph(60, {"########", "##.....##", "##......##", "##......##", "##......##",
                 "##.....##", "########"}),                                              // D
      glyph(72, {"######", "..##", "..##", "..##", "..##", "..##", "######"}),           // I
      glyph(80, {".########", "##", "##", ".########", "........##", "........##",
                 ".########"}),                                                          // S
      glyph(92, {"##.....##", "##....##", "##..##", "####", "##..##", "##....##",
                 "##.....##"}),                                                          // K
  };
  return glyphs;
}

// The width reaches to the rightmost set cell of any glyph: the last one starts at column 92 and
// is 9 cells wide, which makes 101.
int banner_width_cells() {
  int width = 0;
  for (const BannerGlyph& g : banner_glyphs())
    for (int r = 0; r < kGlyphRows; ++r)
      for (int c = 0; c < kGlyphCells; ++c)
        if (cell_set(g, r, c)) width = std::max(width, g.start_column + c + 1);
  return width;
}

QColor banner_row_colour(int row) {
  static const QColor colours[kGlyphRows] = {
      QColor(0, 127, 127), QColor(0, 64, 127),  QColor(0, 0, 127),   QColor(127, 0, 127),
      QColor(127, 0, 0),   QColor(127, 64, 0),  QColor(127, 127, 0)};
  // A row outside 0 to 6 gets the colour of the nearest end.
  return colours[std::clamp(row, 0, kGlyphRows - 1)];
}

std::vector<BannerBar> banner_bars(const QRect& client) {
  // The division drops the remainder: a client 1000 pixels wide gives s = 7, and with 101 cells x0
  // lies (1000 - 707) / 2 = 146 pixels from its left. Below 140 pixels s is 0 and each bar shrinks
  // to a single pixel.
  const int s = client.width() / kCellsAcross;
  const int x0 = (client.width() - s * banner_width_cells()) / 2 + client.left();
  const int top = client.top() + kTopCells * s;
  std::vector<BannerBar> bars;
  for (const BannerGlyph& g : banner_glyphs()) {
    for (int r = 0; r < kGlyphRows; ++r) {
      // A run is drawn when the clear cell after it is reached.
      int run_start = -1;
      for (int c = 0; c < kGlyphCells; ++c) {
        if (cell_set(g, r, c)) {
          if (run_start < 0) run_start = c;
        } else if (run_start >= 0) {
          const int m = c - run_start;
          // At s = 7 a run of 10 cells becomes a bar 71 wide and 8 high, and the next row starts
          // 14 pixels lower.
          QRect place(x0 + (g.start_column + run_start) * s, top + kRowPitchCells * r * s,
                      m * s + 1, s + 1);
          bars.push_back(BannerBar{place, r});
          run_start = -1;
        }
      }
    }
  }
  return bars;
}

void BannerFlight::start(std::vector<BannerBar> bars, int client_right) {
  bars_ = std::move(bars);
  right_ = client_right;
  // The size comes from bars_, as the parameter has been moved from. The zeros are placeholders
  // until advance() starts each bar.
  x_.assign(bars_.size(), 0);
  started_ = 0;
}

bool BannerFlight::advance() {
  // Bars under way move before the next one starts, so a new bar is shown at its starting position
  // for one step. With its place at 146, a bar starting at 929 arrives after 16 moves, the last
  // one cut short by the max.
  for (std::size_t i = 0; i < started_; ++i)
    x_[i] = std::max(bars_[i].place.left(), x_[i] - kStepPixels);
  if (started_ < bars_.size()) {
    x_[started_] = std::max(bars_[started_].place.left(), right_ - bars_[started_].place.width());
    ++started_;
  }
  // The call that returns false may still have moved a bar, so its result has to be painted too.
  // With no bars the first call returns false.
  return !finished();
}

bool BannerFlight::finished() const {
  // This test comes first because the placeholder 0 of a waiting bar could equal its place.
  if (started_ < bars_.size()) return false;
  for (std::size_t i = 0; i < bars_.size(); ++i)
    if (x_[i] != bars_[i].place.left()) return false;
  return true;
}

void xor_bar(QImage& image, const QRect& r, const QColor& fill) {
  QPainter p(&image);
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(Qt::NoPen);
  // Outline: top and bottom rows, then the left and right columns between them.
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), Qt::white);
  // A second exclusive or would undo the first, so each guard keeps a thin bar from drawing the
  // same pixels twice: at height 1 the bottom row is the top row.
  if (r.height() > 1) p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Qt::white);
  if (r.height() > 2) {
    p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), Qt::white);
    if (r.width() > 1) p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), Qt::white);
    if (r.width() > 2) p.fillRect(r.adjusted(1, 1, -1, -1), fill);
  }
}

// Where bars cross in flight their colours combine by exclusive or, so the drawing order does not
// change the colours. Painting the same state twice onto one image would erase the bars again.
void BannerFlight::paint(QImage& image) const {
  for (std::size_t i = 0; i < started_; ++i) {
    QRect r = bars_[i].place;
    r.moveLeft(x_[i]);
    xor_bar(image, r, banner_row_colour(bars_[i].row));
  }
  force_opaque(image);
}

}  // namespace ferry

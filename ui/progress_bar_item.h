// Item 70 of the copy and format dialogs: the progress bar with its shadow. What is
// drawn stays drawn: a bar drawn over an earlier one covers it only as far as it reaches.
#pragma once

#include <QImage>
#include <QWidget>

namespace ferry {

class ProgressBarItem : public QWidget {
 public:
  // bar: the bar's rectangle in dialog pixels; the widget also covers the shadow's
  // 4 pixels left of and below it.
  ProgressBarItem(QWidget* parent, const QRect& bar);
  // Draws the bar at `percent` in the colour of `colour_index` (0 grey with the shadow,
  // 1 red, 2 blue, 3 magenta) and repaints at once.
  void draw(int percent, int colour_index);
  const QImage& image() const { return image_; }
  QRect bar_rect() const { return bar_; }  // in widget coordinates

  static QColor colour(int colour_index);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
  QRect bar_;
};

}  // namespace ferry

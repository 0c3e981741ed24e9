// The icon spot of a dialog (item 53 of the start screen): the program icon with the
// activity indicator turning over it.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "ui/wedge.h"

namespace ferry {

class ActivitySpot : public QWidget, public WedgeCanvas {
 public:
  // spot: the indicator's square in the widget's coordinates.
  ActivitySpot(QWidget* parent, const QPixmap& icon, const QRect& spot);
  Rect activity_square() override;
  void toggle_wedge(const Wedge& w) override;
  const WedgeSet& wedges() const { return wedges_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap icon_;
  QRect spot_;
  WedgeSet wedges_;
};

}  // namespace ferry

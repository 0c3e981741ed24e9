// Where a message box goes that belongs to a dialog: beside the dialog, so that the
// dialog's items (a copy's counts, the name it asks about) stay in view.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ferry {

// The top-left corner for a box of size `box` near the frame `owner` on the screen area
// `screen`: below it, else above, else right of it, else left of it, each centred on the
// owner and kept on the screen; where none leaves the owner clear, below it as far as
// the screen allows.
QPoint place_beside(const QRect& owner, const QSize& box, const QRect& screen);

}  // namespace ferry

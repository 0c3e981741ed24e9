// The wait cursor while a long operation (a listing, a copy, a format) runs; the cursor
// before it comes back when the operation's scope ends.
#pragma once

#include <QApplication>

namespace ferry {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ferry

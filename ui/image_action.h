// One action of the window on the image behind the Mac drive (a copy batch, a deletion,
// a directory made or removed, a format). For the action's length only, the image is
// locked as ferry and hfsutils lock it (shared for an action that only reads it,
// exclusive for one that may write), and the image back end runs the action as one batch:
// an image replaced or changed by another program meanwhile gets nothing more written.
// Between actions the window holds no lock, so ferry and hfsutils can work on the image;
// every action therefore reads the volume afresh once the lock is held, in the directory
// the Mac side shows, and never works on a view another program has changed since.
#pragma once

#include "ui/ui_state.h"
#include "engine/images.h"

namespace ferry {

class ImageAction {
 public:
  // Takes the lock on the Mac drive's image when `touches_image` (an action on the DOS
  // side alone needs none) and reads the volume afresh. When another program holds the
  // image, "The image %s is in use by another program; try again when it is done." and
  // ok() is false: the action must not go on. An image that cannot be opened (none in the
  // drive) is left to the action's own checks.
  ImageAction(UiState& ui, engine::LockKind kind, bool touches_image = true);
  ~ImageAction();
  ImageAction(const ImageAction&) = delete;
  ImageAction& operator=(const ImageAction&) = delete;

  bool ok() const { return ok_; }

 private:
  UiState& ui_;
  engine::ImageLock lock_;
  bool ok_ = true;
  bool batch_ = false;
};

// Whether the Mac drive's image was replaced or changed by another program under the
// action running: its message is shown, and the failures that follow from it report
// nothing of their own.
bool image_replaced(const UiState& ui);

// Reads the mounted volume again from the image (a new mount, then the Mac side's
// directories entered again from the root, as far as they still exist), so that no block
// cached from before another program's change is used or written.
void reread_volume(UiState& ui);

}  // namespace ferry

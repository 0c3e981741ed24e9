// The lock on an image held for a front end, over the image lock of the volume layer.
#include "engine/image_hold.h"

#include <cstring>

#include "engine/session.h"
#include "volume/image_lock.h"

namespace ferry::engine {

// Keeps one image lock behind a pointer, so that the header needs no type of the volume layer, and
// turns the lock's results into a Status. Moving an ImageHold hands its Lock over and leaves the
// source with a null pointer, which is why the methods test it first.
struct ImageHold::Lock {
  ImageLock lock;
};

ImageHold::ImageHold() : lock_(std::make_unique<Lock>()) {}
ImageHold::~ImageHold() = default;
ImageHold::ImageHold(ImageHold&&) noexcept = default;
ImageHold& ImageHold::operator=(ImageHold&&) noexcept = default;

Status ImageHold::acquire(const std::string& image, Access access, bool wait) {
  // After a move away there is no Lock; a new one makes this object usable again.
  if (!lock_) lock_ = std::make_unique<Lock>();
  const LockKind kind = access == Access::read_only ? LockKind::shared : LockKind::exclusive;
  switch (lock_->lock.acquire(image, kind, wait)) {
    case LockResult::held: return Done{};
    case LockResult::busy: return error(Fault::busy, image_in_use_text(image));
    case LockResult::unavailable: break;
  }
  return error(Fault::unavailable, image + ": " + std::strerror(lock_->lock.error()));
}

void ImageHold::release() {
  if (lock_) lock_->lock.release();
}

bool ImageHold::held() const { return lock_ && lock_->lock.held(); }

}  // namespace ferry::engine

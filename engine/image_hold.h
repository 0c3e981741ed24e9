// The lock on an image for a front end that works on the image file itself (a format
// that makes or grows the file before it lays the volume on it): the same lock
// Volume::open takes, held for as long as the ImageHold lives.
#pragma once

#include <memory>
#include <string>

#include "engine/volume.h"

namespace ferry::engine {

class ImageHold {
 public:
  ImageHold();
  ~ImageHold();  // releases the lock
  ImageHold(ImageHold&&) noexcept;
  ImageHold& operator=(ImageHold&&) noexcept;
  ImageHold(const ImageHold&) = delete;
  ImageHold& operator=(const ImageHold&) = delete;

  // Locks `image` as hfsutils locks it, shared for read_only and exclusive for
  // read_write (releasing any lock held before); with `wait`, waits while another program
  // holds it. An exclusive lock on a file this process may only read is taken shared. A
  // file system that keeps no locks gives Done without a lock. The faults: busy ("IMAGE
  // is in use by another program"), unavailable (the image cannot be opened: "IMAGE:
  // the system's reason").
  Status acquire(const std::string& image, Access access, bool wait = false);
  void release();
  // Whether a lock is held.
  bool held() const;

 private:
  struct Lock;
  std::unique_ptr<Lock> lock_;
};

}  // namespace ferry::engine

// The host files a put opened when it checked them, kept open for their copies: a copy
// reads the very file its check looked at, and neither the copy nor its change check
// looks the path up again. A batch keeps as many as the process may hold open, less a
// reserve for the image, the standard streams and the engine's own files; the files
// beyond that window are opened again for their copies.
#pragma once

#include <cstddef>
#include <deque>

#include "cli/host_files.h"

namespace ferry {

class HeldFiles {
 public:
  // Descriptors left free for everything but the held files.
  static constexpr std::size_t kReserve = 64;

  // Raises the soft limit of open files to the hard one and sizes the window from it and
  // from the descriptors already open.
  HeldFiles();
  // A window of `capacity` files, whatever the limit says.
  explicit HeldFiles(std::size_t capacity) : capacity_(capacity) {}
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  // Keeps `file` for the file at place `at` of the batch's copy order; a file past the
  // window (or at a place already taken) is closed instead.
  void keep(std::size_t at, HostDescriptor&& file);
  // The descriptor kept for place `at`, handed over (closed with it); none when none was
  // kept.
  HostDescriptor take(std::size_t at);
  // Closes every kept descriptor and keeps no more (the host ran out of descriptors):
  // their files are opened again for their copies. False when none was kept.
  bool release();

  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
  std::deque<HostDescriptor> files_;  // by place; closed where none is kept
};

// open(path, O_RDONLY): when the process is out of descriptors, `held` lets its kept ones
// go and the open is tried once more. The descriptor, or -1 (errno set).
int open_for_reading(const char* path, HeldFiles* held);

}  // namespace ferry

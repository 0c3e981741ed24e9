// The host files a put opened when it checked them, kept open for their copies: a copy
// reads the very file its check looked at, and neither the copy nor its change check
// looks the path up again. A batch keeps as many as the process may hold open, less a
// reserve for the image, the standard streams and the engine's own files; the files
// beyond that window are opened again for their copies.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/host_files.h"

namespace ferry {

class HeldFiles {
 public:
  // Descriptors left free for everything but the held files.
  static constexpr std::size_t kReserve = 64;
  // The most a batch holds, whatever the limit allows: an open file costs the host's
  // kernel memory (a few hundred bytes), and a batch of a million files would hold it all.
  static constexpr std::size_t kMostHeld = std::size_t{1} << 16;

  // Raises the soft limit of open files to the hard one and sizes the window from it and
  // from the descriptors already open (kMostHeld at most).
  HeldFiles();
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  ~HeldFiles() { release(); }

  // Keeps `file` for the file at place `at` of the batch's copy order, places given in
  // rising order; a file past the window is closed instead.
  void keep(std::size_t at, HostDescriptor&& file);
  // The descriptor kept for place `at`, handed over (closed with it); none when none was
  // kept. Places are taken in rising order: a kept descriptor of a place passed over is
  // closed.
  HostDescriptor take(std::size_t at);
  // Closes every kept descriptor and keeps no more (the host ran out of descriptors):
  // their files are opened again for their copies. False when none was kept.
  bool release();

  std::size_t capacity() const { return capacity_; }

 private:
  // Places place .. place + count - 1 hold descriptors fd .. fd + count - 1: files
  // opened one after the other get consecutive numbers, so a batch is a run or a few.
  struct Run {
    std::size_t place;
    int fd;
    int count;
  };
  // Closes the descriptors kept for the places from the next one up to `to` (not
  // taken: passed over).
  void close_before(std::size_t to);

  std::size_t capacity_ = 0;
  std::size_t kept_ = 0;
  std::vector<Run> runs_;
  std::size_t next_run_ = 0;  // the first run with a place not yet taken or passed over
  std::size_t next_place_ = 0;
};

// open(path, O_RDONLY | flags): when the process is out of descriptors, `held` lets its
// kept ones go and the open is tried once more. The descriptor, or -1 (errno set).
int open_for_reading(const char* path, HeldFiles* held, int flags = 0);

}  // namespace ferry

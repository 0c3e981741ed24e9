// The window of host files a put keeps open from their check to their copy.
#include "cli/held_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace ferry {

namespace {

// The descriptors this process holds now (the standard three when /proc cannot say).
std::size_t descriptors_open() {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return 3;
  std::size_t n = 0;
  while (const struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n > 0 ? n - 1 : 0;  // less the listing's own
}

}  // namespace

HeldFiles::HeldFiles() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const std::size_t open = descriptors_open();
  // An unlimited soft limit still ends somewhere: a window that size is never filled.
  const rlim_t files = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
  if (files > open + kReserve)
    capacity_ = std::min(static_cast<std::size_t>(files - open - kReserve), kMostHeld);
}

void HeldFiles::keep(std::size_t at, HostDescriptor&& file) {
  HostDescriptor given = std::move(file);
  if (given.get() < 0 || kept_ >= capacity_ || at < next_place_) return;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    const std::size_t end = last.place + static_cast<std::size_t>(last.count);
    if (at < end) return;  // not in rising order: the file is opened again for its copy
    if (at == end && given.get() == last.fd + last.count) {
      given.release();
      ++last.count;
      ++kept_;
      return;
    }
  }
  runs_.push_back({at, given.release(), 1});
  ++kept_;
}

void HeldFiles::close_before(std::size_t to) {
  for (; next_run_ < runs_.size(); ++next_run_) {
    const Run& run = runs_[next_run_];
    const std::size_t end = run.place + static_cast<std::size_t>(run.count);
    for (std::size_t p = std::max(run.place, next_place_); p < std::min(end, to); ++p)
      ::close(run.fd + static_cast<int>(p - run.place));
    if (end > to) break;
  }
  next_place_ = std::max(next_place_, to);
}

HostDescriptor HeldFiles::take(std::size_t at) {
  if (at < next_place_) return HostDescriptor();
  close_before(at);  // the places passed over
  next_place_ = at + 1;
  if (next_run_ == runs_.size() || at < runs_[next_run_].place) return HostDescriptor();
  const Run& run = runs_[next_run_];
  return HostDescriptor(run.fd + static_cast<int>(at - run.place));
}

bool HeldFiles::release() {
  const bool any = next_run_ < runs_.size();
  close_before(static_cast<std::size_t>(-1));
  std::vector<Run>().swap(runs_);
  next_run_ = 0;
  capacity_ = 0;
  return any;
}

int open_for_reading(const char* path, HeldFiles* held, int flags) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | flags);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || held == nullptr || !held->release()) return fd;
  return ::open(path, O_RDONLY | O_CLOEXEC | flags);
}

}  // namespace ferry

// The window of host files a put keeps open from their check to their copy.
#include "cli/held_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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
  if (files > open + kReserve) capacity_ = static_cast<std::size_t>(files) - open - kReserve;
}

void HeldFiles::keep(std::size_t at, HostDescriptor&& file) {
  HostDescriptor given = std::move(file);
  if (given.get() < 0 || held_ >= capacity_ || at >= capacity_) return;
  if (files_.size() <= at) files_.resize(at + 1);
  if (files_[at].get() >= 0) return;
  files_[at] = std::move(given);
  ++held_;
}

HostDescriptor HeldFiles::take(std::size_t at) {
  if (at >= files_.size() || files_[at].get() < 0) return HostDescriptor();
  --held_;
  return std::move(files_[at]);
}

bool HeldFiles::release() {
  const bool any = held_ > 0;
  std::deque<HostDescriptor>().swap(files_);
  held_ = 0;
  capacity_ = 0;
  return any;
}

int open_for_reading(const char* path, HeldFiles* held) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || held == nullptr || !held->release()) return fd;
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace ferry

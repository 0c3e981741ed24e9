// Single-instance lock with flock(2): released by the kernel when the process ends,
// so a crashed instance never blocks the next start.
#include "ui/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ferry {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::acquire(const std::string& path) {
  if (fd_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // no place for a lock: do not refuse to start
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return !busy;
  }
  fd_ = fd;
  return true;
}

bool claim_single_instance(InstanceLock& lock, const std::string& path, ReportSink& sink) {
  if (lock.acquire(path)) return true;
  sink.message_box("Ferrydisk already existing.", MsgButtons::ok, MsgIcon::stop);
  return false;
}

std::string instance_lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/ferrydisk.lock";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  return dir + "/ferrydisk-" + std::to_string(::getuid()) + ".lock";
}

}  // namespace ferry

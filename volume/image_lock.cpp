// Whole-file record locks on image files.
#include "volume/image_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ferry {

namespace {

#if defined(F_OFD_SETLK)
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kSetLockWait = F_OFD_SETLKW;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kSetLockWait = F_SETLKW;
#endif

// 0 locked, else the errno of the refusal.
int lock_whole_file(int fd, LockKind kind, bool wait) {
  struct flock fl{};
  fl.l_type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however it grows
  fl.l_pid = 0;  // required of open file description locks
  for (;;) {
    if (::fcntl(fd, wait ? kSetLockWait : kSetLock, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

bool is_conflict(int err) { return err == EAGAIN || err == EACCES; }

}  // namespace

ImageLock::~ImageLock() { release(); }

void ImageLock::release() {
  // Closing the lock's own descriptor releases it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  locked_ = false;
  device_ = 0;
  inode_ = 0;
}

LockResult ImageLock::acquire(const std::string& path, LockKind kind, bool wait) {
  release();
  error_ = 0;
  for (;;) {
    LockKind taken = kind;
    const int access = kind == LockKind::exclusive ? O_RDWR : O_RDONLY;
    int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY);
    // A file this process may only read.
    if (fd < 0 && kind == LockKind::exclusive &&
        (errno == EACCES || errno == EROFS || errno == EPERM)) {
      taken = LockKind::shared;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
      error_ = errno;
      return LockResult::unavailable;
    }
    const int refused = lock_whole_file(fd, taken, wait);
    if (refused != 0 && is_conflict(refused)) {
      ::close(fd);
      error_ = refused;
      return LockResult::busy;
    }
    // The name may have been given to another file while this one was locked (waited
    // for): the lock must be on the file the name holds now.
    struct stat held{}, named{};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) {
      error_ = errno;
      ::close(fd);
      return LockResult::unavailable;
    }
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    locked_ = refused == 0;
    kind_ = taken;
    device_ = held.st_dev;
    inode_ = held.st_ino;
    return LockResult::held;
  }
}

std::string image_in_use_text(const std::string& path) {
  return path + " is in use by another program";
}

}  // namespace ferry

// Locks on image files, so that two programs never work on one image at once: a shared
// lock for a run that only reads, an exclusive one for a run that may write.
//
// The lock is a POSIX record lock over the whole file (F_RDLCK / F_WRLCK from offset 0,
// length 0), the lock hfsutils takes on the image for each of its commands, so that
// ferry, the window and hfsutils keep each other out. It is taken as an open file
// description lock (F_OFD_SETLK) where the system has one: such a lock belongs to the
// lock's own descriptor, so the image back end may open and close the file beside it
// without losing the lock (a classic per-process lock goes with the first close of any
// descriptor of the file), and it conflicts with hfsutils' classic locks all the same.
#pragma once

#include <sys/types.h>

#include <string>

namespace ferry {

enum class LockKind { shared, exclusive };

enum class LockResult {
  held,         // the lock is held (or the file system keeps no locks; see below)
  busy,         // another program holds a lock that conflicts
  unavailable,  // the file cannot be opened; error() tells why
};

class ImageLock {
 public:
  ImageLock() = default;
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Locks the whole file at `path` (releasing any lock held before). With `wait`, waits
  // while another program holds a conflicting lock; without, answers busy at once. An
  // exclusive lock on a file this process may only read is taken shared: the image is
  // then only read (it mounts write-protected). The lock is on the file the path names
  // once it is held: a file replaced under the name while the lock was taken is locked
  // afresh. A file system that keeps no locks (the call is refused for another reason
  // than a conflict) gives held without a lock, as hfsutils goes on then too.
  LockResult acquire(const std::string& path, LockKind kind, bool wait);
  void release();

  // Whether a lock is held, and which.
  bool held() const { return fd_ >= 0 && locked_; }
  LockKind kind() const { return kind_; }
  // The errno of the last failed acquire().
  int error() const { return error_; }
  // The file the lock is on (device and inode); 0 without a lock.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
  LockKind kind_ = LockKind::shared;
  int error_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The refusal of an image another program holds: "PATH is in use by another program".
std::string image_in_use_text(const std::string& path);

}  // namespace ferry

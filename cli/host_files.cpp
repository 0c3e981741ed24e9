// Host file reads and writes of ferry.
#include "cli/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ferry {

namespace {

// Wraps the host's file calls so that callers see whole results: descriptors have one owner, short
// reads and writes are continued, and interrupted calls are repeated. Named output goes through a
// staged file that is created, filled and then committed, in that order. Failures come back as a
// return value, mostly with errno behind it.
constexpr int kTempNameTries = 100;

}  // namespace

HostDescriptor& HostDescriptor::operator=(HostDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak.
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int HostDescriptor::reset() {
  int r = fd_ >= 0 ? ::close(fd_) : 0;
  // Cleared even when close fails, so a later reset cannot close a number that has since been
  // reused.
  fd_ = -1;
  return r;
}

std::string in_folder(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::int64_t read_at(int fd, std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // End of file gives a short count, not an error: asking for 512 bytes with 300 left returns
    // 300.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

HostDescriptor create_temporary(const std::string& dir, std::string& path) {
  for (int n = 0; n < kTempNameTries; ++n) {
    path = in_folder(dir, ".ferry-" + std::to_string(::getpid()) + "-" + std::to_string(n) +
                              ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return HostDescriptor(fd);
    // Only a name already taken is worth another number; any other error would recur.
    if (errno != EEXIST) break;
  }
  return HostDescriptor();
}

bool write_all(StagedFile& file, const std::uint8_t* bytes, std::size_t n) {
  return n == 0 || file.write(bytes, n) == static_cast<std::int64_t>(n);
}

int write_host_file(const std::string& dir, const std::string& name, const HostFill& fill,
                    const std::int64_t* modify_time, bool& fill_failed) {
  fill_failed = false;
  const std::string destination = in_folder(dir, name);
  // Cleared so that a stale errno is not returned as this failure's cause; EIO stands in when none
  // is set.
  errno = 0;
  std::unique_ptr<StagedFile> file = StagedFile::create(destination);
  if (!file) return errno != 0 ? errno : EIO;
  errno = 0;
  if (!fill(*file)) {
    fill_failed = true;
    return errno != 0 ? errno : EIO;  // the temporary file goes with `file`
  }
  // The date goes with the file: it is set before the file takes its name.
  if (file->commit(modify_time) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

int set_host_time(const std::string& path, std::int64_t modify_time) {
  // Access time first, then modification time, both in whole seconds.
  const struct timespec times[2] = {{static_cast<time_t>(modify_time), 0},
                                    {static_cast<time_t>(modify_time), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace ferry

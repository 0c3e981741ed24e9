// Host files written out of sight in their destination's folder, without a name or under
// a temporary one, and put in place when complete.
#include "host/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace ferry {

namespace {

constexpr int kNameTries = 100;
constexpr std::size_t kRandomLetters = 6;
// The destination's name as part of the temporary name, at most this many bytes, so
// that ".NAME.ferry-XXXXXX" stays within the 255 bytes a folder entry may hold.
constexpr std::size_t kMaxStem = 200;
constexpr mode_t kPermissionBits = 0777;
constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A well-mixed 64-bit value from a counter (splitmix64).
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// The temporary name of the n-th try: the letters vary with the time, the process and n,
// and O_EXCL settles any clash.
std::string temporary_name(const std::string& stem, std::uint64_t seed, int n) {
  std::uint64_t bits = mix(seed + static_cast<std::uint64_t>(n));
  std::string name = "." + stem + ".ferry-";
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name += kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return name;
}

// What stands at the destination may be replaced: nothing, or a regular file this process
// may write. `mode` gets the permission bits of an existing file.
bool replaceable(const std::string& destination, bool& exists, mode_t& mode) {
  struct stat st {};
  exists = false;
  if (::lstat(destination.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) != 0) return false;
  exists = true;
  mode = st.st_mode & kPermissionBits;
  return true;
}

// All n bytes to descriptor fd; false on failure (errno set).
bool write_whole(int fd, const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Whether a file without a name can be given one here: its /proc/self/fd entry is there
// to link it through where the kernel refuses a link from the descriptor itself (older
// kernels, to a process without CAP_DAC_READ_SEARCH). Asked once a process.
bool unnamed_files_linkable() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// A file without a name in `folder`, or -1 (errno set; EOPNOTSUPP when `staging` says
// such files are refused).
int open_unnamed(const std::string& folder, Staging staging) {
  if (staging == Staging::unnamed_refused || !unnamed_files_linkable()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// The refusals of a file without a name that a named temporary file gets round: a file
// system without such files, or a kernel older than them (EISDIR, EINVAL).
bool unnamed_refused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

std::unique_ptr<StagedFile> StagedFile::create(const std::string& destination, Staging staging) {
  const std::size_t slash = destination.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
  const std::string last = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (last.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  bool exists = false;
  mode_t mode = 0;
  if (!replaceable(destination, exists, mode)) return nullptr;

  // A new name: one change of the folder at the commit (the link) instead of two (the
  // temporary file's entry, then the rename).
  if (!exists) {
    const int fd = open_unnamed(folder, staging);
    if (fd >= 0) return std::unique_ptr<StagedFile>(new StagedFile(fd, std::string(), destination, staging));
    if (!unnamed_refused(errno)) return nullptr;
  }

  const std::string stem = last.substr(0, kMaxStem);
  const std::uint64_t seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32);
  for (int n = 0; n < kNameTries; ++n) {
    const std::string temporary = (folder == "/" ? "" : folder) + "/" + temporary_name(stem, seed, n);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // The copy replaces the file with the access it had.
    if (exists) (void)::fchmod(fd, mode);
    return std::unique_ptr<StagedFile>(new StagedFile(fd, temporary, destination, staging));
  }
  errno = EEXIST;
  return nullptr;
}

StagedFile::~StagedFile() {
  if (done_) return;
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool StagedFile::flush() {
  const std::size_t n = buffered_;
  buffered_ = 0;
  return write_whole(fd_, buffer_.get(), n);
}

std::int64_t StagedFile::write(const void* buf, std::size_t n) {
  if (fd_ < 0 || done_) return -1;
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  if (buffered_ + n > kHostStreamBuffer && !flush()) {
    write_error_ = errno;
    return -1;
  }
  // A write of a buffer or more goes out as it is.
  if (n >= kHostStreamBuffer) {
    if (!write_whole(fd_, bytes, n)) {
      write_error_ = errno;
      return -1;
    }
    return static_cast<std::int64_t>(n);
  }
  if (!buffer_) buffer_.reset(new (std::nothrow) std::uint8_t[kHostStreamBuffer]);
  if (!buffer_) {
    errno = write_error_ = ENOMEM;
    return -1;
  }
  std::memcpy(buffer_.get() + buffered_, bytes, n);
  buffered_ += n;
  return static_cast<std::int64_t>(n);
}

int StagedFile::place() {
  if (!temporary_.empty()) return ::rename(temporary_.c_str(), destination_.c_str());
  // No clobbering: a name that something has taken since the file was staged fails
  // with EEXIST. The link from the descriptor itself, where the kernel lets this process
  // make it (ENOENT where it does not), saves the walk through /proc.
  static std::atomic<bool> from_descriptor{true};
  const bool try_descriptor =
      staging_ != Staging::unnamed_through_proc && from_descriptor.load(std::memory_order_relaxed);
  if (try_descriptor) {
    if (::linkat(fd_, "", AT_FDCWD, destination_.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination_.c_str(), AT_SYMLINK_FOLLOW) != 0) return -1;
  // The kernel refused the link from the descriptor: the rest of the process goes
  // through /proc at once.
  if (try_descriptor) from_descriptor.store(false, std::memory_order_relaxed);
  return 0;
}

int StagedFile::commit(const std::int64_t* modify_time) {
  if (done_ || fd_ < 0) return -1;
  done_ = true;
  if (write_error_ != 0) errno = write_error_;
  bool ok = write_error_ == 0 && flush();
  if (ok && modify_time != nullptr) {
    const struct timespec times[2] = {{static_cast<time_t>(*modify_time), 0},
                                      {static_cast<time_t>(*modify_time), 0}};
    ok = ::futimens(fd_, times) == 0;
  }
  int saved = 0;
  if (temporary_.empty()) {
    // The link needs the open descriptor; a close that fails after it takes the name
    // back.
    const bool placed = ok && place() == 0;
    saved = errno;
    const bool closed = ::close(fd_) == 0;
    if (!closed && placed) saved = errno;
    fd_ = -1;
    if (placed && closed) return 0;
    if (placed) ::unlink(destination_.c_str());
    errno = saved;
    return -1;
  }
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (ok && closed && place() == 0) return 0;
  saved = errno;
  ::unlink(temporary_.c_str());
  errno = saved;
  return -1;
}

}  // namespace ferry

// Host files written under a temporary name in their destination's folder and renamed
// into place when complete.
#include "host/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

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

}  // namespace

std::unique_ptr<StagedFile> StagedFile::create(const std::string& destination) {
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
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
      const int saved = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = saved;
      return nullptr;
    }
    return std::unique_ptr<StagedFile>(
        new StagedFile(std::make_unique<HostFile>(f, kHostStreamBuffer), temporary, destination));
  }
  errno = EEXIST;
  return nullptr;
}

StagedFile::~StagedFile() {
  if (done_) return;
  file_.reset();
  ::unlink(temporary_.c_str());
}

std::int64_t StagedFile::write(const void* buf, std::size_t n) {
  if (!file_ || done_) return -1;
  const std::int64_t put = file_->write(buf, n);
  if (put != static_cast<std::int64_t>(n)) failed_ = true;
  return put;
}

int StagedFile::commit() {
  if (done_ || !file_) return -1;
  done_ = true;
  bool ok = !failed_;
  ok = file_->close() == 0 && ok;
  file_.reset();
  if (ok && ::rename(temporary_.c_str(), destination_.c_str()) == 0) return 0;
  const int saved = errno;
  ::unlink(temporary_.c_str());
  errno = saved;
  return -1;
}

}  // namespace ferry

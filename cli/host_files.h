// Host files as ferry reads and writes them: open descriptors closed when they go, whole
// reads and writes, and files that appear under their name only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/staged_file.h"

namespace ferry {

// An open host file, closed when it goes.
class HostDescriptor {
 public:
  explicit HostDescriptor(int fd = -1) : fd_(fd) {}
  ~HostDescriptor() { reset(); }
  HostDescriptor(HostDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostDescriptor& operator=(HostDescriptor&& other) noexcept;
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; 0, or -1 when the close reported a failure.
  int reset();

 private:
  int fd_;
};

// "dir/name" ("name" alone for an empty dir).
std::string in_folder(const std::string& dir, const std::string& name);

// pread until n bytes or the end of the file; the count, or -1 (errno set).
std::int64_t read_at(int fd, std::uint64_t offset, std::uint8_t* bytes, std::size_t n);

// write until all n bytes are written; false on failure (errno set).
bool write_all(int fd, const std::uint8_t* bytes, std::size_t n);

// A new file in `dir` that no one else has: "<dir>/.ferry-<pid>-<n>.tmp".
HostDescriptor create_temporary(const std::string& dir, std::string& path);

// Writes host file dir/name through `fill`, which writes into the staged file and
// returns true when it wrote everything, staged (host/staged_file.h) and given `name`
// when complete: a failure leaves no file and an earlier one of that name as it was. What
// stands at the name must be nothing or a regular file this process may write (a
// symbolic link, a folder or a device is refused). With `modify_time` (seconds since
// 1970) given, the file takes it as its modification time before it takes its name (a
// failure to set it is a failure of the file). Returns 0, or the errno of
// the host's failure (EIO when `fill` failed without one). `fill_failed` is set when
// `fill` returned false.
using HostFill = std::function<bool(StagedFile& file)>;
int write_host_file(const std::string& dir, const std::string& name, const HostFill& fill,
                    const std::int64_t* modify_time, bool& fill_failed);

// All n bytes into `file`; false on failure.
bool write_all(StagedFile& file, const std::uint8_t* bytes, std::size_t n);

// Sets the modification (and access) time of host path `path`, a file or folder, to
// `modify_time` seconds since 1970. Returns 0 or errno.
int set_host_time(const std::string& path, std::int64_t modify_time);

}  // namespace ferry

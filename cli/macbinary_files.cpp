// ferry get -m and put -m: MacBinary files between host folders and the volume.
#include "cli/macbinary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/verb_support.h"
#include "files/macbinary.h"
#include "files/macbinary_transfer.h"
#include "files/name_mapping.h"
#include "files/side_files.h"
#include "volume/hfs_names.h"
#include "volume/report.h"

namespace ferry {

namespace {

constexpr const char* kMacBinarySuffix = ".bin";
constexpr int kTempNameTries = 100;
constexpr unsigned char kLastControl = 0x1F;
constexpr unsigned char kDelete = 0x7F;

// An open host file, closed when it goes.
class HostDescriptor {
 public:
  explicit HostDescriptor(int fd = -1) : fd_(fd) {}
  ~HostDescriptor() { reset(); }
  HostDescriptor(HostDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostDescriptor& operator=(HostDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  // Closes now; 0, or -1 when the close reported a failure.
  int reset() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::string in_folder(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// pread until n bytes or the end of the file; the count, or -1.
std::int64_t read_at(int fd, std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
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

// A new file in `dir` that no one else has: "<dir>/.ferry-<pid>-<n>.tmp".
HostDescriptor create_temporary(const std::string& dir, std::string& path) {
  for (int n = 0; n < kTempNameTries; ++n) {
    path = in_folder(dir, ".ferry-" + std::to_string(::getpid()) + "-" + std::to_string(n) +
                              ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return HostDescriptor(fd);
    if (errno != EEXIST) break;
  }
  return HostDescriptor();
}

int get_one(CliContext& ctx, const BatchFile& f, const std::string& host_dir) {
  const MacEntry& entry = f.entry;
  const std::uint32_t dir = f.dir;
  const std::string target = in_folder(host_dir, f.host_name);
  std::string temporary;
  HostDescriptor file = create_temporary(host_dir, temporary);
  if (file.get() < 0) return ctx.fail(host_dir + ": " + std::strerror(errno));

  int write_error = 0;
  const MacBinarySink sink = [&](const std::uint8_t* bytes, std::size_t n) {
    if (write_all(file.get(), bytes, n)) return true;
    write_error = errno != 0 ? errno : EIO;
    return false;
  };
  const std::int16_t r = macbinary_from_mac(ctx.volume(), dir, entry.name.c_str(), sink);
  if (file.reset() != 0 && write_error == 0) write_error = errno;
  if (r >= 0 && write_error == 0 && ::rename(temporary.c_str(), target.c_str()) == 0)
    return kExitOk;
  const int saved = write_error != 0 ? write_error : errno;
  ::unlink(temporary.c_str());
  if (r < 0 && write_error == 0) return ctx.report_failure('p', r);
  return ctx.fail(target + ": " + std::strerror(saved));
}

// One MacBinary file to put, checked.
struct MacBinaryInput {
  std::string path;
  HostDescriptor file;
  MacBinaryHeader header;
};

int check_input(CliContext& ctx, const std::string& path, MacBinaryInput& out) {
  HostDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0) return ctx.fail(path + ": " + std::strerror(errno), kExitUsage);
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return ctx.fail(path + ": not a file", kExitUsage);
  std::uint8_t head[macbinary::kHeaderSize] = {};
  const std::int64_t got = read_at(file.get(), 0, head, sizeof head);
  if (got < 0) return ctx.fail(path + ": " + std::strerror(errno));
  const MacBinaryError error = macbinary_read_header(
      std::span<const std::uint8_t>(head, static_cast<std::size_t>(got)),
      static_cast<std::uint64_t>(st.st_size), out.header);
  if (error != MacBinaryError::none) return ctx.fail(macbinary_error_text(error, path));
  // The header's name becomes the Mac name whole, or the file is refused.
  if (hfs_name_fault(out.header.name) == HfsNameFault::too_long)
    return ctx.fail(path + ": the MacBinary header names \"" + ctx.from_mac(out.header.name) +
                        "\", longer than the 31 characters a Mac name can hold; nothing was copied");
  out.path = path;
  out.file = std::move(file);
  return kExitOk;
}

// The Mac name of the header's name, as put names a host file. A name that looks like
// a side file's keeps its suffix: it names a Mac file, not a part of one.
int mac_name_for(CliContext& ctx, const std::string& header_name, std::string& mac_name) {
  if (is_side_file(header_name)) {
    if (probe_mac_name(ctx.volume(), header_name) == kProbeDirectory) {
      message_box(ctx.volume().report, "Can not overwrite a directory!", MsgButtons::ok,
                  MsgIcon::exclamation);
      return kExitFailure;
    }
    mac_name = header_name;
    return kExitOk;
  }
  const Settings settings = verb_settings();
  Naming naming{&settings, ctx.volume().report, nullptr};
  if (dos_to_mac_name(naming, ctx.volume(), header_name, mac_name) != kNameGo)
    return kExitFailure;  // the naming has shown why
  if (mac_name.empty()) return ctx.fail(header_name + ": no Mac name can be made from this name");
  return kExitOk;
}

int put_one(CliContext& ctx, const MacBinaryInput& in, bool force) {
  std::string mac_name;
  if (int status = mac_name_for(ctx, in.header.name, mac_name)) return status;
  if (int status = refuse_locked(ctx, ctx.current_directory_id(), mac_name,
                                 in.path + " -> " + ctx.from_mac(mac_name), force))
    return status;
  int read_error = 0;
  const MacBinarySource source = [&](std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
    const std::int64_t got = read_at(in.file.get(), offset, bytes, n);
    if (got < 0) read_error = errno;
    else if (got == 0) read_error = EIO;  // the file was cut short since it was checked
    return got;
  };
  const std::int16_t r = macbinary_to_mac(ctx.volume(), mac_name.c_str(), in.header, source);
  if (r >= 0) return kExitOk;
  if (read_error != 0) return ctx.fail(in.path + ": " + std::strerror(read_error));
  return ctx.report_failure('q', r);
}

}  // namespace

std::string macbinary_host_name(const CliContext& ctx, const std::string& mac_name) {
  std::string name = ctx.from_mac(mac_name);
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u <= kLastControl || u == kDelete) c = '_';
  }
  return name + kMacBinarySuffix;
}

int get_macbinary(CliContext& ctx, std::vector<BatchFile> files, const std::string& host_dir,
                  const std::string& output) {
  for (BatchFile& f : files) f.host_name = output.empty() ? macbinary_host_name(ctx, f.entry.name) : output;
  // The files are written under these names exactly.
  if (int status = refuse_shared_host_names(ctx, files, false)) return status;
  for (const BatchFile& f : files) {
    if (int status = get_one(ctx, f, host_dir)) return status;
  }
  return kExitOk;
}

int put_macbinary(CliContext& ctx, const std::vector<std::string>& files, const std::string& to,
                  bool force) {
  std::vector<MacBinaryInput> inputs(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (int status = check_input(ctx, files[i], inputs[i])) return status;
  }
  auto dir = ctx.split_path(to);
  if (!dir) return kExitUsage;

  if (int status = ctx.open(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  if (int status = ctx.change_to(*dir)) return status;
  // Each file's data fork, then its resource fork, as the copy writes them.
  std::vector<FitItem> items;
  std::vector<std::string> paths;
  for (const MacBinaryInput& in : inputs) {
    items.push_back({in.header.name, kSelectData, in.header.data_length});
    items.push_back({in.header.name, kSelectResource, in.header.resource_length});
    paths.insert(paths.end(), 2, in.path);
  }
  if (int status = refuse_unfit(ctx, items, paths)) return status;
  int status = kExitOk;
  for (const MacBinaryInput& in : inputs) {
    status = put_one(ctx, in, force);
    if (status) break;
  }
  const int closed = ctx.close();
  return status ? status : closed;
}

}  // namespace ferry

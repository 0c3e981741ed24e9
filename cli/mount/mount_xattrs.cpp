// The Finder's metadata of a mounted volume's files as extended attributes, as macOS
// names them: user.com.apple.FinderInfo and user.com.apple.ResourceFork.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "cli/mount/mount_volume.h"
#include "files/file_info.h"
#include "files/fork_stream.h"
#include "files/side_files.h"

namespace ferry {

namespace {

constexpr char kFinderInfoName[] = "user.com.apple.FinderInfo";
constexpr char kResourceForkName[] = "user.com.apple.ResourceFork";
constexpr std::size_t kFinderInfoSize = 32;
// The most an extended attribute of Linux holds.
constexpr std::size_t kMaxAttributeSize = 65536;

// The file's Finder information as macOS presents it: FInfo (type, creator, flags, icon
// position v and h, folder), then the extended information, which the catalog record
// keeps but MacFileInfo does not carry (zeros).
std::string finder_info_bytes(const MacFileInfo& info) {
  std::string b(kFinderInfoSize, '\0');
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<char>(info.type[i]);
    b[4 + i] = static_cast<char>(info.creator[i]);
  }
  const std::uint16_t words[] = {info.finder_flags, info.location_v, info.location_h, info.folder};
  for (int i = 0; i < 4; ++i) {
    b[8 + 2 * i] = static_cast<char>(words[i] >> 8);
    b[9 + 2 * i] = static_cast<char>(words[i] & 0xFF);
  }
  return b;
}

void finder_info_apply(const std::string& b, MacFileInfo& info) {
  auto word = [&](int at) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(b[at]) << 8) |
                                      static_cast<std::uint8_t>(b[at + 1]));
  };
  for (int i = 0; i < 4; ++i) {
    info.type[i] = static_cast<std::uint8_t>(b[i]);
    info.creator[i] = static_cast<std::uint8_t>(b[4 + i]);
  }
  info.finder_flags = word(8);
  info.location_v = word(10);
  info.location_h = word(12);
  info.folder = word(14);
}

}  // namespace

int MountVolume::resource_fork(const MountNode& node, std::string& value) {
  value.clear();
  bool too_big = false;
  const ForkSink sink = [&](const std::uint8_t* bytes, std::size_t n) {
    if (value.size() + n > kMaxAttributeSize) {
      too_big = true;
      return false;
    }
    value.append(reinterpret_cast<const char*>(bytes), n);
    return true;
  };
  const int r = fork_stream(ctx_.volume(), node.parent, node.name.c_str(), 0, sink);
  if (too_big) return -E2BIG;
  return r == kForkStreamDone ? 0 : -EIO;
}

int MountVolume::getxattr(const std::string& path, const std::string& name, std::string& value) {
  // Asked for every write (security.capability): answered without touching the file.
  if (name != kFinderInfoName && name != kResourceForkName) return -ENODATA;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -ENODATA;
  MacFileInfo info;
  if (file_info_read(ctx_.volume(), node.parent, node.name.c_str(), info) != 1) return -EIO;
  if (name == kFinderInfoName) {
    value = finder_info_bytes(info);
    return value == std::string(kFinderInfoSize, '\0') ? -ENODATA : 0;
  }
  if (name == kResourceForkName) {
    if (info.resource_length == 0) return -ENODATA;
    return resource_fork(node, value);
  }
  return -ENODATA;
}

int MountVolume::listxattr(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return 0;
  MacFileInfo info;
  if (file_info_read(ctx_.volume(), node.parent, node.name.c_str(), info) != 1) return -EIO;
  if (finder_info_bytes(info) != std::string(kFinderInfoSize, '\0')) names.push_back(kFinderInfoName);
  if (info.resource_length != 0) names.push_back(kResourceForkName);
  return 0;
}

int MountVolume::setxattr(const std::string& path, const std::string& name,
                          const std::string& value, int flags) {
  constexpr int kCreate = 1, kReplace = 2;  // XATTR_CREATE, XATTR_REPLACE
  if (name != kFinderInfoName && name != kResourceForkName) return -ENOTSUP;
  if (read_only()) return -EROFS;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -ENOTSUP;
  if (int e = refuse_locked(node)) return e;
  VolumeState& vs = ctx_.volume();
  MacFileInfo info;
  if (file_info_read(vs, node.parent, node.name.c_str(), info) != 1) return -EIO;
  const bool present = name == kFinderInfoName
                           ? finder_info_bytes(info) != std::string(kFinderInfoSize, '\0')
                           : info.resource_length != 0;
  if ((flags & kCreate) && present) return -EEXIST;
  if ((flags & kReplace) && !present) return -ENODATA;
  if (name == kFinderInfoName) {
    if (value.size() != kFinderInfoSize) return -EINVAL;
    finder_info_apply(value, info);
    const int r = file_info_store(vs, node.parent, node.name.c_str(), info);
      return r == 0 ? 0 : -EIO;
  }
  const std::string host = stage_dir_ + "/rsrc." + std::to_string(++stage_serial_);
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -errno;
  std::size_t done = 0;
  int error = 0;
  while (done < value.size() && error == 0) {
    const ssize_t w = ::write(fd, value.data() + done, value.size() - done);
    if (w < 0) error = errno;
    else done += static_cast<std::size_t>(w);
  }
  ::close(fd);
  int r = error != 0 ? -error : copy_into_fork(node, host, ForkSelector::resource,
                                               static_cast<std::int64_t>(value.size()));
  ::unlink(host.c_str());
  // The resource fork set as an attribute keeps the file's modification date, as every
  // other attribute does (cp -a and rsync set the date first).
  MacFileInfo after;
  if (r == 0 && file_info_read(vs, node.parent, node.name.c_str(), after) == 1 &&
      after.modify_date != info.modify_date) {
    after.modify_date = info.modify_date;
    if (file_info_store(vs, node.parent, node.name.c_str(), after) != 0) r = -EIO;
  }
  return r;
}

int MountVolume::removexattr(const std::string& path, const std::string& name) {
  if (name != kFinderInfoName && name != kResourceForkName) return -ENODATA;
  std::vector<std::string> present;
  if (int e = listxattr(path, present)) return e;
  if (std::find(present.begin(), present.end(), name) == present.end()) return -ENODATA;
  if (name == kFinderInfoName) return setxattr(path, name, std::string(kFinderInfoSize, '\0'), 0);
  return setxattr(path, name, "", 0);
}

}  // namespace ferry

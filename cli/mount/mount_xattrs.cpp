// The Finder's metadata of a mounted volume's files and folders as extended attributes, as
// macOS names them: user.com.apple.FinderInfo and user.com.apple.ResourceFork.
#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "cli/mount/mount_volume.h"

namespace ferry {

namespace {

constexpr char kFinderInfoName[] = "user.com.apple.FinderInfo";
constexpr char kResourceForkName[] = "user.com.apple.ResourceFork";
constexpr std::size_t kFinderInfoBytes = 32;
// The most an extended attribute of Linux holds.
constexpr std::size_t kMaxAttributeSize = 65536;

bool all_zero(const std::array<std::uint8_t, 32>& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

}  // namespace

int MountVolume::resource_fork(const MountNode& node, std::string& value) {
  value.clear();
  // Refused whole, never cut.
  if (node.entry.resource_size > kMaxAttributeSize) return -E2BIG;
  engine::Result<std::unique_ptr<engine::ForkReading>> reader = vol_.read_fork(node.path, engine::Fork::resource);
  if (!reader) return errno_of(reader.error());
  value.resize(node.entry.resource_size);
  engine::Result<std::size_t> got =
      (*reader)->read(0, reinterpret_cast<std::uint8_t*>(value.data()), value.size());
  if (!got) return errno_of(got.error());
  value.resize(*got);
  return 0;
}

int MountVolume::store_resource_fork(const MountNode& node, const std::string& value) {
  engine::Result<std::unique_ptr<engine::ForkWriting>> writer =
      vol_.write_fork(node.path, engine::Fork::resource);
  if (!writer) return errno_of(writer.error());
  engine::Result<std::size_t> took =
      (*writer)->append(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
  if (!took) return errno_of(took.error());
  if (*took < value.size()) return -ENOSPC;  // dropped unfinished: the fork stays as it was
  if (engine::Status done = (*writer)->finish(); !done) return errno_of(done.error());
  // The resource fork set as an attribute keeps the file's modification date, as every
  // other attribute does (cp -a and rsync set the date first).
  engine::Status set = vol_.set_modified(node.path, node.entry.modified);
  return set ? 0 : errno_of(set.error());
}

int MountVolume::getxattr(const std::string& path, const std::string& name, std::string& value) {
  // Asked for every write (security.capability): answered without touching the file.
  if (name != kFinderInfoName && name != kResourceForkName) return -ENODATA;
  // An AppleDouble header file holds the attributes of its file; it has none of its own.
  std::string target;
  if (const int d = double_of(path, target); d != 0) return d < 0 ? d : -ENODATA;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (name == kFinderInfoName) {
    engine::Result<std::array<std::uint8_t, 32>> info = vol_.finder_info(node.path);
    if (!info) return errno_of(info.error());
    if (all_zero(*info)) return -ENODATA;
    value.assign(info->begin(), info->end());
    return 0;
  }
  if (node.directory || node.entry.resource_size == 0) return -ENODATA;
  return resource_fork(node, value);
}

int MountVolume::listxattr(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::string target;
  if (const int d = double_of(path, target); d != 0) return d < 0 ? d : 0;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  engine::Result<std::array<std::uint8_t, 32>> info = vol_.finder_info(node.path);
  if (!info) return errno_of(info.error());
  if (!all_zero(*info)) names.push_back(kFinderInfoName);
  if (!node.directory && node.entry.resource_size != 0) names.push_back(kResourceForkName);
  return 0;
}

int MountVolume::setxattr(const std::string& path, const std::string& name,
                          const std::string& value, int flags) {
  constexpr int kCreate = 1, kReplace = 2;  // XATTR_CREATE, XATTR_REPLACE
  if (name != kFinderInfoName && name != kResourceForkName) return -ENOTSUP;
  if (read_only()) return -EROFS;
  std::string target;
  if (const int d = double_of(path, target); d != 0) return d < 0 ? d : -ENOTSUP;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (name == kResourceForkName && node.directory) return -ENOTSUP;  // a folder has no forks
  if (name == kFinderInfoName && value.size() != kFinderInfoBytes) return -EINVAL;
  if (!node.directory && node.entry.locked) return -EPERM;
  bool present = false;
  if (name == kFinderInfoName) {
    engine::Result<std::array<std::uint8_t, 32>> info = vol_.finder_info(node.path);
    if (!info) return errno_of(info.error());
    present = !all_zero(*info);
  } else {
    present = node.entry.resource_size != 0;
  }
  if ((flags & kCreate) && present) return -EEXIST;
  if ((flags & kReplace) && !present) return -ENODATA;
  if (name == kFinderInfoName) {
    std::array<std::uint8_t, 32> bytes{};
    std::copy(value.begin(), value.end(), bytes.begin());
    engine::Status set = vol_.set_finder_info(node.path, bytes);
    return set ? 0 : errno_of(set.error());
  }
  return store_resource_fork(node, value);
}

int MountVolume::removexattr(const std::string& path, const std::string& name) {
  if (name != kFinderInfoName && name != kResourceForkName) return -ENODATA;
  std::vector<std::string> present;
  if (int e = listxattr(path, present)) return e;
  if (std::find(present.begin(), present.end(), name) == present.end()) return -ENODATA;
  if (name == kFinderInfoName) return setxattr(path, name, std::string(kFinderInfoBytes, '\0'), 0);
  return setxattr(path, name, "", 0);
}

}  // namespace ferry

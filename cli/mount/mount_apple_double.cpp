// With --appledouble, the AppleDouble header file "._NAME" beside each file NAME that has
// Finder information or a resource fork, as `ferry get -d` writes it: Finder information
// (32 bytes), dates, the real name and the resource fork. It is made from the file when
// it is read, and written back into the file when one is written (see mount_volume.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <span>
#include <string>

#include "cli/mount/finder_bytes.h"
#include "cli/mount/mount_volume.h"
#include "files/apple_file.h"
#include "files/apple_file_transfer.h"
#include "files/file_info.h"
#include "files/fork_stream.h"
#include "files/fork_writer.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

constexpr char kDoublePrefix[] = "._";

// A file shows a header file when it has something for one to keep: a resource fork, or
// Finder information other than none or what a file new on the mount gets (TEXT/'fery',
// nothing else). So a file just copied in shows none, and the header file copied in
// after it (cp -r into a new folder makes each name exclusively) finds no name taken.
bool has_metadata(const MacFileInfo& info) {
  if (info.resource_length != 0) return true;
  const std::string bytes = finder_info_bytes(info);
  std::string plain(kFinderInfoBytes, '\0');
  plain.replace(0, 4, kNewFileType, 4);
  plain.replace(4, 4, kNewFileCreator, 4);
  return !finder_bytes_empty(bytes) && bytes != plain;
}

}  // namespace

std::string MountVolume::double_name_of(const std::string& host_name) {
  return kDoublePrefix + host_name;
}

bool MountVolume::shows_double(std::uint32_t dir_id, const std::string& mac_name) {
  MacFileInfo info;
  return file_info_read(ctx_.volume(), dir_id, mac_name.c_str(), info) == 1 && has_metadata(info);
}

int MountVolume::double_of(const std::string& path, std::string& target) {
  if (!apple_double_) return 0;
  const std::size_t slash = path.rfind('/');
  const std::string leaf = path.substr(slash + 1);
  if (leaf.size() <= 2 || leaf.compare(0, 2, kDoublePrefix) != 0) return 0;
  // A Mac file or folder that really has such a name stays itself.
  MountNode real;
  const int r = resolve(path, real);
  if (r == 0) return 0;
  if (r != -ENOENT && r != -ENAMETOOLONG && r != -EILSEQ) return r;
  target = path.substr(0, slash + 1) + leaf.substr(2);
  return 1;
}

int MountVolume::double_file(const std::string& target, MountNode& node, MacFileInfo& info) {
  if (int e = resolve(target, node)) return e;
  if (node.directory) return -ENOENT;
  if (file_info_read(ctx_.volume(), node.parent, node.name.c_str(), info) != 1) return -EIO;
  return has_metadata(info) ? 0 : -ENOENT;
}

int MountVolume::double_getattr(const std::string& target, struct stat& st) {
  if (auto p = pending_doubles_.find(target); p != pending_doubles_.end()) {
    start_stat(st);
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = static_cast<off_t>(p->second.size());
    st.st_mtim.tv_sec = std::time(nullptr);
    return 0;
  }
  MountNode node;
  MacFileInfo info;
  if (int e = double_file(target, node, info)) return e;
  AppleFileParts parts;
  if (apple_parts_of_file(ctx_.volume(), node.parent, node.name.c_str(), parts) != 0) return -EIO;
  const std::size_t header = apple_file_header(parts).size();
  start_stat(st);
  st.st_mode = S_IFREG | 0644;
  st.st_nlink = 1;
  st.st_size = static_cast<off_t>(header + parts.resource_length);
  st.st_blocks = (st.st_size + 511) / 512;
  set_times(st, info.modify_date);
  // Apart from the IDs of the volume's own files and folders (below 2^32).
  st.st_ino = (static_cast<ino_t>(1) << 32) | info.file_id;
  return 0;
}

int MountVolume::double_read(const std::string& target, std::string& bytes) {
  if (auto p = pending_doubles_.find(target); p != pending_doubles_.end()) {
    bytes = p->second;
    return 0;
  }
  MountNode node;
  MacFileInfo info;
  if (int e = double_file(target, node, info)) return e;
  bytes.clear();
  const ForkSink sink = [&](const std::uint8_t* b, std::size_t n) {
    bytes.append(reinterpret_cast<const char*>(b), n);
    return true;
  };
  return apple_file_from_mac(ctx_.volume(), node.parent, node.name.c_str(), false, sink) == 0 ? 0
                                                                                             : -EIO;
}

int MountVolume::double_apply(const std::string& target, const std::string& bytes,
                              bool make_missing) {
  // Nothing written (a touch) changes nothing.
  if (bytes.empty()) return 0;
  if (read_only()) return -EROFS;
  AppleFileParts parts;
  std::string why;
  const std::span<const std::uint8_t> head(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  if (!apple_file_read(head, bytes.size(), parts, why) || parts.single) return -EINVAL;
  VolumeState& vs = ctx_.volume();
  MountNode node;
  int r = resolve(target, node);
  if (r == -ENOENT) {
    if (int e = enter_parent(target, node)) return e;
    // The header file came before its file (cp -r copies in the order of the folder):
    // kept until the file or folder is made, or made an empty file at the unmount.
    if (!make_missing) {
      pending_doubles_[target] = bytes;
      return 0;
    }
    if (set_finder_info(vs, node.parent, node.name.c_str(), nullptr, kNewFileType, kNewFileCreator) != 0)
      return failure_errno(vs.block_size);
    r = 0;
  }
  if (r != 0) return r;
  if (node.directory) {
    // A folder keeps its Finder information and dates.
    return apple_parts_to_folder(vs, node.parent, node.name.c_str(), parts) == 0 ? 0 : -EIO;
  }
  if (int e = refuse_locked(node)) return e;
  MacFileInfo info;
  if (file_info_read(vs, node.parent, node.name.c_str(), info) != 1) return -EIO;
  if (parts.resource_length != 0 || info.resource_length != 0) {
    const std::string fork = bytes.substr(parts.resource_offset, parts.resource_length);
    if (int e = store_resource_fork(node, fork)) return e;
    if (file_info_read(vs, node.parent, node.name.c_str(), info) != 1) return -EIO;
  }
  if (parts.has_finder_info) {
    finder_info_apply(std::string(parts.finder_info.begin(), parts.finder_info.end()), info);
    info.finder_flags &= static_cast<std::uint16_t>(~kFinderFlagOnDesk);
  }
  if (parts.has_dates) {
    if (parts.create_date != 0) info.create_date = parts.create_date;
    if (parts.modify_date != 0) info.modify_date = parts.modify_date;
  }
  return file_info_store(vs, node.parent, node.name.c_str(), info) == 0 ? 0 : -EIO;
}

int MountVolume::double_clear(const std::string& target) {
  if (read_only()) return -EROFS;
  if (pending_doubles_.erase(target) != 0) return 0;
  MountNode node;
  MacFileInfo info;
  if (int e = double_file(target, node, info)) return e;
  if (int e = refuse_locked(node)) return e;
  if (info.resource_length != 0) {
    if (int e = store_resource_fork(node, "")) return e;
    if (file_info_read(ctx_.volume(), node.parent, node.name.c_str(), info) != 1) return -EIO;
  }
  finder_info_apply(std::string(kFinderInfoBytes, '\0'), info);
  return file_info_store(ctx_.volume(), node.parent, node.name.c_str(), info) == 0 ? 0 : -EIO;
}

int MountVolume::apply_pending(const std::string& path) {
  auto p = pending_doubles_.find(path);
  if (p == pending_doubles_.end()) return 0;
  const std::string bytes = std::move(p->second);
  pending_doubles_.erase(p);
  return double_apply(path, bytes, true);
}

int MountVolume::apply_all_pending() {
  int result = 0;
  while (!pending_doubles_.empty())
    if (int e = apply_pending(pending_doubles_.begin()->first)) result = e;
  return result;
}

int MountVolume::file_bytes(const std::string& path, std::string& bytes) {
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -EISDIR;
  bytes.clear();
  const ForkSink sink = [&](const std::uint8_t* b, std::size_t n) {
    bytes.append(reinterpret_cast<const char*>(b), n);
    return true;
  };
  return fork_stream(ctx_.volume(), node.parent, node.name.c_str(), 1, sink) == kForkStreamDone ? 0
                                                                                               : -EIO;
}

}  // namespace ferry

// With --appledouble, the AppleDouble header file "._NAME" beside each file NAME that has
// Finder information or a resource fork, as `ferry get -d` writes it: Finder information
// (32 bytes), dates, the real name and the resource fork. It is made from the file when
// it is read, and written back into the file when one is written (see mount_volume.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/mount/mount_volume.h"

namespace ferry {

namespace {

constexpr char kDoublePrefix[] = "._";
// An AppleDouble header file starts with its magic number and version 2.
constexpr unsigned char kDoubleStart[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
constexpr engine::FourCC kNewType = {'T', 'E', 'X', 'T'};
constexpr engine::FourCC kNewCreator = {'f', 'e', 'r', 'y'};

}  // namespace

std::string MountVolume::double_name_of(const std::string& host_name) {
  return kDoublePrefix + host_name;
}

// A file shows a header file when it has something for one to keep: a resource fork, or
// a type, creator or Finder flags other than none or what a file new on the mount gets
// (TEXT/'fery', no flags). So a file just copied in shows none, and the header file
// copied in after it (cp -r into a new folder makes each name exclusively) finds no name
// taken.
bool MountVolume::shows_double(const engine::Entry& e) {
  if (e.resource_size != 0) return true;
  const bool none = e.type == engine::FourCC{} && e.creator == engine::FourCC{};
  const bool fresh = e.type == kNewType && e.creator == kNewCreator;
  return e.finder_flags != 0 || !(none || fresh);
}

int MountVolume::double_of(const std::string& path, std::string& target) {
  if (!settings_.apple_double) return 0;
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

int MountVolume::double_file(const std::string& target, MountNode& node) {
  if (int e = resolve(target, node)) return e;
  if (node.directory || !shows_double(node.entry)) return -ENOENT;
  return 0;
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
  if (int e = double_file(target, node)) return e;
  engine::Result<std::uint64_t> size = vol_.apple_double_size(node.path);
  if (!size) return errno_of(size.error());
  start_stat(st);
  st.st_mode = S_IFREG | 0644;
  st.st_nlink = 1;
  st.st_size = static_cast<off_t>(*size);
  st.st_blocks = (st.st_size + 511) / 512;
  set_times(st, node.entry.modified);
  // Apart from the IDs of the volume's own files and folders (below 2^32).
  st.st_ino = (static_cast<ino_t>(1) << 32) | node.entry.id;
  return 0;
}

int MountVolume::double_read(const std::string& target, std::string& bytes) {
  if (auto p = pending_doubles_.find(target); p != pending_doubles_.end()) {
    bytes = p->second;
    return 0;
  }
  MountNode node;
  if (int e = double_file(target, node)) return e;
  engine::Result<std::vector<std::uint8_t>> made = vol_.apple_double(node.path);
  if (!made) return errno_of(made.error());
  bytes.assign(made->begin(), made->end());
  return 0;
}

int MountVolume::double_apply(const std::string& target, const std::string& bytes,
                              bool make_missing) {
  // Nothing written (a touch) changes nothing.
  if (bytes.empty()) return 0;
  if (read_only()) return -EROFS;
  if (bytes.size() < sizeof kDoubleStart || std::memcmp(bytes.data(), kDoubleStart, sizeof kDoubleStart) != 0)
    return -EINVAL;
  MountNode node;
  int r = resolve(target, node);
  if (r == -ENOENT) {
    engine::MacPath names;
    if (int e = split(target, names)) return e;
    if (names.size() > 1) {
      engine::Result<engine::Entry> dir = vol_.find_entry(engine::MacPath(names.begin(), names.end() - 1));
      if (!dir) return errno_of(dir.error());
    }
    // The header file came before its file (cp -r copies in the order of the folder):
    // kept until the file or folder is made, or made an empty file at the unmount.
    if (!make_missing) {
      pending_doubles_[target] = bytes;
      return 0;
    }
    engine::Result<std::unique_ptr<engine::ForkWriting>> made = vol_.write_fork(names, engine::Fork::data);
    if (!made) return errno_of(made.error());
    if (engine::Status done = (*made)->finish(); !done) return errno_of(done.error());
    r = resolve(target, node);
  }
  if (r != 0) return r;
  engine::Status applied = vol_.apply_apple_double(node.path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return applied ? 0 : errno_of(applied.error());
}

int MountVolume::double_clear(const std::string& target) {
  if (read_only()) return -EROFS;
  if (pending_doubles_.erase(target) != 0) return 0;
  MountNode node;
  if (int e = double_file(target, node)) return e;
  if (node.entry.locked) return -EPERM;
  if (node.entry.resource_size != 0)
    if (int e = store_resource_fork(node, "")) return e;
  engine::Status set = vol_.set_finder_info(node.path, {});
  return set ? 0 : errno_of(set.error());
}

int MountVolume::apply_pending(const std::string& path) {
  auto p = pending_doubles_.find(path);
  if (p == pending_doubles_.end()) return 0;
  // `path` may be the entry's own key: keep a copy before the entry goes.
  const std::string target = p->first;
  const std::string bytes = std::move(p->second);
  pending_doubles_.erase(p);
  return double_apply(target, bytes, true);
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
  bytes.assign(node.entry.data_size, '\0');
  if (bytes.empty()) return 0;
  engine::Result<std::unique_ptr<engine::ForkReading>> reader = vol_.read_fork(node.path, engine::Fork::data);
  if (!reader) return errno_of(reader.error());
  engine::Result<std::size_t> got = (*reader)->read(0, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  if (!got) return errno_of(got.error());
  bytes.resize(*got);
  return 0;
}

}  // namespace ferry

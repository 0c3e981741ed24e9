// The file operations of a mounted volume through the engine (see mount_volume.h).
#include "cli/mount/mount_volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli/verb_support.h"
#include "files/catalog_move.h"
#include "files/catalog_record.h"
#include "files/directory_info.h"
#include "files/file_info.h"
#include "files/fork_reader.h"
#include "files/fork_stream.h"
#include "files/fork_writer.h"
#include "files/mac_roman.h"
#include "files/side_files.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

constexpr std::int64_t kMacEpochOffset = 2082844800;
constexpr std::uint32_t kReadChunk = 64 * 1024;

// An HFS date (the local wall-clock time) as calendar time.
std::time_t unix_from_mac(std::uint32_t mac) {
  const std::time_t guess = static_cast<std::time_t>(static_cast<std::int64_t>(mac) - kMacEpochOffset);
  std::tm local{};
  localtime_r(&guess, &local);
  return guess - local.tm_gmtoff;
}

void set_times(struct stat& st, std::uint32_t modified) {
  const std::time_t t = unix_from_mac(modified);
  st.st_mtim.tv_sec = st.st_atim.tv_sec = st.st_ctim.tv_sec = t;
}

}  // namespace

// A host file holding the data fork of one Mac file while it is open for writing; shared
// by every descriptor opened on that file meanwhile.
struct Stage {
  std::string path;
  int fd = -1;
  bool dirty = false;
  bool fresh = false;  // a new file, not yet entered into the catalog
  // The host file is made when first needed: an empty stage has none (fd -1).
  std::string name;  // where the host file goes
  int materialize() {
    if (fd >= 0) return 0;
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;
    path = name;
    return 0;
  }
  std::int64_t size() const {
    struct stat st {};
    return fd < 0 || ::fstat(fd, &st) != 0 ? 0 : st.st_size;
  }
  ~Stage() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

struct MountVolume::OpenFile {
  std::string path;  // the host path, kept up to date by renames
  bool deleted = false;
  std::shared_ptr<Stage> stage;  // null while only read
  std::unique_ptr<ForkReader> reader;
  std::unique_ptr<ForkWriter> stream;  // the data fork being written straight, in order
  std::int64_t streamed = 0;           // bytes the stream has taken
  bool stream_full = false;            // the volume had no room for all of a write
  bool stage_stale = false;            // the stream ended: the stage is to be made afresh
  std::int64_t position = 0;
  std::uint64_t generation = 0;
};

MountVolume::MountVolume(CliContext& ctx, std::string stage_dir)
    : ctx_(ctx), stage_dir_(std::move(stage_dir)) {}

MountVolume::~MountVolume() = default;

bool MountVolume::read_only() const { return ctx_.volume().write_protected != 0; }

int MountVolume::mac_name_of(const std::string& host, std::string& mac) const {
  if (host.empty()) return -EINVAL;
  std::string typed = host;
  for (char& c : typed)
    if (c == ':') c = '/';
  if (ctx_.options.raw_names) {
    mac = typed;
  } else {
    std::optional<std::string> converted = utf8_to_mac_roman(typed);
    if (!converted) return -EILSEQ;
    mac = *converted;
  }
  if (mac.empty()) return -EINVAL;
  switch (hfs_name_fault(mac)) {
    case HfsNameFault::none: return 0;
    case HfsNameFault::too_long: return -ENAMETOOLONG;
    case HfsNameFault::nul: return -EINVAL;
  }
  return -EINVAL;
}

std::string MountVolume::host_name_of(const std::string& mac) const {
  std::string host = ctx_.from_mac(mac);
  for (char& c : host)
    if (c == '/') c = ':';
  return host;
}

int MountVolume::split(const std::string& path, std::vector<std::string>& names) const {
  names.clear();
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    if (to > from) {
      std::string mac;
      if (int e = mac_name_of(path.substr(from, to - from), mac)) return e;
      names.push_back(std::move(mac));
    }
    from = to + 1;
  }
  return 0;
}

int MountVolume::enter(const std::vector<std::string>& dirs) {
  CommandArgs t;
  if (ctx_.command('t', t) < 0) return -EIO;
  for (const std::string& name : dirs) {
    CommandArgs c;
    c.id = ctx_.current_directory_id();
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    if (ctx_.command('c', c) < 0) return -ENOENT;
  }
  return 0;
}

int MountVolume::enter_parent(const std::string& path, MountNode& out) {
  std::vector<std::string> names;
  if (int e = split(path, names)) return e;
  if (names.empty()) return -EBUSY;  // the root has no parent to work in
  out = MountNode{};
  out.name = names.back();
  names.pop_back();
  if (int e = enter(names)) return e;
  out.dirs = names;
  out.parent = ctx_.current_directory_id();
  return out.parent == 0 ? -EIO : 0;
}

int MountVolume::resolve(const std::string& path, MountNode& out) {
  std::vector<std::string> names;
  if (int e = split(path, names)) return e;
  if (names.empty()) {
    out = MountNode{};
    out.directory = true;
    out.parent = 1;
    out.dir_id = kRootDirId;
    char name[32] = {};
    pstr_to_cstr(ctx_.volume().mdb.data() + mdb::kVolumeName, name, sizeof name);
    out.name = name;
    return 0;
  }
  // Files written straight are finished before another operation looks at the volume.
  if (int e = end_streams()) return e;
  // A new file still only staged is entered before anything else looks at it.
  if (OpenFile* f = staged_for(path); f != nullptr && f->stage->fresh)
    if (int e = commit(*f)) return e;
  if (int e = enter_parent(path, out)) return e;
  MacFileInfo info;
  const int r = file_info_read(ctx_.volume(), out.parent, out.name.c_str(), info);
  if (r == 1) return 0;
  if (r == 0) return -ENOENT;
  if (r != -2) return -EIO;
  MacDirectoryInfo dir;
  if (directory_info_read(ctx_.volume(), out.parent, out.name.c_str(), dir) != 1) return -EIO;
  out.directory = true;
  out.dir_id = dir.dir_id;
  return 0;
}

MountVolume::OpenFile* MountVolume::staged_for(const std::string& path) {
  for (auto& [fh, f] : files_)
    if (f->stage && !f->stage_stale && !f->deleted && f->path == path) return f.get();
  return nullptr;
}

int MountVolume::getattr(const std::string& path, struct stat& st) {
  for (auto& [h, f] : files_) {
    if (!f->stream || f->deleted || f->path != path) continue;
    st = {};
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = f->streamed;
    st.st_blocks = (st.st_size + 511) / 512;
    st.st_mtim.tv_sec = std::time(nullptr);
    st.st_atim = st.st_ctim = st.st_mtim;
    return 0;
  }
  if (OpenFile* f = staged_for(path); f != nullptr && f->stage->fresh) {
    struct stat staged {};
    staged.st_mtim.tv_sec = std::time(nullptr);
    if (f->stage->fd >= 0 && ::fstat(f->stage->fd, &staged) != 0) return -errno;
    st = {};
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = staged.st_size;
    st.st_blocks = (st.st_size + 511) / 512;
    st.st_mtim = staged.st_mtim;
    st.st_atim = st.st_ctim = st.st_mtim;
    return 0;
  }
  MountNode node;
  if (int e = resolve(path, node)) return e;
  st = {};
  st.st_uid = ::getuid();
  st.st_gid = ::getgid();
  VolumeState& vs = ctx_.volume();
  if (node.directory) {
    MacDirectoryInfo dir;
    if (directory_info_read(vs, node.parent, node.name.c_str(), dir) != 1) return -EIO;
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2;
    st.st_size = dir.valence;
    st.st_ino = dir.dir_id;
    set_times(st, dir.modify_date);
    return 0;
  }
  MacFileInfo info;
  if (file_info_read(vs, node.parent, node.name.c_str(), info) != 1) return -EIO;
  st.st_mode = S_IFREG | (info.locked ? 0444 : 0644);
  st.st_nlink = 1;
  st.st_size = info.data_length;
  if (OpenFile* f = staged_for(path)) st.st_size = f->stream ? f->streamed : f->stage->size();
  st.st_blocks = (st.st_size + 511) / 512;
  st.st_blksize = static_cast<blksize_t>(vs.block_size);
  st.st_ino = info.file_id;
  set_times(st, info.modify_date);
  return 0;
}

int MountVolume::readdir(const std::string& path,
                         const std::function<void(const std::string&)>& add) {
  for (auto& [fh, f] : files_)
    if (f->stage && f->stage->fresh)
      if (int e = commit(*f)) return e;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (!node.directory) return -ENOTDIR;
  std::vector<std::string> dirs = node.dirs;
  if (node.parent != 1) dirs.push_back(node.name);
  if (int e = enter(dirs)) return e;
  for (std::int32_t i = 1; i < INT32_MAX; ++i) {
    CommandArgs l;
    l.index = i;
    const std::int16_t r = ctx_.command('l', l);
    if (r < 0) return -EIO;
    if (r == 0) break;
    if (is_desktop_entry(l.id, l.name)) continue;
    add(host_name_of(l.name));
  }
  return 0;
}

int MountVolume::statfs(struct statvfs& st) {
  const VolumeState& vs = ctx_.volume();
  st = {};
  st.f_bsize = st.f_frsize = vs.block_size;
  st.f_blocks = be16_at(vs.mdb, mdb::kTotalBlocks);
  st.f_bfree = st.f_bavail = be16_at(vs.mdb, mdb::kFreeBlocks);
  st.f_namemax = kMaxNameLength;
  return 0;
}

int MountVolume::refuse_locked(const MountNode& node) {
  if (node.directory) return 0;
  MacFileInfo info;
  if (file_info_read(ctx_.volume(), node.parent, node.name.c_str(), info) == 1 && info.locked)
    return -EPERM;
  return 0;
}

int MountVolume::make_stage(OpenFile& f, std::int64_t keep) {
  auto stage = std::make_shared<Stage>();
  stage->name = stage_dir_ + "/" + std::to_string(++stage_serial_);
  if (keep != 0)
    if (int e = stage->materialize()) return e;
  if (keep != 0) {
    MountNode node;
    if (int e = resolve(f.path, node)) return e;
    std::int64_t copied = 0;
    int write_error = 0;
    const ForkSink sink = [&](const std::uint8_t* bytes, std::size_t n) {
      if (keep >= 0 && copied + static_cast<std::int64_t>(n) > keep)
        n = static_cast<std::size_t>(keep - copied);
      std::size_t done = 0;
      while (done < n) {
        const ssize_t w = ::write(stage->fd, bytes + done, n - done);
        if (w < 0) {
          write_error = errno;
          return false;
        }
        done += static_cast<std::size_t>(w);
      }
      copied += static_cast<std::int64_t>(n);
      return keep < 0 || copied < keep;
    };
    const int r = fork_stream(ctx_.volume(), node.parent, node.name.c_str(), 1, sink);
    if (write_error != 0) return -write_error;
    if (r != kForkStreamDone && r != kForkStreamStopped) return -EIO;
  }
  f.stage = std::move(stage);
  return 0;
}

int MountVolume::failure_errno(std::int64_t wanted_bytes) {
  const VolumeState& vs = ctx_.volume();
  const std::int64_t free_bytes =
      static_cast<std::int64_t>(be16_at(vs.mdb, mdb::kFreeBlocks)) * vs.block_size;
  return free_bytes < wanted_bytes || free_bytes == 0 ? -ENOSPC : -EIO;
}

int MountVolume::copy_into_fork(const MountNode& node, const std::string& host_path,
                                ForkSelector selector, std::int64_t size) {
  if (size > static_cast<std::int64_t>(UINT32_MAX)) return -EFBIG;
  char real[PATH_MAX];
  if (::realpath(host_path.c_str(), real) == nullptr) return -errno;
  std::optional<std::string> dos = dos_path_of_real(ctx_.host(), real);
  if (!dos) return -EIO;
  if (int e = enter(node.dirs)) return e;
  ReportState* rs = ctx_.volume().report;
  if (rs != nullptr) {
    rs->fork_selector = selector;
    rs->entry_data_length = rs->entry_resource_length = static_cast<std::uint32_t>(size);
  }
  CommandArgs q;
  q.mode = fork_mode(selector);
  std::snprintf(q.name, sizeof q.name, "%s", node.name.c_str());
  q.source_path = *dos;
  const std::int16_t r = ctx_.command('q', q);
  if (r < 0) return failure_errno(size);
  return 0;
}

int MountVolume::commit(OpenFile& f) {
  if (f.stream) return end_stream(f);
  if (!f.stage || f.stage_stale || !f.stage->dirty || f.deleted) return 0;
  MountNode node;
  if (int e = enter_parent(f.path, node)) return e;
  if (int e = f.stage->materialize()) return e;
  struct stat st {};
  if (::fstat(f.stage->fd, &st) != 0) return -errno;
  if (int e = copy_into_fork(node, f.stage->path, ForkSelector::data, st.st_size)) return e;
  f.stage->dirty = false;
  f.stage->fresh = false;
  return 0;
}

int MountVolume::start_stream(OpenFile& f) {
  // One stream at a time: the volume's flush at the end of one would otherwise record
  // another's blocks as taken before its catalog record holds them.
  if (int e = end_streams()) return e;
  MountNode node;
  if (int e = enter_parent(f.path, node)) return e;
  auto writer = std::make_unique<ForkWriter>(ctx_.volume());
  if (writer->open(node.name.c_str(), 1) != 0) return failure_errno(ctx_.volume().block_size);
  directory_touch(ctx_.volume(), node.parent);
  f.stream = std::move(writer);
  f.streamed = 0;
  f.stream_full = false;
  f.stage->fresh = false;
  f.stage->dirty = false;
  return 0;
}

int MountVolume::end_stream(OpenFile& f) {
  if (!f.stream) return 0;
  const int r = f.stream->finish();
  f.stream.reset();
  f.stage_stale = true;
  if (r != 0) return failure_errno(1);
  return 0;
}

int MountVolume::end_streams() {
  int result = 0;
  for (auto& [fh, f] : files_)
    if (int e = end_stream(*f)) result = e;
  return result;
}

int MountVolume::ensure_stage(OpenFile& f) {
  if (!f.stage_stale) return 0;
  if (int e = make_stage(f, -1)) return e;
  f.stage_stale = false;
  return 0;
}

int MountVolume::open(const std::string& path, int flags, std::uint64_t& fh) {
  if (int e = end_streams()) return e;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -EISDIR;
  auto f = std::make_unique<OpenFile>();
  f->path = path;
  if ((flags & O_ACCMODE) != O_RDONLY) {
    if (read_only()) return -EROFS;
    if (int e = refuse_locked(node)) return e;
    if (OpenFile* other = staged_for(path)) {
      f->stage = other->stage;
    } else if (int e = make_stage(*f, (flags & O_TRUNC) ? 0 : -1)) {
      return e;
    }
    if (flags & O_TRUNC) {
      if (f->stage->fd >= 0 && ::ftruncate(f->stage->fd, 0) != 0) return -errno;
      f->stage->dirty = true;
    }
  } else if (OpenFile* other = staged_for(path)) {
    f->stage = other->stage;
  }
  fh = next_fh_++;
  files_[fh] = std::move(f);
  return 0;
}

int MountVolume::create(const std::string& path, std::uint64_t& fh) {
  if (read_only()) return -EROFS;
  if (int e = end_streams()) return e;
  MountNode node;
  if (int e = enter_parent(path, node)) return e;
  MacFileInfo info;
  const int r = file_info_read(ctx_.volume(), node.parent, node.name.c_str(), info);
  if (r == -2) return -EISDIR;
  if (r == 1) return open(path, O_RDWR | O_TRUNC, fh);
  auto f = std::make_unique<OpenFile>();
  f->path = path;
  if (int e = make_stage(*f, 0)) return e;
  // The file is entered into the catalog with its first commit (or as soon as another
  // operation than a write or a look at its attributes needs it there).
  f->stage->dirty = true;
  f->stage->fresh = true;
  fh = next_fh_++;
  files_[fh] = std::move(f);
  return 0;
}

int MountVolume::read(std::uint64_t fh, char* buf, std::size_t size, std::int64_t offset) {
  auto it = files_.find(fh);
  if (it == files_.end()) return -EBADF;
  OpenFile& f = *it->second;
  if (int e = end_streams()) return e;
  if (int e = ensure_stage(f)) return e;
  if (f.stage) {
    if (f.stage->fd < 0) return 0;
    const ssize_t got = ::pread(f.stage->fd, buf, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
  }
  VolumeState& vs = ctx_.volume();
  // The fork is read in order; another position, or a volume changed since, reads it
  // afresh from its start.
  if (!f.reader || offset < f.position || f.generation != vs.generation) {
    MountNode node;
    if (int e = resolve(f.path, node)) return e;
    f.reader = std::make_unique<ForkReader>(vs);
    if (f.reader->open(node.parent, node.name.c_str(), 1) < 0) {
      f.reader.reset();
      return -EIO;
    }
    f.position = 0;
    f.generation = vs.generation;
  }
  std::vector<std::uint8_t> skip;
  while (f.position < offset) {
    skip.resize(kReadChunk);
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::int64_t>(kReadChunk, offset - f.position));
    const std::int32_t got = f.reader->read(skip.data(), n);
    if (got < 0) return -EIO;
    if (got == 0) return 0;
    f.position += got;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::int32_t got = f.reader->read(reinterpret_cast<std::uint8_t*>(buf) + done,
                                            static_cast<std::uint32_t>(size - done));
    if (got < 0) return -EIO;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    f.position += got;
  }
  return static_cast<int>(done);
}

int MountVolume::write(std::uint64_t fh, const char* buf, std::size_t size, std::int64_t offset) {
  auto it = files_.find(fh);
  if (it == files_.end()) return -EBADF;
  OpenFile& f = *it->second;
  if (!f.stage) return -EBADF;
  if (offset + static_cast<std::int64_t>(size) > static_cast<std::int64_t>(UINT32_MAX))
    return -EFBIG;
  if (f.stream && offset == f.streamed) {
    // A short count means the volume is full: the next write gets ENOSPC.
    if (f.stream_full) return -ENOSPC;
    const std::int64_t took = f.stream->append(reinterpret_cast<const std::uint8_t*>(buf), size);
    if (took < 0) return failure_errno(static_cast<std::int64_t>(size));
    f.streamed += took;
    if (static_cast<std::size_t>(took) < size) f.stream_full = true;
    if (took == 0 && size > 0) return -ENOSPC;
    return static_cast<int>(took);
  }
  if (int e = end_stream(f)) return e;
  if (int e = ensure_stage(f)) return e;
  if (offset == 0 && f.stage->dirty && f.stage.use_count() == 1 && f.stage->size() == 0) {
    if (int e = start_stream(f)) return e;
    return write(fh, buf, size, offset);
  }
  if (int e = f.stage->materialize()) return e;
  const ssize_t put = ::pwrite(f.stage->fd, buf, size, offset);
  if (put < 0) return -errno;
  f.stage->dirty = true;
  return static_cast<int>(put);
}

int MountVolume::truncate(const std::string& path, const std::uint64_t* fh, std::int64_t size) {
  if (size < 0) return -EINVAL;
  if (size > static_cast<std::int64_t>(UINT32_MAX)) return -EFBIG;
  OpenFile* f = nullptr;
  if (fh != nullptr) {
    auto it = files_.find(*fh);
    if (it != files_.end() && it->second->stage) f = it->second.get();
  }
  if (f == nullptr || f->stream) {
    if (int e = end_streams()) return e;
  }
  if (f != nullptr) {
    if (int e = ensure_stage(*f)) return e;
  }
  if (f == nullptr) f = staged_for(path);
  if (f != nullptr) {
    if (int e = f->stage->materialize()) return e;
    if (::ftruncate(f->stage->fd, size) != 0) return -errno;
    f->stage->dirty = true;
    return 0;
  }
  if (read_only()) return -EROFS;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -EISDIR;
  if (int e = refuse_locked(node)) return e;
  OpenFile once;
  once.path = path;
  if (int e = make_stage(once, size)) return e;
  if (int e = once.stage->materialize()) return e;
  if (::ftruncate(once.stage->fd, size) != 0) return -errno;
  once.stage->dirty = true;
  return commit(once);
}

int MountVolume::flush(std::uint64_t fh) {
  auto it = files_.find(fh);
  if (it == files_.end()) return -EBADF;
  return commit(*it->second);
}

int MountVolume::fsync(std::uint64_t fh) {
  if (int e = flush(fh)) return e;
  return ctx_.sync() == 0 ? 0 : -EIO;
}

int MountVolume::release(std::uint64_t fh) {
  auto it = files_.find(fh);
  if (it == files_.end()) return -EBADF;
  const int r = commit(*it->second);
  files_.erase(it);
  return r;
}

int MountVolume::mkdir(const std::string& path) {
  if (read_only()) return -EROFS;
  if (int e = end_streams()) return e;
  MountNode node;
  if (int e = enter_parent(path, node)) return e;
  MacFileInfo info;
  if (file_info_read(ctx_.volume(), node.parent, node.name.c_str(), info) != 0) return -EEXIST;
  CommandArgs m;
  std::snprintf(m.name, sizeof m.name, "%s", node.name.c_str());
  const std::int16_t r = ctx_.command('m', m);
  if (r < 0) return failure_errno(ctx_.volume().block_size);
  return 0;
}

int MountVolume::unlink(const std::string& path) {
  if (read_only()) return -EROFS;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -EISDIR;
  if (int e = refuse_locked(node)) return e;
  CommandArgs n;
  n.id = node.parent;
  std::snprintf(n.name, sizeof n.name, "%s", node.name.c_str());
  const std::int16_t r = ctx_.command('N', n);
  if (r < 0) return -EIO;
  if (r == RESULT_OK) return -EPERM;  // a desktop file of the Finder, which is kept
  for (auto& [h, f] : files_)
    if (f->path == path) f->deleted = true;
  return 0;
}

int MountVolume::rmdir(const std::string& path) {
  if (read_only()) return -EROFS;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (!node.directory) return -ENOTDIR;
  if (node.parent == 1) return -EBUSY;
  MacDirectoryInfo dir;
  if (directory_info_read(ctx_.volume(), node.parent, node.name.c_str(), dir) != 1) return -EIO;
  if (dir.valence != 0) return -ENOTEMPTY;
  CommandArgs n;
  n.id = node.parent;
  std::snprintf(n.name, sizeof n.name, "%s", node.name.c_str());
  const std::int16_t r = ctx_.command('n', n);
  if (r < 0) return -EIO;
  return 0;
}

int MountVolume::rename(const std::string& from, const std::string& to, unsigned int flags) {
  constexpr unsigned int kNoReplace = 1;  // RENAME_NOREPLACE
  if (flags & ~kNoReplace) return -EINVAL;
  if (read_only()) return -EROFS;
  MountNode source;
  if (int e = resolve(from, source)) return e;
  if (source.parent == 1) return -EBUSY;
  MountNode target;
  const int found = resolve(to, target);
  if (found != 0 && found != -ENOENT) return found;
  VolumeState& vs = ctx_.volume();
  if (found == 0) {
    const bool itself = target.parent == source.parent && same_catalog_name(target.name, source.name);
    if (!itself) {
      if (flags & kNoReplace) return -EEXIST;
      if (source.directory && !target.directory) return -ENOTDIR;
      if (!source.directory && target.directory) return -EISDIR;
      if (target.parent == 1) return -EBUSY;
      if (int e = refuse_locked(source)) return e;
      if (int e = refuse_locked(target)) return e;
      if (target.directory) {
        MacDirectoryInfo dir;
        if (directory_info_read(vs, target.parent, target.name.c_str(), dir) != 1) return -EIO;
        if (dir.valence != 0) return -ENOTEMPTY;
        // A directory into its own empty subdirectory is refused below, before any change.
        if (source.directory && (to + "/").rfind(from + "/", 0) == 0) return -EINVAL;
        if (int e = rmdir(to)) return e;
      } else if (int e = unlink(to)) {
        return e;
      }
    }
  } else if (int e = enter_parent(to, target)) {
    return e;
  }
  const int r = catalog_move(vs, source.parent, source.name.c_str(), target.parent, target.name.c_str());
  switch (r) {
    case kMoveDone: break;
    case kMoveNotFound: return -ENOENT;
    case kMoveNoDirectory: return -ENOENT;
    case kMoveNameTaken: return -EEXIST;
    case kMoveIntoItself: return -EINVAL;
    case kMoveLocked:
    case kMoveDesktopFile: return -EPERM;
    case kMoveWriteProtected: return -EROFS;
    case kMoveBadName: return -EINVAL;
    default: return failure_errno(vs.block_size);
  }
  for (auto& [h, f] : files_) {
    if (f->path == from) {
      f->path = to;
    } else if (f->path.rfind(from + "/", 0) == 0) {
      f->path = to + f->path.substr(from.size());
    }
  }
  return 0;
}

int MountVolume::utimens(const std::string& path, const struct timespec tv[2]) {
  if (read_only()) return -EROFS;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (tv != nullptr && tv[1].tv_nsec == UTIME_OMIT) return 0;
  const std::time_t when =
      tv == nullptr || tv[1].tv_nsec == UTIME_NOW ? std::time(nullptr) : tv[1].tv_sec;
  const std::uint32_t mac = mac_time_from_unix(when);
  VolumeState& vs = ctx_.volume();
  int r = 0;
  if (node.directory) {
    MacDirectoryInfo dir;
    if (directory_info_read(vs, node.parent, node.name.c_str(), dir) != 1) return -EIO;
    dir.modify_date = mac;
    r = directory_info_store(vs, node.parent, node.name.c_str(), dir);
  } else {
    // Data still staged would take the time of its commit: it goes first.
    if (OpenFile* f = staged_for(path))
      if (int e = commit(*f)) return e;
    MacFileInfo info;
    if (file_info_read(vs, node.parent, node.name.c_str(), info) != 1) return -EIO;
    info.modify_date = mac;
    r = file_info_store(vs, node.parent, node.name.c_str(), info);
  }
  return r == 0 ? 0 : -EIO;
}

int MountVolume::chmod(const std::string& path, mode_t mode) {
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return 0;
  VolumeState& vs = ctx_.volume();
  MacFileInfo info;
  if (file_info_read(vs, node.parent, node.name.c_str(), info) != 1) return -EIO;
  const bool locked = (mode & 0222) == 0;
  if (locked == info.locked) return 0;
  if (read_only()) return -EROFS;
  info.locked = locked;
  const int r = file_info_store(vs, node.parent, node.name.c_str(), info);
  return r == 0 ? 0 : -EIO;
}

int MountVolume::sync_all() {
  int result = 0;
  for (auto& [fh, f] : files_)
    if (int e = commit(*f)) result = e;
  if (ctx_.sync() != 0) result = -EIO;
  return result;
}

}  // namespace ferry

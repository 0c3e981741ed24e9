// The file operations of a mounted volume through the engine's typed interface (see
// mount_volume.h).
#include "cli/mount/mount_volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli/mount/mount_conversions.h"
#include "engine/names.h"

namespace ferry {

using engine::Entry;
using engine::Fault;
using engine::Fork;
using engine::MacPath;

// Turns host file calls on a mounted Mac volume into engine calls, answering 0 or a count on
// success and a negative errno on failure. An open file's new bytes go either through a stream
// straight into the data fork, while they come in order from offset 0, or into a staged host file
// that commit copies into the fork. At most one stream runs at a time, and resolve ends it, so a
// path lookup can itself write to the volume and fail for that reason. AppleDouble names branch
// off first in the operations that handle them. The open-file table has no lock: serve runs FUSE's
// single-threaded loop.
int errno_of(const engine::Error& error) {
  switch (error.fault) {
    case Fault::usage: return -EINVAL;
    case Fault::busy: return -EBUSY;
    case Fault::not_found: return -ENOENT;
    case Fault::not_directory: return -ENOTDIR;
    case Fault::is_directory: return -EISDIR;
    case Fault::name_taken: return -EEXIST;
    case Fault::not_empty: return -ENOTEMPTY;
    case Fault::into_itself: return -EINVAL;
    case Fault::locked:
    case Fault::desktop_file: return -EPERM;
    case Fault::write_protected: return -EROFS;
    case Fault::no_room: return -ENOSPC;
    // Named one by one rather than under a default, so that a compiler's switch warning can point
    // out a Fault value added later. They leave the switch for the EIO below.
    case Fault::unavailable:
    case Fault::replaced:
    case Fault::host:
    case Fault::failed: break;
  }
  return -EIO;
}

namespace {

constexpr std::uint32_t kReadChunk = 64 * 1024;

// `path` must hold at least one name, since end() - 1 of an empty path is undefined; callers check
// that first. A path of one name gives the empty path, which stands for the root.
MacPath parent_of(const MacPath& path) { return MacPath(path.begin(), path.end() - 1); }

}  // namespace

// A host file holding the data fork of one Mac file while it is open for writing; shared
// by every descriptor opened on that file meanwhile.
struct Stage {
  // Set only once materialize has made the host file, so the destructor does not unlink a name
  // this stage did not create.
  std::string path;
  int fd = -1;
  // Whether commit has something to copy. It is set without a single byte written too: by create,
  // so that an empty new file is still made, and by an O_TRUNC open, so that the old contents
  // still go.
  bool dirty = false;
  bool fresh = false;  // a new file, not yet entered into the catalog
  // The host file is made when first needed: an empty stage has none (fd -1).
  std::string name;  // where the host file goes
  // Can be called again at no cost once the file is there. O_EXCL makes a name that is already
  // taken an error instead of opening somebody else's file.
  int materialize() {
    if (fd >= 0) return 0;
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;
    path = name;
    return 0;
  }
  // An empty stage without a host file answers 0, and so does a failed fstat.
  std::int64_t size() const {
    struct stat st {};
    return fd < 0 || ::fstat(fd, &st) != 0 ? 0 : st.st_size;
  }
  // Runs when the last descriptor sharing the stage lets go of it. make_stage relies on it as
  // well: an early return there drops the half-filled host file.
  ~Stage() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

struct MountVolume::OpenFile {
  std::string path;  // the host path, kept up to date by renames
  // Set by unlink and by a rename that replaces the file. commit then skips the stage or header
  // bytes, which would otherwise bring the removed file back at its close.
  bool deleted = false;
  std::shared_ptr<Stage> stage;  // null while only read
  std::unique_ptr<engine::ForkReading> reader;
  std::unique_ptr<engine::ForkWriting> stream;  // the data fork being written straight, in order
  // Also the only offset the stream accepts next: a write anywhere else ends it.
  std::int64_t streamed = 0;                    // bytes the stream has taken
  bool stream_full = false;                     // the volume had no room for all of a write
  bool stage_stale = false;                     // the stream ended: the stage is to be made afresh
  // An AppleDouble header file: its bytes, made when opened, applied to its file when
  // written.
  bool is_double = false;
  std::string double_target;
  std::string double_bytes;
  bool double_dirty = false;
};

MountVolume::MountVolume(engine::Volume& vol, MountSettings settings)
    : vol_(vol), settings_(std::move(settings)), uid_(::getuid()), gid_(::getgid()) {
  engine::Result<engine::VolumeInfo> info = vol_.info();
  // A volume whose information cannot be read is treated as a write-protected one.
  read_only_ = !info || info->write_protected;
}

// Defined here because the table's unique_ptr needs the complete OpenFile to destroy it.
MountVolume::~MountVolume() = default;

// Clears the whole structure, so it must come before a caller sets fields of its own.
void MountVolume::start_stat(struct stat& st) const {
  st = {};
  st.st_uid = uid_;
  st.st_gid = gid_;
  // What cp and the like read and write at a time: one request of the kernel's most.
  st.st_blksize = static_cast<blksize_t>(kHostIoSize);
}

// The modification date serves as access and change time too.
void MountVolume::set_times(struct stat& st, std::uint32_t modified) {
  const std::time_t t = unix_time_of_mac(modified);
  st.st_mtim.tv_sec = st.st_atim.tv_sec = st.st_ctim.tv_sec = t;
}

std::string MountVolume::host_name_of(const std::string& mac) const {
  return host_name_from_mac(mac, settings_.raw_names);
}

// Empty components are skipped: "/a//b/" gives the two names a and b, while "/" and "" give none,
// which callers read as the root. On failure `names` holds the components before the bad one and
// is not to be used.
int MountVolume::split(const std::string& path, MacPath& names) const {
  names.clear();
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    if (to > from) {
      std::string mac;
      if (int e = mac_name_from_host(path.substr(from, to - from), settings_.raw_names, mac)) return e;
      names.push_back(std::move(mac));
    }
    from = to + 1;
  }
  return 0;
}

// Finds the entry of a host path, after bringing the volume up to date: streams are finished and a
// new file staged at this path is entered first. An error may therefore come from that writing and
// not from the lookup. The root returns before any of this, with `out.path` left empty.
int MountVolume::resolve(const std::string& path, MountNode& out) {
  MacPath names;
  if (int e = split(path, names)) return e;
  out = MountNode{};
  if (names.empty()) {
    engine::Result<Entry> root = vol_.root();
    if (!root) return errno_of(root.error());
    out.directory = true;
    out.root = true;
    out.entry = *root;
    return 0;
  }
  // Files written straight are finished before another operation looks at the volume.
  if (int e = end_streams()) return e;
  // A new file still only staged is entered before anything else looks at it.
  if (OpenFile* f = staged_for(path); f != nullptr && f->stage->fresh)
    if (int e = commit(*f)) return e;
  engine::Result<Entry> entry = vol_.find_entry(names);
  if (!entry) return errno_of(entry.error());
  out.entry = *entry;
  out.directory = entry->kind == engine::Kind::directory;
  out.path = std::move(names);
  return 0;
}

// Compares by catalog names, so two spellings the catalog takes for one name match. With
// `or_below`, "/a/b/c" is within "/a/b" because the first two names agree; without it the counts,
// 3 and 2, must be equal. Different paths that cannot be split do not match.
bool MountVolume::within(const std::string& path, const std::string& base, bool or_below) const {
  if (path == base) return true;
  MacPath names, base_names;
  if (split(path, names) != 0 || split(base, base_names) != 0) return false;
  if (names.size() < base_names.size() || (!or_below && names.size() != base_names.size())) return false;
  for (std::size_t i = 0; i < base_names.size(); ++i)
    if (!engine::same_catalog_name(names[i], base_names[i])) return false;
  return true;
}

// Finds the stage that holds newer contents than the volume might. Stale stages are passed over
// because their file's bytes are already in the fork, and deleted files because their path may now
// belong to another file. The pointer stays owned by the table and ends with its entry.
MountVolume::OpenFile* MountVolume::staged_for(const std::string& path) {
  for (auto& [fh, f] : files_)
    if (f->stage && !f->stage_stale && !f->deleted && same_entry(f->path, path)) return f.get();
  return nullptr;
}

// Looks for the answer in the open files before the catalog: a header file being written, then a
// streamed file, then a new staged one. The order matters because resolve would end the stream or
// enter the new file, so a mere stat in the middle of a copy would break up the writing.
int MountVolume::getattr(const std::string& path, struct stat& st) {
  std::string target;
  if (const int d = double_of(path, target); d < 0) {
    return d;
  } else if (d == 1) {
    for (auto& [h, f] : files_) {
      if (!f->is_double || !f->double_dirty || f->double_target != target) continue;
      start_stat(st);
      st.st_mode = S_IFREG | 0644;
      st.st_nlink = 1;
      st.st_size = static_cast<off_t>(f->double_bytes.size());
      st.st_mtim.tv_sec = std::time(nullptr);
      return 0;
    }
    return double_getattr(target, st);
  }
  for (auto& [h, f] : files_) {
    if (!f->stream || f->deleted || !same_entry(f->path, path)) continue;
    start_stat(st);
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = f->streamed;
    // Blocks of 512 bytes, rounded up: 513 bytes make (513 + 511) / 512 = 2.
    st.st_blocks = (st.st_size + 511) / 512;
    st.st_mtim.tv_sec = std::time(nullptr);
    st.st_atim = st.st_ctim = st.st_mtim;
    return 0;
  }
  if (OpenFile* f = staged_for(path); f != nullptr && f->stage->fresh) {
    struct stat staged {};
    staged.st_mtim.tv_sec = std::time(nullptr);
    // Without a host file the new file is still empty, and the zeroed size and the current time
    // set above stand.
    if (f->stage->fd >= 0 && ::fstat(f->stage->fd, &staged) != 0) return -errno;
    start_stat(st);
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
  start_stat(st);
  const Entry& e = node.entry;
  st.st_ino = e.id;
  set_times(st, e.modified);
  if (node.directory) {
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 2;
    st.st_size = e.data_size;  // its entries
    return 0;
  }
  st.st_mode = S_IFREG | (e.locked ? 0444 : 0644);
  st.st_nlink = 1;
  st.st_size = e.data_size;
  // The catalog still has the size from before the open file's uncommitted writes.
  if (OpenFile* f = staged_for(path)) st.st_size = f->stream ? f->streamed : f->stage->size();
  st.st_blocks = (st.st_size + 511) / 512;
  return 0;
}

int MountVolume::readdir(const std::string& path,
                         const std::function<void(const std::string&)>& add) {
  // A new file that is only staged has no catalog record and would be missing from the listing.
  // resolve enters just the one at its own path, so the others are done here.
  for (auto& [fh, f] : files_)
    if (f->stage && f->stage->fresh)
      if (int e = commit(*f)) return e;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (!node.directory) return -ENOTDIR;
  // The root's Finder desktop files are left out.
  engine::Result<std::vector<Entry>> entries = vol_.list(node.path);
  if (!entries) return errno_of(entries.error());
  for (const Entry& e : *entries) {
    const std::string host = host_name_of(e.name);
    // The header file first: rm -r takes it before its file.
    if (settings_.apple_double && e.kind == engine::Kind::file && shows_double(e))
      add(double_name_of(host));
    add(host);
  }
  return 0;
}

int MountVolume::statfs(struct statvfs& st) {
  engine::Result<engine::VolumeInfo> info = vol_.info();
  if (!info) return errno_of(info.error());
  st = {};
  st.f_bsize = st.f_frsize = info->block_size;
  st.f_blocks = info->allocation_blocks;
  // Sectors of 512 bytes turned into the volume's blocks, multiplied in 64 bits: 100 free sectors
  // with 2048-byte blocks give 51200 / 2048 = 25. A block size of 0 would divide by zero and gives
  // 0 instead.
  st.f_bfree = st.f_bavail =
      info->block_size == 0 ? 0 : static_cast<std::uint64_t>(info->free_sectors) * 512 / info->block_size;
  // The limit mac_name_from_host enforces.
  st.f_namemax = 31;
  return 0;
}

// Gives `f` a new stage. `keep` says how much of the present data fork to copy in: 0 nothing, with
// no host file made yet; a negative value all of it; otherwise at most that many bytes, so 100 of
// a 40-byte fork copies 40. `f` gets the stage only when everything succeeded.
int MountVolume::make_stage(OpenFile& f, std::int64_t keep) {
  auto stage = std::make_shared<Stage>();
  stage->name = settings_.stage_dir + "/" + std::to_string(++stage_serial_);
  if (keep != 0) {
    if (int e = stage->materialize()) return e;
    MountNode node;
    if (int e = resolve(f.path, node)) return e;
    if (node.directory) return -EISDIR;
    const std::int64_t size = node.entry.data_size;
    const std::int64_t want = keep < 0 ? size : std::min(keep, size);
    if (want > 0) {
      engine::Result<std::unique_ptr<engine::ForkReading>> reader = vol_.read_fork(node.path, Fork::data);
      if (!reader) return errno_of(reader.error());
      std::vector<std::uint8_t> buf(kHostIoSize);
      std::int64_t at = 0;
      while (at < want) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(buf.size(), want - at));
        engine::Result<std::size_t> got = (*reader)->read(static_cast<std::uint64_t>(at), buf.data(), n);
        if (!got) return errno_of(got.error());
        // The fork ended before its catalog size; without this the loop would not advance.
        if (*got == 0) break;
        std::size_t done = 0;
        // write may take fewer bytes than it was given, so it is repeated until the piece is out.
        while (done < *got) {
          const ssize_t w = ::write(stage->fd, buf.data() + done, *got - done);
          if (w < 0) return -errno;
          done += static_cast<std::size_t>(w);
        }
        at += static_cast<std::int64_t>(*got);
      }
    }
  }
  f.stage = std::move(stage);
  return 0;
}

int MountVolume::copy_into_data_fork(const MacPath& path, const std::string& host_path) {
  engine::CopyRequest req;
  req.fork = Fork::data;
  req.mac_dir = parent_of(path);
  req.mac_name = path.back();
  req.host_path = host_path;
  engine::Status done = vol_.copy_from_host(req);
  return done ? 0 : errno_of(done.error());
}

// Brings what this descriptor holds into the volume: header bytes, the stream's end or a dirty
// stage. With nothing to write it answers 0, so flush, release and sync_all may each call it. A
// failed copy leaves the dirty flag set, and a later call tries again.
int MountVolume::commit(OpenFile& f) {
  if (f.is_double) {
    if (!f.double_dirty || f.deleted) return 0;
    if (int e = double_apply(f.double_target, f.double_bytes)) return e;
    f.double_dirty = false;
    return 0;
  }
  if (f.stream) return end_stream(f);
  if (!f.stage || f.stage_stale || !f.stage->dirty || f.deleted) return 0;
  MacPath names;
  if (int e = split(f.path, names)) return e;
  if (names.empty()) return -EISDIR;
  // A file made and closed without a write has no host file yet, and the copy below needs one.
  if (int e = f.stage->materialize()) return e;
  struct stat st {};
  if (::fstat(f.stage->fd, &st) != 0) return -errno;
  if (st.st_size > static_cast<off_t>(UINT32_MAX)) return -EFBIG;
  if (int e = copy_into_data_fork(names, f.stage->path)) return e;
  // Both flags are cleared only after the copy has succeeded, but before apply_pending: its
  // resolve looks for a fresh stage at this path and would commit this one again.
  f.stage->dirty = false;
  f.stage->fresh = false;
  return apply_pending(f.path);
}

int MountVolume::start_stream(OpenFile& f) {
  // One stream at a time: the volume's write-back at the end of one would otherwise
  // record another's blocks as taken before its catalog record holds them.
  if (int e = end_streams()) return e;
  MacPath names;
  if (int e = split(f.path, names)) return e;
  if (names.empty()) return -EISDIR;
  engine::Result<std::unique_ptr<engine::ForkWriting>> writer = vol_.write_fork(names, Fork::data);
  if (!writer) return errno_of(writer.error());
  f.stream = std::move(*writer);
  f.streamed = 0;
  f.stream_full = false;
  // The contents now go through the stream, so the empty stage must not ask to be entered or
  // copied.
  f.stage->fresh = false;
  f.stage->dirty = false;
  return 0;
}

int MountVolume::end_stream(OpenFile& f) {
  if (!f.stream) return 0;
  engine::Status done = f.stream->finish();
  // Dropped before apply_pending, whose lookup calls end_streams again: by then this file has no
  // stream and the nested call passes over it.
  f.stream.reset();
  // Set even when finish failed, so that the next read or write on this descriptor starts from
  // what the fork really holds.
  f.stage_stale = true;
  f.reader.reset();
  if (!done) return errno_of(done.error());
  return apply_pending(f.path);
}

// Goes on after a failure so that the other files are still finished; the last error is returned.
// The caller may be working on a different file from the one that failed.
int MountVolume::end_streams() {
  int result = 0;
  for (auto& [fh, f] : files_)
    if (int e = end_stream(*f)) result = e;
  return result;
}

// Refills the stage with the whole data fork after a stream has ended. The new stage is clean, so
// a write at offset 0 after this goes to the host file and does not start a second stream over the
// contents.
int MountVolume::ensure_stage(OpenFile& f) {
  if (!f.stage_stale) return 0;
  if (int e = make_stage(f, -1)) return e;
  f.stage_stale = false;
  return 0;
}

// Handles count up, so a late call on a closed one finds no entry and gets EBADF instead of
// reaching another file.
std::uint64_t MountVolume::keep_open(std::unique_ptr<OpenFile> f) {
  const std::uint64_t fh = next_fh_++;
  files_[fh] = std::move(f);
  return fh;
}

std::unique_ptr<MountVolume::OpenFile> MountVolume::open_double(const std::string& path,
                                                                const std::string& target) {
  auto f = std::make_unique<OpenFile>();
  f->path = path;
  f->is_double = true;
  f->double_target = target;
  return f;
}

// Streams end first: the file's contents are then in the volume, and no second descriptor can come
// to share the stage of a file being streamed.
int MountVolume::open(const std::string& path, int flags, std::uint64_t& fh) {
  if (int e = end_streams()) return e;
  std::string target;
  if (const int d = double_of(path, target); d < 0) {
    return d;
  } else if (d == 1) {
    auto f = open_double(path, target);
    const bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (writing && read_only()) return -EROFS;
    // The old header bytes are not read, as they are to be replaced. If nothing is written after
    // all, double_apply gets an empty string and leaves the file's information alone.
    if (writing && (flags & O_TRUNC)) {
      f->double_dirty = true;
    } else if (int e = double_read(target, f->double_bytes)) {
      return e;
    }
    fh = keep_open(std::move(f));
    return 0;
  }
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -EISDIR;
  auto f = std::make_unique<OpenFile>();
  f->path = path;
  if ((flags & O_ACCMODE) != O_RDONLY) {
    if (read_only()) return -EROFS;
    if (node.entry.locked) return -EPERM;
    if (OpenFile* other = staged_for(path)) {
      // Writers of one file share one stage, so each sees the other's bytes and neither commit
      // overwrites the other with an older copy.
      f->stage = other->stage;
    } else if (int e = make_stage(*f, (flags & O_TRUNC) ? 0 : -1)) {
      return e;
    }
    if (flags & O_TRUNC) {
      // Only a shared stage can have a host file here, since one made for O_TRUNC starts without
      // any.
      if (f->stage->fd >= 0 && ::ftruncate(f->stage->fd, 0) != 0) return -errno;
      f->stage->dirty = true;
    }
  } else if (OpenFile* other = staged_for(path)) {
    // A reader shares the stage as well, to see bytes not yet committed. It also raises the use
    // count, which keeps write from starting a stream while the reader is there.
    f->stage = other->stage;
  }
  fh = keep_open(std::move(f));
  return 0;
}

int MountVolume::create(const std::string& path, std::uint64_t& fh) {
  if (read_only()) return -EROFS;
  if (int e = end_streams()) return e;
  std::string target;
  if (const int d = double_of(path, target); d < 0) {
    return d;
  } else if (d == 1) {
    auto f = open_double(path, target);
    f->double_dirty = true;
    fh = keep_open(std::move(f));
    return 0;
  }
  MacPath names;
  if (int e = split(path, names)) return e;
  if (names.empty()) return -EISDIR;
  engine::Result<Entry> there = vol_.find_entry(names);
  if (there) {
    if (there->kind == engine::Kind::directory) return -EISDIR;
    // The file is already there: it is opened and emptied, with the lock check that open makes.
    return open(path, O_RDWR | O_TRUNC, fh);
  }
  if (there.error().fault != Fault::not_found) return errno_of(there.error());
  // The directory it goes into must be there.
  if (names.size() > 1) {
    engine::Result<Entry> dir = vol_.find_entry(parent_of(names));
    if (!dir) return errno_of(dir.error());
    if (dir->kind != engine::Kind::directory) return -ENOTDIR;
  }
  auto f = std::make_unique<OpenFile>();
  f->path = path;
  if (int e = make_stage(*f, 0)) return e;
  // The file is entered into the catalog with its first commit (or as soon as another
  // operation than a write or a look at its attributes needs it there).
  f->stage->dirty = true;
  f->stage->fresh = true;
  fh = keep_open(std::move(f));
  return 0;
}

int MountVolume::read(std::uint64_t fh, char* buf, std::size_t size, std::int64_t offset) {
  auto it = files_.find(fh);
  if (it == files_.end()) return -EBADF;
  OpenFile& f = *it->second;
  if (offset < 0) return -EINVAL;
  if (f.is_double) {
    const std::size_t at = static_cast<std::size_t>(offset);
    if (at >= f.double_bytes.size()) return 0;
    const std::size_t n = std::min(size, f.double_bytes.size() - at);
    std::memcpy(buf, f.double_bytes.data() + at, n);
    return static_cast<int>(n);
  }
  if (int e = end_streams()) return e;
  if (int e = ensure_stage(f)) return e;
  if (f.stage) {
    if (f.stage->fd < 0) return 0;
    const ssize_t got = ::pread(f.stage->fd, buf, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
  }
  // A fork read goes on where the last ended; the engine reads it afresh after a change.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Made at the first read and kept for the next ones. end_stream, rename and unlink drop it,
    // because the file behind it may have changed.
    if (!f.reader) {
      MountNode node;
      if (int e = resolve(f.path, node)) return e;
      engine::Result<std::unique_ptr<engine::ForkReading>> reader = vol_.read_fork(node.path, Fork::data);
      if (!reader) return errno_of(reader.error());
      f.reader = std::move(*reader);
    }
    engine::Result<std::size_t> got =
        f.reader->read(static_cast<std::uint64_t>(offset), reinterpret_cast<std::uint8_t*>(buf), size);
    if (got) return static_cast<int>(*got);
    // The file renamed or replaced since: looked up afresh, once.
    f.reader.reset();
    if (got.error().fault != Fault::not_found || attempt == 1) return errno_of(got.error());
  }
  return -EIO;
}

// Takes bytes in one of three ways: into a header file's memory, onto the running stream, or into
// the stage. After a create, a write of 65536 bytes at 0 starts the stream and one at 65536 is
// appended. One at 10 then ends the stream, has the stage refilled from the fork and goes to the
// host file, as later writes do.
int MountVolume::write(std::uint64_t fh, const char* buf, std::size_t size, std::int64_t offset) {
  auto it = files_.find(fh);
  if (it == files_.end()) return -EBADF;
  OpenFile& f = *it->second;
  if (offset < 0) return -EINVAL;
  if (offset + static_cast<std::int64_t>(size) > static_cast<std::int64_t>(UINT32_MAX)) return -EFBIG;
  if (f.is_double) {
    const std::size_t end = static_cast<std::size_t>(offset) + size;
    // A write past the end fills the gap with zeros: 4 bytes at offset 20 of a 10-byte header make
    // 24, with 10 to 19 zero.
    if (f.double_bytes.size() < end) f.double_bytes.resize(end);
    std::memcpy(f.double_bytes.data() + offset, buf, size);
    f.double_dirty = true;
    return static_cast<int>(size);
  }
  // A descriptor opened only for reading, with no stage to share, cannot write.
  if (!f.stage) return -EBADF;
  if (f.stream && offset == f.streamed) {
    // A short count means the volume is full: the next write gets ENOSPC.
    if (f.stream_full) return -ENOSPC;
    engine::Result<std::size_t> took = f.stream->append(reinterpret_cast<const std::uint8_t*>(buf), size);
    if (!took) return errno_of(took.error());
    f.streamed += static_cast<std::int64_t>(*took);
    if (*took < size) f.stream_full = true;
    return static_cast<int>(*took);
  }
  if (int e = end_stream(f)) return e;
  if (int e = ensure_stage(f)) return e;
  // A stream can replace the whole fork only when nothing is worth keeping: the stage is empty,
  // the fork is to be rewritten (dirty), and no other descriptor reads from the stage. The call
  // below then comes back with offset and `streamed` both 0 and takes the append branch, so it
  // recurses once.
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
  if (fh != nullptr) {
    auto it = files_.find(*fh);
    if (it != files_.end() && it->second->is_double) {
      // Only the bytes in memory change; they reach the file at the next commit of this
      // descriptor.
      it->second->double_bytes.resize(static_cast<std::size_t>(size));
      it->second->double_dirty = true;
      return 0;
    }
  }
  std::string target;
  if (const int d = double_of(path, target); d < 0) {
    return d;
  } else if (d == 1) {
    std::string bytes;
    if (int e = double_read(target, bytes)) return e;
    bytes.resize(static_cast<std::size_t>(size));
    return double_apply(target, bytes);
  }
  OpenFile* f = nullptr;
  if (fh != nullptr) {
    auto it = files_.find(*fh);
    if (it != files_.end() && it->second->stage) f = it->second.get();
  }
  // Needed when this file is streaming or when only a path is known. A staged file's own truncate
  // leaves another file's stream running.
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
  if (node.entry.locked) return -EPERM;
  // No open stage to change, so a temporary one does the work and is committed at once. Cutting a
  // 100-byte file to 40 copies 40 bytes; growing it to 300 copies 100, and ftruncate adds 200 zero
  // bytes.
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
  engine::Status committed = vol_.commit();
  // Begun again even when the commit failed, since the mount works inside one batch for as long as
  // it lasts. The commit's error is still the one reported first.
  engine::Status begun = vol_.begin();
  if (!committed) return errno_of(committed.error());
  return begun ? 0 : errno_of(begun.error());
}

int MountVolume::release(std::uint64_t fh) {
  auto it = files_.find(fh);
  if (it == files_.end()) return -EBADF;
  const int r = commit(*it->second);
  // The entry goes even when the commit failed. FUSE ignores what release returns, so it is flush
  // that can give a program's close its error.
  files_.erase(it);
  return r;
}

bool MountVolume::made_up(std::uint64_t fh) const {
  auto it = files_.find(fh);
  return it != files_.end() && it->second->is_double;
}

int MountVolume::mkdir(const std::string& path) {
  if (read_only()) return -EROFS;
  if (int e = end_streams()) return e;
  MacPath names;
  if (int e = split(path, names)) return e;
  if (names.empty()) return -EEXIST;
  engine::Status made = vol_.make_directory(names);
  if (!made) return errno_of(made.error());
  return apply_pending(path);
}

int MountVolume::unlink(const std::string& path) {
  if (read_only()) return -EROFS;
  std::string target;
  if (const int d = double_of(path, target); d < 0) {
    return d;
  } else if (d == 1) {
    // Removing a header file takes the resource fork and Finder information from its file, or
    // drops bytes still waiting for one; the file itself stays. Open descriptors on the header are
    // then marked so that their close does not put it all back.
    if (int e = double_clear(target)) return e;
    for (auto& [h, f] : files_)
      if (f->is_double && f->path == path) f->deleted = true;
    return 0;
  }
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return -EISDIR;
  if (node.entry.locked) return -EPERM;
  engine::Status removed = vol_.remove_file(node.path);
  if (!removed) return errno_of(removed.error());
  for (auto& [h, f] : files_)
    if (same_entry(f->path, path)) {
      f->deleted = true;
      f->reader.reset();
    }
  return 0;
}

int MountVolume::rmdir(const std::string& path) {
  if (read_only()) return -EROFS;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (!node.directory) return -ENOTDIR;
  if (node.root) return -EBUSY;
  engine::Status removed = vol_.remove_directory(node.path);
  return removed ? 0 : errno_of(removed.error());
}

int MountVolume::rename(const std::string& from, const std::string& to, unsigned int flags) {
  constexpr unsigned int kNoReplace = 1;  // RENAME_NOREPLACE
  if (flags & ~kNoReplace) return -EINVAL;
  if (read_only()) return -EROFS;
  std::string from_target, to_target;
  const int from_double = double_of(from, from_target);
  if (from_double < 0) return from_double;
  const int to_double = double_of(to, to_target);
  if (to_double < 0) return to_double;
  if (from_double == 1) {
    // A header file goes only to another header file's name (rsync writes one under a
    // temporary name, "._NAME.XXXXXX", and renames it into place): the metadata moves.
    if (to_double != 1) return -EPERM;
    if (flags & kNoReplace) return -EEXIST;
    std::string bytes;
    if (int e = double_read(from_target, bytes)) return e;
    // Applied to the new file before the old one is cleared, so a failure here leaves the metadata
    // where it was.
    if (int e = double_apply(to_target, bytes)) return e;
    if (pending_doubles_.erase(from_target) != 0) return 0;
    return double_clear(from_target);
  }
  if (to_double == 1) {
    // A header file written under another name first (rsync's temporary file): its
    // bytes go into the file it is for, and it goes.
    if (flags & kNoReplace) return -EEXIST;
    std::string bytes;
    if (int e = file_bytes(from, bytes)) return e;
    if (int e = double_apply(to_target, bytes)) return e;
    return unlink(from);
  }
  MountNode source;
  if (int e = resolve(from, source)) return e;
  if (source.root) return -EBUSY;
  MacPath to_names;
  if (int e = split(to, to_names)) return e;
  if (to_names.empty()) return -EBUSY;
  MountNode target;
  // Not found is the usual case, a free name; another error ends the rename before any change.
  const int found = resolve(to, target);
  if (found != 0 && found != -ENOENT) return found;
  bool replace = false;
  if (found == 0) {
    // HFS names ignore case, so a rename that changes only the case finds the source itself. That
    // must not count as a replacement, which would remove the file being moved.
    const bool itself = target.entry.id == source.entry.id && target.directory == source.directory;
    if (!itself) {
      if (flags & kNoReplace) return -EEXIST;
      if (source.directory && !target.directory) return -ENOTDIR;
      if (!source.directory && target.directory) return -EISDIR;
      if (target.root) return -EBUSY;
      if (source.entry.locked || target.entry.locked) return -EPERM;
      if (target.directory) {
        // A folder's data_size is the number of its entries.
        if (target.entry.data_size != 0) return -ENOTEMPTY;
        // A directory into its own empty subdirectory is refused below, before any change.
        if ((to + "/").rfind(from + "/", 0) == 0) return -EINVAL;
        if (int e = rmdir(to)) return e;
      } else {
        replace = true;
      }
    }
  }
  engine::Status moved = vol_.move(source.path, parent_of(to_names), to_names.back(), replace);
  if (!moved) return errno_of(moved.error());
  MacPath from_names;
  if (int e = split(from, from_names)) return e;
  for (auto& [h, f] : files_) {
    // Tested before the paths change: afterwards the moved file has the path `to` as well and
    // would be marked deleted with the one it replaced.
    if (replace && same_entry(f->path, to)) f->deleted = true;
    if (same_entry(f->path, from)) {
      f->path = to;
    } else if (within(f->path, from, true)) {
      // What follows the moved folder's names in the host path stays.
      std::size_t at = 0;
      // Counts names, not characters, because the open file's path may spell the folder
      // differently. From "/a/b" to "/x" with "/a/b/c.txt" open, `at` stops at 2 and then 4, the
      // rest is "/c.txt" and the path becomes "/x/c.txt".
      for (std::size_t n = 0; n < from_names.size(); ++n) {
        while (at < f->path.size() && f->path[at] == '/') ++at;
        at = f->path.find('/', at);
      }
      f->path = to + f->path.substr(at);
    }
    f->reader.reset();
  }
  // A header file that came before its file, which was written under a temporary name.
  return apply_pending(to);
}

int MountVolume::utimens(const std::string& path, const struct timespec tv[2]) {
  if (read_only()) return -EROFS;
  std::string target;
  if (const int d = double_of(path, target); d != 0) return d < 0 ? d : 0;  // a header file has no date of its own
  MountNode node;
  if (int e = resolve(path, node)) return e;
  // Only the modification time, tv[1], is used; an access time given alone changes nothing.
  if (tv != nullptr && tv[1].tv_nsec == UTIME_OMIT) return 0;
  const std::time_t when =
      tv == nullptr || tv[1].tv_nsec == UTIME_NOW ? std::time(nullptr) : tv[1].tv_sec;
  // Data still staged would take the time of its commit: it goes first.
  if (!node.directory)
    if (OpenFile* f = staged_for(path))
      if (int e = commit(*f)) return e;
  engine::Status set = vol_.set_modified(node.path, mac_time_of_unix(when));
  return set ? 0 : errno_of(set.error());
}

int MountVolume::chmod(const std::string& path, mode_t mode) {
  std::string target;
  if (const int d = double_of(path, target); d != 0) return d < 0 ? d : 0;
  MountNode node;
  if (int e = resolve(path, node)) return e;
  if (node.directory) return 0;
  // The Mac lock stands in for the write bits: 0444 has none of 0222 and locks the file, while
  // 0644 keeps 0200 and unlocks it. Other mode bits are dropped, and a mode that leaves the lock
  // as it is succeeds even on a read-only volume.
  const bool locked = (mode & 0222) == 0;
  if (locked == node.entry.locked) return 0;
  if (read_only()) return -EROFS;
  engine::AttributeChanges changes;
  changes.locked = locked;
  engine::Status set = vol_.set_attributes(node.path, changes);
  return set ? 0 : errno_of(set.error());
}

// Writes back what an operation changed, without the commit that fsync makes; whatever the fault,
// the answer is EIO.
int MountVolume::settle() {
  engine::Status written = vol_.write_back();
  return written ? 0 : -EIO;
}

// Carries on past failures to save as much as it can, and returns the last one. Open files go
// before the waiting header files: a commit may create the file a header waits for, whereas
// apply_all_pending makes an empty file for a header still without one.
int MountVolume::sync_all() {
  int result = 0;
  for (auto& [fh, f] : files_)
    if (int e = commit(*f)) result = e;
  if (int e = apply_all_pending()) result = e;
  engine::Status committed = vol_.commit();
  if (!committed) result = -EIO;
  // Opens the next batch, so that the volume can still be used after this call; serve makes the
  // final commit.
  if (!vol_.begin()) result = -EIO;
  return result;
}

}  // namespace ferry

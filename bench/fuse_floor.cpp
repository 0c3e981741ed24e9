// What FUSE itself costs on this machine: a file system that keeps only names, sizes and
// dates in memory and drops the data, served through the same libfuse 3 interface, the
// same operations and the same mount and kernel options as `ferry IMAGE mount`. Timing
// `cp -r` into it gives the floor under the mount's own figures (bench/fuse_mount.sh).
//
//     fuse_floor [--writeback] [--timeout SECONDS] [--negative SECONDS] [--direct] [--follow] [--debug] DIR
//
// Stays in the foreground until DIR is unmounted (fusermount3 -u DIR) or SIGTERM.
#define FUSE_USE_VERSION 35
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/client_affinity.h"

namespace {

// Like the mount's kHostIoSize: the most bytes one read or write request carries.
constexpr unsigned kIoSize = 1u << 20;

// The whole record of one file or directory. File contents are not kept, so a size is just a
// number that writes and truncation move.
struct Node {
  bool directory = false;
  std::uint64_t ino = 0;
  off_t size = 0;
  std::time_t modified = 0;
};

struct Settings {
  bool writeback = false;
  // Seconds the kernel may reuse a name or its attributes before it asks again.
  double timeout = 1.0;
  // The same for names that were not found; 0 makes the kernel ask each time.
  double negative = 0.0;
  // Files created or opened to be written anew, write-only, are written past the page
  // cache.
  bool direct = false;
  // The server follows the CPU of the program it serves, as the mount does.
  bool follow = false;
};

struct Floor {
  // Lives in main and outlasts the mount. The sorted order of nodes matters: op_readdir and
  // op_rmdir find entries by where their paths sort.
  Settings settings;
  ferry::ClientAffinity affinity;
  std::map<std::string, Node> nodes;  // by host path; "/" is the root
  // Only ever counts up, so a removed file's inode number is not given out again. The root takes
  // 1.
  std::uint64_t next_ino = 2;
};

// Works only while libfuse is handling a request or op_init, because the context belongs to the
// current call. Main uses its own fs directly.
Floor& floor_fs() { return *static_cast<Floor*>(fuse_get_context()->private_data); }

// Each request starts with a look at its node: the server follows its client there.
void follow_client() {
  Floor& fs = floor_fs();
  if (fs.settings.follow) fs.affinity.on_request(fuse_get_context()->pid);
}

// Expects an absolute path: "/a/b" gives "/a", and "/a" has its slash at 0 and gives "/" instead
// of an empty string.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

void fill_stat(const Node& n, struct stat& st) {
  st = {};
  st.st_ino = n.ino;
  st.st_uid = ::getuid();
  st.st_gid = ::getgid();
  st.st_blksize = static_cast<blksize_t>(kIoSize);
  st.st_mode = n.directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  st.st_nlink = n.directory ? 2 : 1;
  st.st_size = n.size;
  // Rounded up to 512-byte units: 513 bytes give 1024 / 512 = 2 blocks.
  st.st_blocks = (n.size + 511) / 512;
  // One date is kept, so all three times show the modification time.
  st.st_mtim.tv_sec = st.st_atim.tv_sec = st.st_ctim.tv_sec = n.modified;
}

// The pointer stays good while other nodes are added, but not once this node is erased.
Node* find(const char* path) {
  follow_client();
  auto it = floor_fs().nodes.find(path);
  return it == floor_fs().nodes.end() ? nullptr : &it->second;
}

// A new node at `path`, its parent a directory. 0 or -errno.
int add(const char* path, bool directory) {
  Floor& fs = floor_fs();
  // Checked before the parent is looked up, so an existing path, "/" included, gives -EEXIST.
  if (fs.nodes.count(path) != 0) return -EEXIST;
  Node* parent = find(parent_of(path).c_str());
  if (parent == nullptr) return -ENOENT;
  if (!parent->directory) return -ENOTDIR;
  Node n;
  n.directory = directory;
  n.ino = fs.next_ino++;
  n.modified = std::time(nullptr);
  fs.nodes[path] = n;
  return 0;
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  fill_stat(*n, *st);
  return 0;
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  Node* dir = find(path);
  if (dir == nullptr) return -ENOENT;
  if (!dir->directory) return -ENOTDIR;
  // With offset 0 in each fill call the whole listing is handed over in one go, which is why the
  // offset argument goes unused.
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  const std::string prefix = std::string(path) == "/" ? "/" : std::string(path) + "/";
  const auto& nodes = floor_fs().nodes;
  // Paths that share a prefix lie together in the map, so the walk can stop at the first one
  // without it. It passes everything below the directory, not just its direct entries.
  for (auto it = nodes.lower_bound(prefix); it != nodes.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    const std::string rest = it->first.substr(prefix.size());
    // For "/a", the key "/a/b" leaves "b" and is listed, while "/a/b/c" leaves "b/c" and is
    // skipped. Listing the root meets "/" itself, which leaves nothing.
    if (!rest.empty() && rest.find('/') == std::string::npos)
      fill(buf, rest.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int op_open(const char* path, fuse_file_info* fi) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  if (n->directory) return -EISDIR;
  if (fi->flags & O_TRUNC) {
    n->size = 0;
    // Direct I/O is set for this one open file, and only when it is write-only.
    if (floor_fs().settings.direct && (fi->flags & O_ACCMODE) == O_WRONLY) fi->direct_io = 1;
  }
  return 0;
}

int op_create(const char* path, mode_t, fuse_file_info* fi) {
  // Set before add runs; when add fails, the open fails with it and the flag has no effect.
  if (floor_fs().settings.direct && (fi->flags & O_ACCMODE) == O_WRONLY) fi->direct_io = 1;
  return add(path, false);
}

int op_read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  // Ends reads at or past the end, and keeps the subtraction below from reaching zero or less.
  if (offset >= n->size) return 0;
  // At offset 4096 of a 5000-byte file, a request for 4096 bytes gets 904.
  const size_t got = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), n->size - offset));
  // The data was dropped on writing, so reads give zeros.
  std::memset(buf, 0, got);
  return static_cast<int>(got);
}

int op_write(const char* path, const char*, size_t size, off_t offset, fuse_file_info*) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  // Only a write past the end changes the size: 100 bytes at 4096 make a shorter file 4196 long,
  // while rewriting earlier bytes leaves it alone.
  if (offset + static_cast<off_t>(size) > n->size) n->size = offset + static_cast<off_t>(size);
  return static_cast<int>(size);
}

int op_truncate(const char* path, off_t size, fuse_file_info*) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  n->size = size;
  return 0;
}

// Flush and fsync answer success although there is nothing to store. Left out, they would answer
// ENOSYS, and the kernel would stop sending them.
int op_flush(const char*, fuse_file_info*) { return 0; }
int op_release(const char*, fuse_file_info*) { return 0; }
int op_fsync(const char*, int, fuse_file_info*) { return 0; }
int op_mkdir(const char* path, mode_t) { return add(path, true); }

int op_unlink(const char* path) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  if (n->directory) return -EISDIR;
  floor_fs().nodes.erase(path);
  return 0;
}

int op_rmdir(const char* path) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  if (!n->directory) return -ENOTDIR;
  const std::string prefix = std::string(path) + "/";
  auto next = floor_fs().nodes.upper_bound(path);
  if (next != floor_fs().nodes.end() && next->first.rfind(prefix, 0) == 0) return -ENOTEMPTY;
  floor_fs().nodes.erase(path);
  return 0;
}

int op_rename(const char* from, const char* to, unsigned int) {
  Node* n = find(from);
  if (n == nullptr) return -ENOENT;
  // Children are stored under their full paths, so moving a directory would mean renaming each of
  // them.
  if (n->directory) return -EXDEV;  // not needed for the timed copies
  // Copied first, because the erase destroys what n points to. The inode number and date move
  // along, and a file already at the target is replaced.
  Node moved = *n;
  floor_fs().nodes.erase(from);
  floor_fs().nodes[to] = moved;
  return 0;
}

int op_utimens(const char* path, const struct timespec tv[2], fuse_file_info*) {
  Node* n = find(path);
  if (n == nullptr) return -ENOENT;
  // Entry 1 is the modification time; the access time and the nanoseconds are not kept.
  n->modified = tv == nullptr || tv[1].tv_nsec == UTIME_NOW ? std::time(nullptr) : tv[1].tv_sec;
  return 0;
}

// Mode and owner are accepted but not stored: fill_stat reports fixed modes and the server's own
// user and group.
int op_chmod(const char* path, mode_t, fuse_file_info*) { return find(path) ? 0 : -ENOENT; }
int op_chown(const char* path, uid_t, gid_t, fuse_file_info*) { return find(path) ? 0 : -ENOENT; }
// ENODATA means the attribute is absent. Unlike ENOSYS, it does not make the kernel stop asking,
// so these requests stay part of the measured cost.
int op_getxattr(const char* path, const char*, char*, size_t) { return find(path) ? -ENODATA : -ENOENT; }
int op_listxattr(const char* path, char*, size_t) { return find(path) ? 0 : -ENOENT; }
int op_setxattr(const char*, const char*, const char*, size_t, int) { return -ENOTSUP; }
int op_removexattr(const char* path, const char*) { return find(path) ? -ENODATA : -ENOENT; }

int op_statfs(const char*, struct statvfs* st) {
  *st = {};
  st->f_bsize = st->f_frsize = 4096;
  // 2^20 blocks of 4096 bytes make 4 GiB, reported as free however much is written.
  st->f_blocks = st->f_bfree = st->f_bavail = 1u << 20;
  st->f_namemax = 31;
  return 0;
}

void* op_init(fuse_conn_info* conn, fuse_config* cfg) {
  Floor& fs = floor_fs();
  conn->max_write = kIoSize;
  conn->max_readahead = kIoSize;
  // This leaves clearing setuid and setgid bits to the file system; files here always show 0644,
  // so there are none to clear.
  if (conn->capable & FUSE_CAP_HANDLE_KILLPRIV) conn->want |= FUSE_CAP_HANDLE_KILLPRIV;
  if (fs.settings.writeback && (conn->capable & FUSE_CAP_WRITEBACK_CACHE))
    conn->want |= FUSE_CAP_WRITEBACK_CACHE;
  else
    conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  // Makes libfuse pass on the numbers from fill_stat instead of making up its own.
  cfg->use_ino = 1;
  cfg->entry_timeout = cfg->attr_timeout = fs.settings.timeout;
  cfg->negative_timeout = fs.settings.negative;
  // The returned value becomes the private_data of later requests, so it must be the Floor that
  // floor_fs casts to.
  return &fs;
}

fuse_operations operations() {
  // Starts with all pointers null; an operation not set below is left to libfuse's default
  // handling.
  fuse_operations ops{};
  ops.getattr = op_getattr;
  ops.readdir = op_readdir;
  ops.open = op_open;
  ops.create = op_create;
  ops.read = op_read;
  ops.write = op_write;
  ops.truncate = op_truncate;
  ops.flush = op_flush;
  ops.release = op_release;
  ops.fsync = op_fsync;
  ops.mkdir = op_mkdir;
  ops.unlink = op_unlink;
  ops.rmdir = op_rmdir;
  ops.rename = op_rename;
  ops.utimens = op_utimens;
  ops.chmod = op_chmod;
  ops.chown = op_chown;
  ops.statfs = op_statfs;
  ops.getxattr = op_getxattr;
  ops.listxattr = op_listxattr;
  ops.setxattr = op_setxattr;
  ops.removexattr = op_removexattr;
  ops.init = op_init;
  return ops;
}

int usage() {
  std::fprintf(stderr, "usage: fuse_floor [--writeback] [--timeout S] [--negative S] [--direct] [--follow] [--debug] DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Floor fs;
  bool debug = false;
  std::string dir;
  // Options and DIR may come in any order. A second directory, an unknown option, or a timeout
  // option without a value ends in the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--writeback") {
      fs.settings.writeback = true;
    } else if (a == "--debug") {
      debug = true;
    } else if (a == "--follow") {
      fs.settings.follow = true;
    } else if (a == "--direct") {
      fs.settings.direct = true;
    } else if ((a == "--timeout" || a == "--negative") && i + 1 < argc) {
      (a == "--timeout" ? fs.settings.timeout : fs.settings.negative) = std::atof(argv[++i]);
    } else if (dir.empty() && !a.empty() && a[0] != '-') {
      dir = a;
    } else {
      return usage();
    }
  }
  if (dir.empty()) return usage();
  // Entered before mounting, since add needs an existing parent and no request creates the root.
  Node root;
  root.directory = true;
  root.ino = 1;
  root.modified = std::time(nullptr);
  fs.nodes["/"] = root;

  std::vector<std::string> words = {"fuse_floor", "-o", "fsname=floor,subtype=floor,default_permissions"};
  if (debug) words.push_back("-d");
  std::vector<char*> args_v;
  // The pointers lead into words, so words must be complete by now: adding to it later could move
  // the strings.
  for (std::string& w : words) args_v.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(args_v.size()), args_v.data());
  const fuse_operations ops = operations();
  // Passes &fs as the private_data that op_init already reads.
  fuse* f = fuse_new(&args, &ops, sizeof ops, &fs);
  fuse_opt_free_args(&args);
  if (f == nullptr) return 1;
  if (fuse_mount(f, dir.c_str()) != 0) {
    fuse_destroy(f);
    return 1;
  }
  fuse_session* se = fuse_get_session(f);
  fuse_set_signal_handlers(se);
  // The single-threaded loop handles one request at a time, so nodes and affinity need no lock. It
  // also means that the thread moved by follow_client is the one serving requests.
  const int status = fuse_loop(f) == 0 ? 0 : 1;
  fuse_remove_signal_handlers(se);
  fuse_unmount(f);
  fuse_destroy(f);
  return status;
}

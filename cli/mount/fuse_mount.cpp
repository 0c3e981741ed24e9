// The FUSE operations of a mounted volume, the mount itself and the daemon around it.
#define FUSE_USE_VERSION 35
#include "cli/mount/fuse_mount.h"

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/mount/mount_volume.h"
#include "engine/volume.h"

namespace ferry {

namespace {

MountVolume& volume() { return *static_cast<MountVolume*>(fuse_get_context()->private_data); }

// The answer of an operation once what it changed is written back: a failure of that
// write-back answers EIO.
int settled(int r) {
  const int s = volume().settle();
  return r < 0 || s == 0 ? r : s;
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*) {
  return settled(volume().getattr(path, *st));
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return settled(volume().readdir(path, [&](const std::string& name) {
    fill(buf, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }));
}

// A file written anew, write-only (made, or opened and emptied: what cp, rsync, editors
// and the shell's > do), is written past the kernel's page cache: each write goes to
// the volume as it comes, without the page copies and without the kernel's question
// for security.capability before each write (one request less per write). A
// write-only descriptor cannot be mapped into memory, so nothing that mmap needs is
// lost; every other open keeps the page cache.
bool written_anew(int flags, bool made) {
  return (flags & O_ACCMODE) == O_WRONLY && (made || (flags & O_TRUNC) != 0);
}

int op_open(const char* path, fuse_file_info* fi) {
  std::uint64_t fh = 0;
  const int r = volume().open(path, fi->flags, fh);
  fi->fh = fh;
  if (r == 0 && (volume().made_up(fh) || written_anew(fi->flags, false))) fi->direct_io = 1;
  return settled(r);
}

// A new file and the writes that follow it in order are written back together, at its
// close: create and write leave their changes for then.
int op_create(const char* path, mode_t, fuse_file_info* fi) {
  std::uint64_t fh = 0;
  const int r = volume().create(path, fh);
  fi->fh = fh;
  if (r == 0 && (volume().made_up(fh) || written_anew(fi->flags, true))) fi->direct_io = 1;
  return r;
}

int op_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  return settled(volume().read(fi->fh, buf, size, offset));
}

int op_write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  return volume().write(fi->fh, buf, size, offset);
}

int op_truncate(const char* path, off_t size, fuse_file_info* fi) {
  const std::uint64_t fh = fi != nullptr ? fi->fh : 0;
  return settled(volume().truncate(path, fi != nullptr ? &fh : nullptr, size));
}

int op_flush(const char*, fuse_file_info* fi) { return settled(volume().flush(fi->fh)); }
int op_release(const char*, fuse_file_info* fi) { return settled(volume().release(fi->fh)); }
int op_fsync(const char*, int, fuse_file_info* fi) { return volume().fsync(fi->fh); }
int op_mkdir(const char* path, mode_t) { return settled(volume().mkdir(path)); }
int op_unlink(const char* path) { return settled(volume().unlink(path)); }
int op_rmdir(const char* path) { return settled(volume().rmdir(path)); }
int op_rename(const char* from, const char* to, unsigned int flags) {
  return settled(volume().rename(from, to, flags));
}
int op_utimens(const char* path, const struct timespec tv[2], fuse_file_info*) {
  return settled(volume().utimens(path, tv));
}
int op_chmod(const char* path, mode_t mode, fuse_file_info*) {
  return settled(volume().chmod(path, mode));
}
int op_chown(const char* path, uid_t, gid_t, fuse_file_info*) {
  struct stat st {};
  return settled(volume().getattr(path, st));
}
int op_getxattr(const char* path, const char* name, char* value, size_t size) {
  std::string bytes;
  if (int e = volume().getxattr(path, name, bytes)) return settled(e);
  if (int e = settled(0)) return e;
  if (size == 0) return static_cast<int>(bytes.size());
  if (size < bytes.size()) return -ERANGE;
  std::memcpy(value, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
int op_listxattr(const char* path, char* list, size_t size) {
  std::vector<std::string> names;
  if (int e = volume().listxattr(path, names)) return settled(e);
  if (int e = settled(0)) return e;
  std::string all;
  for (const std::string& n : names) all += n + '\0';
  if (size == 0) return static_cast<int>(all.size());
  if (size < all.size()) return -ERANGE;
  std::memcpy(list, all.data(), all.size());
  return static_cast<int>(all.size());
}
int op_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
  return settled(volume().setxattr(path, name, std::string(value, size), flags));
}
int op_removexattr(const char* path, const char* name) {
  return settled(volume().removexattr(path, name));
}
int op_statfs(const char*, struct statvfs* st) { return settled(volume().statfs(*st)); }

void* op_init(fuse_conn_info* conn, fuse_config* cfg) {
  conn->max_write = kHostIoSize;
  conn->max_readahead = kHostIoSize;
  // No file of the volume has set-user-ID bits to clear: the kernel need not ask for
  // security.capability before every write.
  if (conn->capable & FUSE_CAP_HANDLE_KILLPRIV) conn->want |= FUSE_CAP_HANDLE_KILLPRIV;
  cfg->use_ino = 1;
  // Only this daemon changes the volume while it is mounted (the image is locked).
  cfg->entry_timeout = cfg->attr_timeout = 1.0;
  cfg->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

void op_destroy(void* data) { static_cast<MountVolume*>(data)->sync_all(); }

fuse_operations operations() {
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
  ops.destroy = op_destroy;
  return ops;
}

// A private host folder for the stages of files open for writing; "" after a message.
std::string make_stage_dir(CliContext& ctx) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ferry-mount-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    ctx.fail(pattern + ": " + std::strerror(errno));
    return "";
  }
  char real[PATH_MAX];
  if (::realpath(buf.data(), real) == nullptr) return buf.data();
  return real;
}

// Tells the waiting parent the outcome (one byte: the exit status) and closes the pipe.
void report_ready(int& fd, int status) {
  if (fd < 0) return;
  const unsigned char byte = static_cast<unsigned char>(status);
  (void)!::write(fd, &byte, 1);
  ::close(fd);
  fd = -1;
}

int serve(CliContext& ctx, const MountOptions& opts, int& ready_fd) {
  engine::OpenOptions open;
  open.access = opts.read_only ? engine::Access::read_only : engine::Access::read_write;
  open.partition = ctx.options.partition;
  open.wait = ctx.options.wait;
  open.on_message = [](const std::string& text) { std::fprintf(stderr, "ferry: %s\n", text.c_str()); };
  engine::Result<std::unique_ptr<engine::Volume>> opened = engine::Volume::open(ctx.options.image, open);
  if (!opened) return ctx.fail(opened.error().message);
  engine::Volume& handle = **opened;
  // A mount lasts as long as its user wants: it is one batch, and each change is written
  // back when the operation that made it is done (MountVolume::settle), not kept for an
  // fsync or the unmount.
  if (engine::Status begun = handle.begin(); !begun) return ctx.fail(begun.error().message);
  engine::Result<engine::VolumeInfo> info = handle.info();
  const bool read_only = opts.read_only || !info || info->write_protected;
  MountSettings settings;
  settings.stage_dir = read_only ? std::string("/") : make_stage_dir(ctx);
  if (settings.stage_dir.empty()) return kExitFailure;
  settings.raw_names = ctx.options.raw_names;
  settings.apple_double = opts.apple_double;
  const std::string stage_dir = settings.stage_dir;
  MountVolume vol(handle, std::move(settings));

  // The option list is comma-separated: a comma of the image's name is shown as '_'.
  std::string fsname = ctx.options.image;
  for (char& c : fsname)
    if (c == ',') c = '_';
  std::string options = "fsname=" + fsname + ",subtype=ferry,default_permissions";
  if (read_only) options += ",ro";
  std::vector<std::string> words = {"ferry", "-o", options};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_operations ops = operations();
  fuse* f = fuse_new(&args, &ops, sizeof ops, &vol);
  fuse_opt_free_args(&args);
  int status = kExitFailure;
  if (f == nullptr) {
    ctx.fail("the FUSE session could not be set up");
  } else if (fuse_mount(f, opts.dir.c_str()) != 0) {
    ctx.fail(opts.dir + ": the volume could not be mounted there");
  } else {
    fuse_session* se = fuse_get_session(f);
    fuse_set_signal_handlers(se);
    report_ready(ready_fd, kExitOk);
    if (!opts.foreground) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
      }
    }
    status = fuse_loop(f) == 0 ? kExitOk : kExitFailure;
    fuse_remove_signal_handlers(se);
    fuse_unmount(f);
  }
  if (f != nullptr) fuse_destroy(f);
  if (vol.sync_all() != 0) status = kExitFailure;
  if (engine::Status committed = handle.commit(); !committed) {
    ctx.fail(committed.error().message);
    status = kExitFailure;
  }
  if (!read_only) ::rmdir(stage_dir.c_str());
  return status;
}

}  // namespace

int run_fuse_mount(CliContext& ctx, const MountOptions& opts) {
  struct stat st {};
  if (::stat(opts.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return ctx.fail(opts.dir + ": not a folder", kExitUsage);
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    return ctx.fail(std::string("/dev/fuse: ") + std::strerror(errno));
  if (opts.foreground) {
    int none = -1;
    return serve(ctx, opts, none);
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return ctx.fail(std::string("pipe: ") + std::strerror(errno));
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ctx.fail(std::string("fork: ") + std::strerror(errno));
  if (pid > 0) {
    ::close(pipe_fds[1]);
    unsigned char byte = kExitFailure;
    ssize_t got;
    do {
      got = ::read(pipe_fds[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    return got == 1 ? byte : kExitFailure;
  }
  ::close(pipe_fds[0]);
  ::setsid();
  int ready = pipe_fds[1];
  const int status = serve(ctx, opts, ready);
  report_ready(ready, status);
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace ferry

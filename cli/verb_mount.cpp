// ferry IMAGE mount [--read-only] [--foreground] [--appledouble] DIR: the volume as a host folder through
// FUSE, until `fusermount3 -u DIR` or `ferry IMAGE unmount DIR`. The mount itself lives
// in cli/mount/ and is built when libfuse 3 is found.
#include <CLI/CLI.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "engine/volume.h"
#ifdef FERRY_HAVE_FUSE
#include "cli/mount/fuse_mount.h"
#endif

namespace ferry {

namespace {

struct MountVerbOptions {
  bool read_only = false;
  bool foreground = false;
  bool apple_double = false;
  std::string dir;
};

int run_mount(CliContext& ctx, const MountVerbOptions& opts) {
#ifdef FERRY_HAVE_FUSE
  MountOptions m;
  m.read_only = opts.read_only;
  m.foreground = opts.foreground;
  m.apple_double = opts.apple_double;
  m.dir = opts.dir;
  return run_fuse_mount(ctx, m);
#else
  (void)opts;
  return ctx.fail("this ferry was built without FUSE (libfuse 3): mount is not available");
#endif
}

// fusermount3 -u DIR, then the wait until the daemon has written everything back and
// released the image.
int run_unmount(CliContext& ctx, const std::string& dir) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ctx.fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::execlp("fusermount3", "fusermount3", "-u", dir.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "ferry: fusermount3: %s\n", std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return ctx.fail(dir + ": could not be unmounted");
  // The server holds the image until everything is written back: opening it, waiting
  // for its lock, returns once the server has let it go.
  engine::OpenOptions wait;
  wait.access = engine::Access::read_only;
  wait.partition = ctx.options.partition;
  wait.wait = true;
  engine::Result<std::unique_ptr<engine::Volume>> freed = engine::Volume::open(ctx.options.image, wait);
  if (!freed && freed.error().fault != engine::Fault::unavailable) return ctx.fail(freed.error().message);
  return kExitOk;
}

}  // namespace

void add_mount_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<MountVerbOptions>();
  CLI::App* sub = app.add_subcommand(
      "mount", "mount the volume at a host folder (FUSE), read and write, until \"fusermount3 "
               "-u DIR\" or \"ferry IMAGE unmount DIR\"; the image stays locked meanwhile");
  sub->add_flag("--read-only,-r", opts->read_only, "mount the volume read-only");
  sub->add_flag("--foreground,-f", opts->foreground,
                "stay in the foreground until unmounted (messages on standard error)");
  sub->add_flag("--appledouble", opts->apple_double,
                "beside each file with Finder information or a resource fork, show its "
                "AppleDouble header file ._NAME (as get -d writes it), so that cp -r to a "
                "plain folder keeps them; writing a ._NAME file sets them");
  sub->add_option("DIR", opts->dir, "the host folder to mount at")->required();
  sub->callback([&ctx, opts] { ctx.exit_code = run_mount(ctx, *opts); });
}

void add_unmount_verb(CLI::App& app, CliContext& ctx) {
  auto dir = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand(
      "unmount", "unmount a volume that mount put at DIR, and wait until it is written back "
                 "and the image is free");
  sub->add_option("DIR", *dir, "the host folder it is mounted at")->required();
  sub->callback([&ctx, dir] { ctx.exit_code = run_unmount(ctx, *dir); });
}

}  // namespace ferry

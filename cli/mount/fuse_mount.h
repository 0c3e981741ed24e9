// The FUSE front end of `ferry IMAGE mount`: the volume served at a host folder until it
// is unmounted (or the daemon gets SIGTERM, SIGINT or SIGHUP).
#pragma once

#include <string>

#include "cli/cli_context.h"

namespace ferry {

struct MountOptions {
  bool read_only = false;
  bool foreground = false;
  bool apple_double = false;  // "._NAME" AppleDouble header files beside the files
  std::string dir;
};

// Opens and locks the image through ctx for the whole mount, mounts the volume at
// opts.dir and serves it. Without --foreground the process forks: the parent returns
// once the mount is ready (0) or has failed (the status, after the message), and the
// child serves in the background. Returns the exit status.
int run_fuse_mount(CliContext& ctx, const MountOptions& opts);

}  // namespace ferry

// Mac diskette images for the pane and naming tests.
#include "support/mac_image.h"

#include <filesystem>

namespace ferry::test {

// Builds a diskette image with hformat, or copies a fixture, and wires it to a recording sink and
// a private host folder. A failed step leaves its text in error_ and returns before attach(), so a
// test must check ok() before it uses vs(). host_ is built from host_dir_, which therefore has to
// stay declared ahead of it.
MacImage::MacImage(const std::string& name, const std::string& hfs_commands)
    : host_({{'C', host_dir_.path()}}) {
  if (!hfsutils_available()) {
    error_ = "hfsutils are not installed";
    return;
  }
  image_ = dir_.file("mac.img");
  if (!make_hfs_image(image_, ImageDisk::kDisketteSectors, name, &error_)) {
    if (error_.empty()) error_ = "hformat failed";
    return;
  }
  // ok() tests error_ for emptiness, so leftover text would count as a failure.
  error_.clear();
  if (!hfs_commands.empty()) {
    std::string failed = run_hfs(hfs_commands);
    if (!failed.empty()) {
      error_ = "hfsutils: " + failed;
      return;
    }
  }
  attach();
}

// A failure without output becomes "failed", because an empty result means success.
std::string MacImage::run_hfs(const std::string& hfs_commands) {
  CommandResult r = run_hfs_on(image_, "cd " + shell_quote(dir_.path()) + " && " + hfs_commands);
  if (r.ok()) return "";
  return r.output.empty() ? std::string("failed") : r.output;
}

MacImage::MacImage(const Fixture& fixture) : host_({{'C', host_dir_.path()}}) {
  image_ = dir_.file("mac.img");
  std::error_code ec;
  std::filesystem::copy_file(std::string(FERRY_FIXTURES_DIR) + "/" + fixture.file, image_, ec);
  if (ec) {
    error_ = "fixture " + fixture.file + ": " + ec.message();
    return;
  }
  attach();
}

void MacImage::attach() {
  disk_.map_drive(0, image_);
  rs_.sink = &sink_;
  rs_.main_window_ready = true;
  vs_.disk = &disk_;
  vs_.report = &rs_;
  vs_.host = &host_;
  vs_.drive = 0;
  vs_.remount_needed = 1;
}

}  // namespace ferry::test

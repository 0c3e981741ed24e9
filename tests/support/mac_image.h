// A Mac diskette image filled by hfsutils at test time (or a copy of a fixture image),
// behind drive A: of the image back end, with a recording report sink and a host side
// whose C: is a private folder. The engine mounts it at the first command.
//
//   MacImage img("Test", "hmkdir Docs && hcopy -r " + shell_quote(src) + " :Docs:readme");
//   ASSERT_TRUE(img.ok()) << img.error();
//   volume_command(img.vs(), 'v', ...);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/recording_report.h"
#include "volume/image_disk.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry::test {

class MacImage {
 public:
  // A fresh 1.44 MB volume named `name`; `hfs_commands` (may be empty) run on it with
  // the volume mounted, in a folder where host_file() names the files to copy in.
  MacImage(const std::string& name, const std::string& hfs_commands);
  // A copy of a fixture image (a file name in the fixtures folder).
  struct Fixture {
    std::string file;
  };
  explicit MacImage(const Fixture& fixture);

  MacImage(const MacImage&) = delete;
  MacImage& operator=(const MacImage&) = delete;
  MacImage(MacImage&&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  VolumeState& vs() { return vs_; }
  ReportState& rs() { return rs_; }
  RecordingSink& sink() { return sink_; }
  HostFs& host() { return host_; }
  ImageDisk& disk() { return disk_; }
  const std::string& image() const { return image_; }
  // A file in the folder the hfsutils commands run in.
  std::string host_file(const std::string& name) const { return dir_.file(name); }
  // The host side's C:\ folder (empty at the start).
  const std::string& host_folder() const { return host_dir_.path(); }
  // Runs more hfsutils commands on the image (in host_file's folder); the engine sees the
  // change as a changed diskette. Returns "" on success, else the commands' output.
  std::string run_hfs(const std::string& hfs_commands);

 private:
  void attach();

  TempDir dir_;
  TempDir host_dir_;
  ImageDisk disk_;
  RecordingSink sink_;
  ReportState rs_;
  HostFs host_;
  VolumeState vs_;
  std::string image_;
  std::string error_;
};

}  // namespace ferry::test

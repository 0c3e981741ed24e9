// A volume made by hfsutils at test time and mounted by the engine through the image
// back end, for tests that change trees and then check the result, also with hfsutils.
#pragma once

#include <cstdint>
#include <string>

#include "support/image_tools.h"
#include "volume/image_disk.h"
#include "volume/volume_state.h"

namespace ferry::test {

class HfsVolume {
 public:
  // Makes an image of `sectors` sectors with hformat -l name, and mounts it (drive 0
  // for a diskette-sized image, 0x80 for a larger one). ok() tells whether it worked;
  // error() says why not.
  explicit HfsVolume(std::uint32_t sectors, const std::string& name = "Test");
  HfsVolume(const HfsVolume&) = delete;
  HfsVolume& operator=(const HfsVolume&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  VolumeState& vs() { return vs_; }
  const std::string& image() const { return image_; }

  // Writes everything back to the image file. Returns 0 or -1.
  int flush();
  // Flushes, then mounts the image again from the file. Returns 0 or -1.
  int remount();

 private:
  TempDir dir_;
  ImageDisk disk_;
  VolumeState vs_;
  std::string image_;
  std::string error_;
};

}  // namespace ferry::test

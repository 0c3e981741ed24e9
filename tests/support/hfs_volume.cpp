// An hfsutils-made volume mounted by the engine.
#include "support/hfs_volume.h"

#include "files/mount.h"
#include "volume/flush.h"

namespace ferry::test {

HfsVolume::HfsVolume(std::uint32_t sectors, const std::string& name) {
  if (!hfsutils_available()) {
    error_ = "hfsutils are not installed";
    return;
  }
  image_ = dir_.file("volume.img");
  if (!make_hfs_image(image_, sectors, name, &error_)) {
    if (error_.empty()) error_ = "hformat failed";
    return;
  }
  error_.clear();
  // An image of exactly diskette size still counts as a diskette.
  const std::uint16_t drive = sectors <= ImageDisk::kDisketteSectors ? 0 : 0x80;
  disk_.map_drive(drive, image_);
  vs_.disk = &disk_;
  vs_.drive = drive;
  if (volume_mount(vs_) != 0) error_ = "the engine did not mount the image";
}

int HfsVolume::flush() {
  // The engine's own changes must reach the disk object first; syncing before that would leave
  // them out of the file.
  if (volume_flush(vs_) != 0) return -1;
  return disk_.sync();
}

int HfsVolume::remount() {
  // Without this, the new mount would read a file that lacks the latest changes.
  if (flush() != 0) return -1;
  return volume_mount(vs_) == 0 ? 0 : -1;
}

}  // namespace ferry::test

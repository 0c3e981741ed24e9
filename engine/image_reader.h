// The sectors of an image file read the way the engine reads them (a DiskCopy image's
// data sectors, also inside a MacBinary file), for the operations that copy whole images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "volume/diskcopy_image.h"
#include "volume/image_disk.h"
#include "volume/volume_state.h"

namespace ferry {

class ImageReader {
 public:
  // Opens `path` read-only. ok() tells whether it has sectors to read.
  explicit ImageReader(const std::string& path);
  bool ok() const { return sectors_ > 0; }
  std::uint32_t sectors() const { return sectors_; }
  // The DiskCopy header when the file is a DiskCopy image.
  const std::optional<DiskCopyImage>& diskcopy() const { return diskcopy_; }
  // Reads `count` sectors from `first`. Returns false when any of them does not read.
  bool read(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer);
  // For read_drivers: `context` is the reader.
  static bool read_for(void* context, std::uint32_t first, std::uint32_t count, std::uint8_t* buffer);
  VolumeState& volume() { return vs_; }

 private:
  ImageDisk disk_;
  VolumeState vs_;
  std::uint32_t sectors_ = 0;
  std::optional<DiskCopyImage> diskcopy_;
};

}  // namespace ferry

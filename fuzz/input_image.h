// A fuzz input as a disk image file, for the engine's typed API, which opens volumes by
// image path. The first byte of the input chooses the medium and the access: bit 0 set,
// a cartridge (the image is made at least 2,881 sectors long, so that it is not taken for
// a diskette); clear, a 2,880-sector diskette, or a cartridge when the input is longer.
// Bit 1 set, the image is opened read-only, so the volume mounts write-protected. What
// the input does not cover reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/volume.h"

namespace ferry {

struct InputImage {
  std::string path;  // the image file, rewritten for every input
  engine::OpenOptions options;
};

// Writes the image of `data` to the process's image file (in a private folder of the
// temporary folder, removed when the process ends). Empty path when it cannot be written.
InputImage input_image(const std::uint8_t* data, std::size_t size);

// A folder of the process's own beside the image, for host files; made on first use.
const std::string& fuzz_folder();

}  // namespace ferry

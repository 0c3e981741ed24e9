// Reading the sectors of an image through the image back end and the sector device.
#include "engine/image_reader.h"

#include "volume/disk_io.h"
#include "volume/drives.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {
// Maps one image read-only as a drive of a private VolumeState and reads its sectors through the
// disk layer. The constructor must get the drive's parameters before it asks for the sector count;
// when that fails the count stays 0, so that ok() is false and read refuses every sector.
constexpr std::uint16_t kDrive = kFirstCartridgeDrive;
constexpr std::uint32_t kRun = 128;
}  // namespace

ImageReader::ImageReader(const std::string& path) {
  disk_.look_on_request(true);
  disk_.map_drive(kDrive, path, ImageAccess::read_only);
  vs_.disk = &disk_;
  vs_.drive = kDrive;
  if (disk_get_params(vs_, kDrive) != 0) return;
  sectors_ = disk_.sector_count(kDrive);
  diskcopy_ = disk_.diskcopy(kDrive);
}

bool ImageReader::read(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
  // Subtracting avoids a sum that could wrap: of 800 sectors, first 790 leaves 10, so a count of
  // 20 is refused.
  if (first > sectors_ || count > sectors_ - first) return false;
  // Goes in runs of at most kRun sectors: 300 are read as 128, 128 and 44. A failure leaves the
  // earlier runs in the buffer.
  while (count > 0) {
    const std::uint32_t n = count < kRun ? count : kRun;
    if (disk_io(vs_, 1, first, n, buffer) != static_cast<std::int32_t>(n * kSectorSize)) return false;
    first += n;
    count -= n;
    buffer += std::size_t{n} * kSectorSize;
  }
  return true;
}

bool ImageReader::read_for(void* context, std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
  return static_cast<ImageReader*>(context)->read(first, count, buffer);
}

}  // namespace ferry

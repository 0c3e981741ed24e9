// Formatting an image at any size for a front end that chooses the size: the facts of the
// image, the drivers of another device image, whether a size can hold a volume, a new
// DiskCopy file, and the format itself with the driver partitions before the volume.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "engine/format_target.h"
#include "engine/image_reader.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "format/device_map.h"
#include "format/format_disk.h"
#include "format/medium_layout.h"
#include "format/sized_layout.h"
#include "format/volume_create.h"
#include "volume/disk_io.h"
#include "volume/diskcopy_image.h"
#include "volume/drives.h"
#include "volume/image_disk.h"
#include "volume/report.h"

namespace ferry::engine {

static_assert(kDisketteSectors == ferry::kDisketteSectors);
static_assert(kCartridge44Sectors == ferry::kCartridge44Sectors);
static_assert(kCartridge88Sectors == ferry::kCartridge88Sectors);
static_assert(kDiskCopyHeaderBytes == diskcopy::kHeaderSize);

namespace {

Result<DriverSet> drivers_of(const std::string& path) {
  DriverSet drivers;
  if (path.empty()) return drivers;
  ImageReader source(path);
  if (!source.ok()) return error(Fault::failed, path + ": its sectors cannot be read");
  const std::string why = read_drivers(&ImageReader::read_for, &source, source.sectors(), drivers);
  if (!why.empty()) return error(Fault::failed, path + ": no drivers to copy: " + why);
  return drivers;
}

}  // namespace

Result<ImageFacts> look_at_image(const std::string& path) {
  ImageFacts f;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return f;
    return error(Fault::host, path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return error(Fault::host, path + ": is a folder, not a disk image");
  f.exists = true;
  f.device = S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
  // A device tells its size through the drive, and so does a DiskCopy image.
  ImageDisk probe;
  probe.map_drive(kFirstCartridgeDrive, path, ImageAccess::read_only);
  if (f.device) {
    f.bytes = std::uint64_t{probe.sector_count(kFirstCartridgeDrive)} * 512;
  } else {
    f.bytes = static_cast<std::uint64_t>(st.st_size);
    if (probe.diskcopy(kFirstCartridgeDrive)) f.diskcopy_sectors = probe.sector_count(kFirstCartridgeDrive);
  }
  // A driver descriptor map in sector 0 and a map entry in sector 1.
  std::array<std::uint8_t, 1024> head{};
  if (probe.sector_count(kFirstCartridgeDrive) >= 2 &&
      probe.read(kFirstCartridgeDrive, ChsAddress{0, 0, 1}, 2, head.data()).ok()) {
    f.partition_map = head[0] == 'E' && head[1] == 'R' && head[512] == 'P' && head[513] == 'M';
  }
  return f;
}

Result<DriverFacts> read_drivers_of(const std::string& path) {
  Result<DriverSet> drivers = drivers_of(path);
  if (!drivers) return drivers.error();
  DriverFacts out;
  out.partitions = drivers->partitions.size();
  out.volume_start = device_volume_start(drivers->partitions.empty() ? nullptr : &*drivers);
  return out;
}

SizeFit volume_size_fit(std::uint64_t sectors, bool device, std::uint32_t device_start) {
  MediumLayout layout{};
  switch (sized_layout(sectors, device, layout, device_start)) {
    case SizeVerdict::ok: return SizeFit::fits;
    case SizeVerdict::too_small: return SizeFit::too_small;
    case SizeVerdict::too_large: break;
  }
  return SizeFit::too_large;
}

std::string volume_size_limits() { return sized_layout_limits(); }

std::string new_volume_name(const std::string& name) {
  char given[kFormatLabelMax + 8] = {};
  layout_volume_name(name.substr(0, kFormatLabelMax).c_str(), given);
  return given;
}

Status create_diskcopy(const std::string& path, const std::string& name, std::uint32_t sectors) {
  if (diskcopy_create(path, name, sectors) != 0) return error(Fault::host, std::strerror(errno));
  return Done{};
}

Status format_sized(const std::string& path, const SizedFormat& request) {
  // The drivers are read before anything is written.
  Result<DriverSet> drivers = drivers_of(request.driver_from);
  if (!drivers) return drivers.error();
  const DriverSet* with_drivers = drivers->partitions.empty() ? nullptr : &*drivers;

  // The format's messages and progress go to the request's callbacks; asked nothing of
  // its caller, the format goes on as it was told.
  CapturingSink sink;
  sink.on_message = request.on_message;
  sink.progress = request.progress;
  FormatTarget target(path, request.diskette ? kDriveA : kFirstCartridgeDrive, sink);
  VolumeState& vs = target.vs;

  FormatChoice choice;
  choice.device = request.device;
  choice.device_start = request.device_start;
  const int result = format_with_label(vs, request.name.c_str(), choice);
  std::optional<Error> failure;
  if (result != 0) failure = error(Fault::failed, "", result);
  if (result == 0 && with_drivers != nullptr) {
    // The map with the driver partitions, and the drivers, before the volume.
    std::vector<std::uint8_t> head = device_head(request.sectors - request.device_start, with_drivers);
    if (disk_io(vs, 0, 0, request.device_start, head.data()) != static_cast<std::int32_t>(head.size()))
      failure = error(Fault::failed, path + ": the driver partitions could not be written");
  }
  if (target.disk.sync() != 0) return error(Fault::failed, path + ": the new volume could not be written out");
  if (failure) return *failure;
  return Done{};
}

}  // namespace ferry::engine

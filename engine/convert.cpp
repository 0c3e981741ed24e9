// Converting an image's HFS volume into another container: a device image's partition
// out as a bare volume, a bare volume into a device image (a partition map, and drivers
// from another device image), a raw diskette into a DiskCopy 4.2 image and a DiskCopy
// image back to raw sectors. The new file is written into a temporary file beside it and
// renamed into place, so that it is written completely or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image_reader.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "format/device_map.h"
#include "format/sized_layout.h"
#include "volume/bytes.h"
#include "volume/diskcopy_image.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/partition_map.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {

Error failed(std::string message) { return error(Fault::failed, std::move(message)); }

// Writes the pieces into a new file beside `path` and renames it into place. Returns
// an empty string, or why it failed (nothing is left behind then).
std::string write_whole(const std::string& path, const std::vector<const std::vector<std::uint8_t>*>& pieces) {
  std::string temp = path + ".ferry-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::strerror(errno);
  temp = name.data();
  bool ok = true;
  for (const std::vector<std::uint8_t>* piece : pieces) {
    for (std::size_t done = 0; ok && done < piece->size();) {
      const ssize_t n = ::write(fd, piece->data() + done, piece->size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
  }
  int saved = errno;
  // A new file's usual permissions (mkstemp makes it private).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ok = ok && ::fchmod(fd, 0666 & ~mask) == 0;
  ok = ok && ::fsync(fd) == 0;
  if (!ok) saved = errno;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    if (saved == 0) saved = errno;
    ::unlink(temp.c_str());
    return std::strerror(saved);
  }
  return {};
}

// The HFS volume name in the master block of sectors `data` (volume sector 2).
std::string volume_name_of(const std::vector<std::uint8_t>& data) {
  char name[mdb::kVolumeNameMax + 1] = {};
  if (data.size() >= 3 * kSectorSize) pstr_to_cstr(data.data() + 2 * kSectorSize + mdb::kVolumeName, name, sizeof name);
  return name;
}

bool hfs_at(const std::vector<std::uint8_t>& data) {
  return data.size() >= 3 * kSectorSize && be16(data.data() + 2 * kSectorSize) == kSignatureHfs;
}


}  // namespace

Result<std::string> convert(const std::string& path, const ConvertRequest& opts) {
  struct stat in {}, out {};
  if (::stat(path.c_str(), &in) != 0) return failed(path + ": " + std::strerror(errno));
  if (::stat(opts.out.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    return error(Fault::usage, opts.out + ": is the image itself; give another file");
  if (!opts.driver_from.empty() && opts.to != ImageKind::device)
    return error(Fault::usage, "the drivers go with a device image");
  ImageReader image(path);
  if (!image.ok()) return failed(path + ": its sectors cannot be read");

  // Where the volume lies: an HFS partition of a map, or the whole image.
  char part_name[kCommandNameSize] = {};
  std::uint32_t start = 0, size = 0;
  VolumeState& vs = image.volume();
  const int found = partition_find(vs, part_name, &start, &size, opts.partition);
  const bool mapped = found == 1;
  if (!mapped) {
    start = 0;
    size = image.sectors();
  }
  if (start > image.sectors() || size > image.sectors() - start)
    return failed(path + ": its HFS partition reaches past the image's end");
  std::vector<std::uint8_t> volume(std::size_t{size} * kSectorSize);
  if (!image.read(start, size, volume.data())) return failed(path + ": its sectors cannot be read");
  if (!hfs_at(volume)) return failed(path + ": holds no HFS volume " + (mapped ? "in its partition" : "from sector 0"));

  std::string unwritten;  // why the new file could not be written
  std::string made;
  if (opts.to == ImageKind::bare_volume) {
    if (!mapped && !image.diskcopy()) return failed(path + ": has no partition map; it is a bare volume already");
    unwritten = write_whole(opts.out, {&volume});
    made = "bare volume of " + std::to_string(size) + " sectors";
  } else if (opts.to == ImageKind::device) {
    if (mapped) return failed(path + ": has a partition map already");
    DriverSet drivers;
    if (!opts.driver_from.empty()) {
      ImageReader source(opts.driver_from);
      if (!source.ok()) return failed(opts.driver_from + ": its sectors cannot be read");
      std::string why = read_drivers(&ImageReader::read_for, &source, source.sectors(), drivers);
      if (!why.empty()) return failed(opts.driver_from + ": no drivers to copy: " + why);
    }
    const std::vector<std::uint8_t> head = device_head(size, drivers.partitions.empty() ? nullptr : &drivers);
    unwritten = write_whole(opts.out, {&head, &volume});
    made = "device image, the volume in partition 1 from sector " + std::to_string(head.size() / kSectorSize) +
           (drivers.partitions.empty() ? ", no driver partition (a real Mac needs one: --driver-from)"
                                       : ", " + std::to_string(drivers.partitions.size()) + " driver partition(s)");
  } else if (opts.to == ImageKind::diskcopy) {
    if (image.diskcopy()) return failed(path + ": is a DiskCopy image already");
    if (mapped || (size != 800 && size != 1600 && size != 2880))
      return failed(path + ": DiskCopy 4.2 images hold 400K, 800K and 1.44 MB diskettes; this is " +
                      std::to_string(size) + " sectors" + (mapped ? " in a partition" : ""));
    const auto header =
        diskcopy_make_header(volume_name_of(volume), static_cast<std::uint32_t>(volume.size()), diskcopy_checksum(volume));
    const std::vector<std::uint8_t> head(header.begin(), header.end());
    unwritten = write_whole(opts.out, {&head, &volume});
    made = "DiskCopy 4.2 image of " + std::to_string(size) + " sectors";
  } else {  // raw
    if (!image.diskcopy()) return failed(path + ": is raw sectors already, not a DiskCopy image");
    std::vector<std::uint8_t> all(std::size_t{image.sectors()} * kSectorSize);
    if (!image.read(0, image.sectors(), all.data())) return failed(path + ": its sectors cannot be read");
    unwritten = write_whole(opts.out, {&all});
    made = "raw image of " + std::to_string(image.sectors()) + " sectors";
  }
  if (!unwritten.empty()) return failed(opts.out + ": cannot be written (" + unwritten + "); nothing was written");
  return made;
}

}  // namespace ferry::engine

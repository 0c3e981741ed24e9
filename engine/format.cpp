// A new empty volume laid on an image, through the format operation of the window and
// the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/format_target.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "format/format_disk.h"
#include "format/medium_layout.h"
#include "volume/drives.h"
#include "volume/image_disk.h"
#include "volume/image_lock.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry::engine {

namespace {

constexpr std::uint64_t kSectorBytes = 512;

// Gives 0 for Medium::image_size, which tells `format` to take the size from the image itself.
std::uint32_t medium_sectors(Medium m) {
  switch (m) {
    case Medium::diskette: return kDisketteSectors;
    case Medium::cartridge_44: return kCartridge44Sectors;
    case Medium::cartridge_88: return kCartridge88Sectors;
    case Medium::image_size: break;
  }
  return 0;
}

}  // namespace

Status format(const std::string& image, const FormatRequest& request) {
  struct stat st {};
  const bool exists = ::stat(image.c_str(), &st) == 0;
  // A missing file is fine, since it can be made; another failure of stat says nothing about what
  // is there.
  if (!exists && errno != ENOENT) return error(Fault::unavailable, image + ": " + std::strerror(errno));
  if (exists && !S_ISREG(st.st_mode))
    return error(Fault::unavailable, image + ": not an image file");
  const std::uint64_t have = exists ? static_cast<std::uint64_t>(st.st_size) : 0;
  std::uint64_t sectors = medium_sectors(request.medium);
  if (sectors == 0) {
    if (!exists) return error(Fault::usage, image + ": a new image needs a medium of fixed size");
    // The sectors the image holds as a medium (a DiskCopy image's data, not its header).
    ImageDisk probe;
    // The probe is an ImageDisk of its own, opened only for reading, so the drive number matters
    // only within it.
    probe.map_drive(kFirstCartridgeDrive, image, ImageAccess::read_only);
    sectors = probe.sector_count(kFirstCartridgeDrive);
  } else if (have > sectors * kSectorBytes) {
    return error(Fault::usage, image + " is larger than the medium; it is left as it is");
  }
  if (request.device && request.medium != Medium::image_size)
    return error(Fault::usage, "the diskette and the cartridges keep their own layouts");

  // The image is made (or grown) under its lock.
  const int fd = ::open(image.c_str(), O_RDWR | O_CREAT, 0666);
  if (fd < 0) return error(Fault::unavailable, image + ": " + std::strerror(errno));
  // Declared before `target`, so it is destroyed after it, and the lock object outlasts the use of
  // the image.
  ImageLock lock;
  const LockResult held = lock.acquire(image, LockKind::exclusive, false);
  if (held != LockResult::held) {
    ::close(fd);
    return held == LockResult::busy ? error(Fault::busy, image_in_use_text(image))
                                    : error(Fault::unavailable, image + ": " + std::strerror(lock.error()));
  }
  // ftruncate is called only if the image is too small, and fills the new part with zeros. A file
  // with a header before its data is larger than its sectors and stays as it is.
  const bool grown = sectors * kSectorBytes <= have ||
                     ::ftruncate(fd, static_cast<off_t>(sectors * kSectorBytes)) == 0;
  // Saved now because the close that follows may change errno.
  const int grow_error = errno;
  ::close(fd);
  if (!grown) return error(Fault::host, image + ": " + std::strerror(grow_error));

  CapturingSink sink;
  // The sector count alone picks the drive, so an image formatted at its own size is also drive A:
  // if it has exactly a diskette's sectors.
  FormatTarget target(image, sectors == kDisketteSectors ? kDriveA : kFirstCartridgeDrive, sink);
  FormatChoice choice;
  choice.device = request.device;
  const int r = format_with_label(target.vs, request.name.c_str(), choice);
  // Synced within the batch, and kept aside so that the batch is ended on every outcome. The
  // format's own failure is reported ahead of a failed sync.
  const bool synced = target.disk.sync() == 0;
  target.disk.end_batch();
  // The last message the format showed says best what went wrong; the general text is for a format
  // that failed without one.
  if (r != 0)
    return error(Fault::failed, sink.last_message.empty() ? image + ": the format failed"
                                                          : sink.last_message, r);
  if (!synced) return error(Fault::failed, image + ": the new volume could not be written out");
  return Done{};
}

}  // namespace ferry::engine

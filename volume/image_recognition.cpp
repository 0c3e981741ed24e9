// Telling a disk image from any other host file by its first sectors and its size.
#include "volume/image_recognition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>

#include "volume/bytes.h"
#include "volume/diskcopy_image.h"
#include "volume/hfs_format.h"
#include "volume/image_disk.h"

namespace ferry {

namespace {

constexpr std::uint32_t kMapSector = 1;
// Sectors 0 to 2, 3 * 512 = 1536 bytes, reach both the map signature at byte 512 and the master
// block at byte 1024.
constexpr std::size_t kHeadSize = (kMasterBlockSector + 1) * kSectorSize;
static_assert(kHeadSize >= diskcopy::kProbeSize, "the head covers the DiskCopy probe");

// Reads up to head.size() bytes from offset 0; the count read, or -1.
long read_head(int fd, std::span<std::uint8_t> head) {
  // pread may return fewer bytes than asked, so the loop resumes at offset got; end of file ends
  // it early with a short count, which is not an error.
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

}  // namespace

ImageKind recognise_image_file(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before fstat can rule it
  // out.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ImageKind::none;
  struct stat st{};
  std::array<std::uint8_t, kHeadSize> head{};
  // Stays -1 when fstat fails or the file is not regular, so both end as none below.
  long got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = read_head(fd, head);
  ::close(fd);
  if (got < 0) return ImageKind::none;

  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::span<const std::uint8_t> bytes(head.data(), static_cast<std::size_t>(got));
  // Tested first, so a DiskCopy header wins over a matching raw size. The min keeps first() within
  // a file shorter than the probe.
  if (diskcopy_recognise(bytes.first(std::min(bytes.size(), diskcopy::kProbeSize)), size))
    return ImageKind::diskcopy;
  // 2880 * 512 = 1,474,560 bytes. Size alone decides, so a diskette holding an HFS volume is
  // reported as diskette, not hfs_volume.
  if (size == std::uint64_t{ImageDisk::kDisketteSectors} * kSectorSize) return ImageKind::diskette;
  const std::uint16_t map = be16_at(bytes, kMapSector * kSectorSize);
  if (map == apm::kSignatureMap || map == apm::kSignatureOldMap) return ImageKind::partition_map;
  if (be16_at(bytes, kMasterBlockSector * kSectorSize + mdb::kSignature) == kSignatureHfs)
    return ImageKind::hfs_volume;
  return ImageKind::none;
}

const char* image_kind_text(ImageKind kind) {
  switch (kind) {
    case ImageKind::diskette: return "a 1.44 MB diskette image";
    case ImageKind::diskcopy: return "a DiskCopy 4.2 image";
    case ImageKind::partition_map: return "a partitioned disk image";
    case ImageKind::hfs_volume: return "an HFS volume image";
    case ImageKind::none: break;
  }
  return "";
}

}  // namespace ferry

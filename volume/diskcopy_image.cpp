// DiskCopy 4.2 image files: header recognition, checksums, new images.
#include "volume/diskcopy_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

using namespace diskcopy;

// The header at `offset` of `head`, checked against the bytes that may hold the image
// (`room`, counted from the header's start).
std::optional<DiskCopyImage> parse_header(std::span<const std::uint8_t> head, std::size_t offset,
                                          std::uint64_t room) {
  // Both limits matter: head must physically contain the header bytes, while room is how much of
  // the file or fork the image may claim.
  if (head.size() < offset + kHeaderSize || room < kHeaderSize) return std::nullopt;
  std::span<const std::uint8_t> h = head.subspan(offset, kHeaderSize);
  DiskCopyImage img;
  std::uint8_t name_length = be8_at(h, kName);
  img.data_size = be32_at(h, kDataSize);
  img.tag_size = be32_at(h, kTagSize);
  img.data_checksum = be32_at(h, kDataChecksum);
  img.tag_checksum = be32_at(h, kTagChecksum);
  img.disk_format = be8_at(h, kDiskFormat);
  img.format_byte = be8_at(h, kFormatByte);
  if (name_length > kNameMax || be16_at(h, kPrivate) != kPrivateValue) return std::nullopt;
  if (img.data_size == 0 || img.data_size % kSectorSize != 0) return std::nullopt;
  // An 819200-byte image has 1600 sectors, so its tags must take 19200 bytes or be absent.
  std::uint64_t tags_expected = std::uint64_t{img.data_size / kSectorSize} * kTagBytesPerSector;
  if (img.tag_size != 0 && img.tag_size != tags_expected) return std::nullopt;
  // The sum is taken in 64 bits, since two 32-bit sizes read from the file could otherwise wrap
  // and pass as small.
  if (kHeaderSize + std::uint64_t{img.data_size} + img.tag_size > room) return std::nullopt;
  img.name.assign(reinterpret_cast<const char*>(h.data() + 1), name_length);
  img.header_offset = offset;
  return img;
}

}  // namespace

std::optional<DiskCopyImage> diskcopy_recognise(std::span<const std::uint8_t> head,
                                                std::uint64_t file_size) {
  // The bare header is tried first; a wrapped image fails there and falls through to the wrapper
  // checks.
  if (auto img = parse_header(head, 0, file_size)) return img;

  // A MacBinary file whose data fork is the image.
  if (head.size() < kProbeSize || file_size < kMacBinaryHeaderSize) return std::nullopt;
  std::uint8_t name_length = be8_at(head, kMacBinaryNameLength);
  if (be8_at(head, 0) != 0 || name_length < 1 || name_length > kNameMax ||
      be8_at(head, kMacBinaryZero1) != 0 || be8_at(head, kMacBinaryZero2) != 0)
    return std::nullopt;
  std::uint64_t fork = be32_at(head, kMacBinaryDataLength);
  // The subtraction cannot underflow because the file was found to hold at least the 128 wrapper
  // bytes.
  if (fork > file_size - kMacBinaryHeaderSize) return std::nullopt;
  // The fork length, not the file size, is the limit here, so bytes after the data fork never
  // count as image data.
  auto img = parse_header(head, kMacBinaryHeaderSize, fork);
  if (img) img->macbinary = true;
  return img;
}

std::uint32_t diskcopy_checksum(std::span<const std::uint8_t> bytes, std::uint32_t sum) {
  // An odd last byte is left out of the sum.
  std::size_t words = bytes.size() / 2;
  for (std::size_t i = 0; i < words; ++i) {
    sum += be16(bytes.data() + 2 * i);
    // From 0, the word 0x0001 gives 0x80000000; adding 0x0002 and rotating then gives 0x40000001.
    sum = (sum >> 1) | (sum << 31);
  }
  return sum;
}

std::array<std::uint8_t, kHeaderSize> diskcopy_make_header(const std::string& name,
                                                           std::uint32_t data_size,
                                                           std::uint32_t data_checksum) {
  // Starting from zeros keeps the unused end of the name field clear.
  std::array<std::uint8_t, kHeaderSize> h{};
  std::size_t n = name.size() > kNameMax ? kNameMax : name.size();
  h[kName] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) h[kName + 1 + i] = static_cast<std::uint8_t>(name[i]);
  put_be32(h.data() + kDataSize, data_size);
  put_be32(h.data() + kTagSize, 0);
  put_be32(h.data() + kDataChecksum, data_checksum);
  put_be32(h.data() + kTagChecksum, 0);
  std::uint8_t format = kFormat1440K;
  if (data_size == 400 * 1024) format = kFormat400K;
  else if (data_size == 800 * 1024) format = kFormat800K;
  else if (data_size == 720 * 1024) format = kFormat720K;
  h[kDiskFormat] = format;
  h[kFormatByte] = format == kFormat400K ? kFormatByteMac400K : kFormatByteMac;
  put_be16(h.data() + kPrivate, kPrivateValue);
  return h;
}

int diskcopy_create(const std::string& path, const std::string& name, std::uint32_t sectors) {
  // Refused before the file is opened, so a bad count leaves an existing file untouched. The upper
  // limit keeps the multiplication below within 32 bits.
  if (sectors == 0 || sectors > UINT32_MAX / kSectorSize) return -1;
  std::uint32_t data_size = sectors * static_cast<std::uint32_t>(kSectorSize);
  // Zeroed data: every word adds nothing, and rotating 0 stays 0.
  auto header = diskcopy_make_header(name, data_size, 0);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  bool ok = true;
  // A short write resumes at the first unwritten byte and an interrupted one is retried; a write
  // of 0 bytes counts as failure, so the loop cannot spin.
  for (std::size_t done = 0; ok && done < header.size();) {
    ssize_t n = pwrite(fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Extending the file supplies the zeroed sectors without writing them: 2880 sectors give 84 +
  // 1474560 = 1474644 bytes.
  ok = ok && ftruncate(fd, static_cast<off_t>(kHeaderSize + std::uint64_t{data_size})) == 0;
  ok = ok && fdatasync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = close(fd) == 0 && ok;
  return ok ? 0 : -1;
}

}  // namespace ferry

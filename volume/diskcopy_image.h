// DiskCopy 4.2 image files: recognising the 84-byte header (alone or inside a MacBinary
// wrapper), the DiskCopy checksum, and headers for new images.
//
// Layout: image name (length byte, at most 63 bytes, in a 64-byte field), data size,
// tag size, data checksum, tag checksum (32 bits each, big-endian), disk format byte,
// format byte, the private word 0x0100; then the data (the sectors in order), then the
// tag bytes (12 per sector, or none).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ferry {

namespace diskcopy {
inline constexpr std::size_t kHeaderSize = 84;
inline constexpr std::size_t kName = 0x00;          // length byte, then the name
inline constexpr std::size_t kNameMax = 63;
inline constexpr std::size_t kDataSize = 0x40;
inline constexpr std::size_t kTagSize = 0x44;
inline constexpr std::size_t kDataChecksum = 0x48;
inline constexpr std::size_t kTagChecksum = 0x4C;
inline constexpr std::size_t kDiskFormat = 0x50;
inline constexpr std::size_t kFormatByte = 0x51;
inline constexpr std::size_t kPrivate = 0x52;
inline constexpr std::uint16_t kPrivateValue = 0x0100;
inline constexpr std::uint32_t kTagBytesPerSector = 12;

// Disk format bytes by medium.
inline constexpr std::uint8_t kFormat400K = 0;
inline constexpr std::uint8_t kFormat800K = 1;
inline constexpr std::uint8_t kFormat720K = 2;
inline constexpr std::uint8_t kFormat1440K = 3;
// The format byte DiskCopy writes: 0x02 for a Mac 400K diskette (0x12 is a Lisa's), 0x22
// for the larger Mac diskettes.
inline constexpr std::uint8_t kFormatByteMac400K = 0x02;
inline constexpr std::uint8_t kFormatByteMac = 0x22;

// A MacBinary header before the image: 128 bytes, the data fork from offset 128.
inline constexpr std::size_t kMacBinaryHeaderSize = 128;
inline constexpr std::size_t kMacBinaryNameLength = 1;
inline constexpr std::size_t kMacBinaryZero1 = 74;
inline constexpr std::size_t kMacBinaryZero2 = 82;
inline constexpr std::size_t kMacBinaryDataLength = 83;

// How many leading bytes of a file recognise() wants to see.
inline constexpr std::size_t kProbeSize = kMacBinaryHeaderSize + kHeaderSize;
}  // namespace diskcopy

// A recognised DiskCopy 4.2 image and where its parts lie in the file.
struct DiskCopyImage {
  std::string name;                 // the image name, as stored
  std::uint32_t data_size = 0;      // bytes of sector data, a multiple of 512
  std::uint32_t tag_size = 0;
  std::uint32_t data_checksum = 0;  // as stored in the header
  std::uint32_t tag_checksum = 0;
  std::uint8_t disk_format = 0;
  std::uint8_t format_byte = 0;
  bool macbinary = false;           // inside a MacBinary wrapper
  std::uint64_t header_offset = 0;  // 0, or 128 in a MacBinary file

  std::uint64_t data_offset() const { return header_offset + diskcopy::kHeaderSize; }
  std::uint64_t tag_offset() const { return data_offset() + data_size; }
  std::uint32_t sectors() const { return data_size / 512; }
};

// Recognises a DiskCopy 4.2 image from the first bytes of a file (`head`, up to
// diskcopy::kProbeSize of them) and the file's size: the header must be whole, its name
// at most 63 bytes, the private word 0x0100, the data a positive multiple of 512 bytes,
// the tags none or 12 bytes per sector, and data and tags inside the file (inside the
// wrapper's data fork for a MacBinary file). nullopt for anything else.
std::optional<DiskCopyImage> diskcopy_recognise(std::span<const std::uint8_t> head,
                                                std::uint64_t file_size);

// The DiskCopy checksum: for each big-endian 16-bit word, add it to the sum, then rotate
// the sum right by one bit (32 bits). `sum` carries the state across pieces of even
// length; start with 0.
std::uint32_t diskcopy_checksum(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0);

// The header of a new image of `data_size` bytes without tags: name cut to 63 bytes,
// the disk format and format byte chosen by size (1440K for anything not 400K, 800K
// or 720K).
std::array<std::uint8_t, diskcopy::kHeaderSize> diskcopy_make_header(const std::string& name,
                                                                     std::uint32_t data_size,
                                                                     std::uint32_t data_checksum);

// Writes a new DiskCopy 4.2 file at `path` (replacing any file there) holding `sectors`
// zeroed sectors and no tags. Returns 0, or -1 when the file cannot be written.
int diskcopy_create(const std::string& path, const std::string& name, std::uint32_t sectors);

}  // namespace ferry

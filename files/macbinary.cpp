// MacBinary headers: reading (I and II) with every length checked against the file,
// writing (II) with its CRC.
#include "files/macbinary.h"

#include <algorithm>

#include "volume/bytes.h"

namespace ferry {

using namespace macbinary;

namespace {

// The generator x^16 + x^12 + x^5 + 1. Its x^16 term is left implicit, since that bit is shifted
// out of the 16-bit register.
constexpr std::uint16_t kCrcPolynomial = 0x1021;
constexpr std::uint16_t kCrcTopBit = 0x8000;

// Needs `head` to reach at least kCodeSize bytes past `at`; macbinary_read_header has checked the
// header's full size before it calls this.
void copy_code(std::span<const std::uint8_t> head, std::size_t at,
               std::array<std::uint8_t, kCodeSize>& code) {
  for (std::size_t i = 0; i < kCodeSize; ++i) code[i] = be8_at(head, at + i);
}

}  // namespace

std::string macbinary_error_text(MacBinaryError error, const std::string& what) {
  switch (error) {
    case MacBinaryError::none: return {};
    case MacBinaryError::truncated:
      return what + ": the MacBinary file is cut short (its header promises more bytes "
                    "than the file holds)";
    case MacBinaryError::not_macbinary: return what + ": not a MacBinary file";
    case MacBinaryError::bad_name:
      return what + ": the MacBinary header holds no usable file name (empty, longer than 63 "
                    "bytes, or with a NUL byte)";
    case MacBinaryError::bad_crc:
      return what + ": the MacBinary II header is damaged (its CRC does not match)";
    case MacBinaryError::newer_version:
      return what + ": the file needs a reader of a later MacBinary version";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can still warn of an enumerator left out.
  return what + ": not a MacBinary file";
}

// Works bit by bit, highest bit first, from a start value of 0 and with no final XOR, so an empty
// span gives 0. The single byte 0x01 enters as 0x0100, reaches 0x8000 after seven shifts, and the
// eighth drops that bit and leaves 0x1021.
std::uint16_t macbinary_crc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (b << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & kCrcTopBit) ? static_cast<std::uint16_t>((crc << 1) ^ kCrcPolynomial)
                               : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

// Rounds up to a whole number of padding blocks; 0 and exact multiples stay as they are. With
// blocks of 128 bytes, 129 gives 256.
std::uint64_t macbinary_padded(std::uint64_t n) {
  return (n + kForkPadding - 1) / kForkPadding * kForkPadding;
}

std::uint64_t macbinary_data_offset(const MacBinaryHeader& h) {
  return kHeaderSize + macbinary_padded(h.secondary_length);
}

std::uint64_t macbinary_resource_offset(const MacBinaryHeader& h) {
  return macbinary_data_offset(h) + macbinary_padded(h.data_length);
}

// The last fork present counts without its padding, so a file that ends right at its last byte of
// content is accepted. Padding of the data fork counts only when a resource fork follows it.
std::uint64_t macbinary_required_size(const MacBinaryHeader& h) {
  if (h.resource_length == 0) return macbinary_data_offset(h) + h.data_length;
  return macbinary_resource_offset(h) + h.resource_length;
}

// `out` is assigned only on success; after any error it keeps what it held.
MacBinaryError macbinary_read_header(std::span<const std::uint8_t> head, std::uint64_t file_size,
                                     MacBinaryHeader& out) {
  if (head.size() < kHeaderSize || file_size < kHeaderSize) return MacBinaryError::truncated;
  if (be8_at(head, kOldVersion) != 0 || be8_at(head, kZero1) != 0 || be8_at(head, kZero2) != 0)
    return MacBinaryError::not_macbinary;

  // A writer's version byte marks MacBinary II (or later, which keeps the II header);
  // only then do the bytes after 99 mean anything, and the CRC must match.
  MacBinaryHeader h;
  h.version = be8_at(head, kVersion) >= kVersion2 ? 2 : 1;
  if (h.version == 2) {
    // Tested before the minimum version is believed, so a damaged header is reported as such and
    // not as one for a later reader.
    if (macbinary_crc(head.first(kCrcCovered)) != be16_at(head, kCrc))
      return MacBinaryError::bad_crc;
    // A version byte above kVersion2 alone does not refuse the file; the writer's stated minimum
    // decides.
    if (be8_at(head, kMinVersion) > kVersion2) return MacBinaryError::newer_version;
  }

  const std::size_t name_length = be8_at(head, kNameLength);
  if (name_length == 0 || name_length > kNameMax) return MacBinaryError::bad_name;
  h.name.assign(reinterpret_cast<const char*>(head.data() + kName), name_length);
  if (h.name.find('\0') != std::string::npos) return MacBinaryError::bad_name;

  copy_code(head, kType, h.type);
  copy_code(head, kCreator, h.creator);
  // Both versions carry the high byte of the flags here. The low byte is taken only from a version
  // 2 header, as is the secondary length that shifts the forks.
  h.finder_flags = static_cast<std::uint16_t>(be8_at(head, kFlagsHigh) << 8);
  if (h.version == 2) {
    h.finder_flags = static_cast<std::uint16_t>(h.finder_flags | be8_at(head, kFlagsLow));
    h.secondary_length = be16_at(head, kSecondaryLength);
  }
  h.location_v = be16_at(head, kLocationV);
  h.location_h = be16_at(head, kLocationH);
  h.folder = be16_at(head, kFolder);
  h.is_protected = (be8_at(head, kProtected) & kProtectedBit) != 0;
  h.data_length = be32_at(head, kDataLength);
  h.resource_length = be32_at(head, kResourceLength);
  h.create_date = be32_at(head, kCreateDate);
  h.modify_date = be32_at(head, kModifyDate);
  // 64-bit sums of 32-bit lengths cannot overflow.
  if (macbinary_required_size(h) > file_size) return MacBinaryError::truncated;
  out = std::move(h);
  return MacBinaryError::none;
}

// The array starts zeroed, which supplies the zero bytes that macbinary_read_header insists on.
// The version and secondary length of `h` are not written: the header is marked kVersion2, and its
// secondary length stays 0.
std::array<std::uint8_t, kHeaderSize> macbinary_make_header(const MacBinaryHeader& h) {
  std::array<std::uint8_t, kHeaderSize> b{};
  const std::size_t n = std::min(h.name.size(), kNameMax);
  b[kNameLength] = static_cast<std::uint8_t>(n);
  std::copy_n(h.name.begin(), n, b.begin() + kName);
  std::copy(h.type.begin(), h.type.end(), b.begin() + kType);
  std::copy(h.creator.begin(), h.creator.end(), b.begin() + kCreator);
  b[kFlagsHigh] = static_cast<std::uint8_t>(h.finder_flags >> 8);
  put_be16(b.data() + kLocationV, h.location_v);
  put_be16(b.data() + kLocationH, h.location_h);
  put_be16(b.data() + kFolder, h.folder);
  b[kProtected] = h.is_protected ? kProtectedBit : 0;
  put_be32(b.data() + kDataLength, h.data_length);
  put_be32(b.data() + kResourceLength, h.resource_length);
  put_be32(b.data() + kCreateDate, h.create_date);
  put_be32(b.data() + kModifyDate, h.modify_date);
  b[kFlagsLow] = static_cast<std::uint8_t>(h.finder_flags & 0xFF);
  b[kVersion] = kVersion2;
  b[kMinVersion] = kVersion2;
  // Comes last because the CRC covers fields set above; a covered byte changed after this would
  // make the reader answer bad_crc.
  put_be16(b.data() + kCrc, macbinary_crc(std::span<const std::uint8_t>(b).first(kCrcCovered)));
  return b;
}

}  // namespace ferry

// MacBinary files: one Mac file (name, Finder information, dates, both forks) as a flat
// byte stream. A 128-byte header, then an optional secondary header, the data fork and
// the resource fork, each padded with zeros to a multiple of 128 bytes.
//
// Header fields (big-endian): 0 old version (0), 1 name length (1-63), 2 the name,
// 65 type, 69 creator, 73 Finder flags bits 8-15, 74 zero, 75 vertical and 77 horizontal
// position in the window, 79 window or folder ID, 81 protected (bit 0), 82 zero,
// 83 data fork length, 87 resource fork length, 91 creation date, 95 modification date,
// 99 length of a Get Info comment after the forks, 101 Finder flags bits 0-7,
// 120 length of a secondary header, 122 version of the writer (129 for MacBinary II),
// 123 lowest version a reader needs (129), 124 CRC-16 of bytes 0-123.
// MacBinary I headers stop at byte 99 and carry no CRC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ferry {

namespace macbinary {
inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kForkPadding = 128;
inline constexpr std::size_t kOldVersion = 0;
inline constexpr std::size_t kNameLength = 1;
inline constexpr std::size_t kName = 2;
inline constexpr std::size_t kNameMax = 63;
inline constexpr std::size_t kType = 65;
inline constexpr std::size_t kCreator = 69;
inline constexpr std::size_t kFlagsHigh = 73;
inline constexpr std::size_t kZero1 = 74;
inline constexpr std::size_t kLocationV = 75;
inline constexpr std::size_t kLocationH = 77;
inline constexpr std::size_t kFolder = 79;
inline constexpr std::size_t kProtected = 81;
inline constexpr std::size_t kZero2 = 82;
inline constexpr std::size_t kDataLength = 83;
inline constexpr std::size_t kResourceLength = 87;
inline constexpr std::size_t kCreateDate = 91;
inline constexpr std::size_t kModifyDate = 95;
inline constexpr std::size_t kCommentLength = 99;
inline constexpr std::size_t kFlagsLow = 101;
inline constexpr std::size_t kSecondaryLength = 120;
inline constexpr std::size_t kVersion = 122;
inline constexpr std::size_t kMinVersion = 123;
inline constexpr std::size_t kCrc = 124;
inline constexpr std::size_t kCrcCovered = 124;  // the CRC covers bytes 0-123
inline constexpr std::uint8_t kVersion2 = 129;
inline constexpr std::uint8_t kProtectedBit = 0x01;
inline constexpr std::size_t kCodeSize = 4;
}  // namespace macbinary

// What a MacBinary header says about its file.
struct MacBinaryHeader {
  std::string name;  // 1 to 63 bytes, as the Mac spells it (no NUL)
  std::array<std::uint8_t, macbinary::kCodeSize> type{};
  std::array<std::uint8_t, macbinary::kCodeSize> creator{};
  std::uint16_t finder_flags = 0;
  std::uint16_t location_v = 0;
  std::uint16_t location_h = 0;
  std::uint16_t folder = 0;
  bool is_protected = false;
  std::uint32_t data_length = 0;
  std::uint32_t resource_length = 0;
  std::uint32_t create_date = 0;  // seconds since 1904, as HFS keeps them
  std::uint32_t modify_date = 0;
  std::uint16_t secondary_length = 0;  // read only: bytes to skip after the header
  int version = 2;                     // 1 or 2, as read; written headers are version 2
};

// Why bytes are not a MacBinary file that can be read.
enum class MacBinaryError {
  none,
  truncated,       // shorter than a header, or than its forks
  not_macbinary,   // the header's fixed bytes do not hold
  bad_name,        // name length 0 or above 63, or a NUL in the name
  bad_crc,         // a MacBinary II header whose CRC does not match
  newer_version,   // needs a reader of a later MacBinary version
};

// The message for a refusal, naming the file as `what`.
std::string macbinary_error_text(MacBinaryError error, const std::string& what);

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection) of `bytes`.
std::uint16_t macbinary_crc(std::span<const std::uint8_t> bytes);

// Bytes `n` takes once padded to a multiple of 128.
std::uint64_t macbinary_padded(std::uint64_t n);

// Where the parts of a file with header `h` lie, counted from the file's start.
std::uint64_t macbinary_data_offset(const MacBinaryHeader& h);
std::uint64_t macbinary_resource_offset(const MacBinaryHeader& h);
// The least size of a file that holds both forks (the last one need not be padded).
std::uint64_t macbinary_required_size(const MacBinaryHeader& h);

// Reads the header at the start of `head` (at least 128 bytes for success) of a file of
// `file_size` bytes. MacBinary II (version byte 129 or later) must have a matching CRC;
// a header without a version byte is taken as MacBinary I, whose Finder flags are only
// the high byte. Both forks must lie inside the file. Returns none with `out` filled.
MacBinaryError macbinary_read_header(std::span<const std::uint8_t> head, std::uint64_t file_size,
                                     MacBinaryHeader& out);

// The 128-byte MacBinary II header of `h` (name cut to 63 bytes, no secondary header),
// with versions 129 and its CRC.
std::array<std::uint8_t, macbinary::kHeaderSize> macbinary_make_header(const MacBinaryHeader& h);

}  // namespace ferry

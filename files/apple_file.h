// AppleSingle and AppleDouble version 2 files: one Mac file's parts on a host that has
// no forks. Both start with a 26-byte header (magic, version 0x00020000, 16 filler bytes,
// entry count, all big-endian), then 12-byte entry descriptors (ID, offset, length).
// AppleSingle (magic 0x00051600) holds the data fork too; an AppleDouble header file
// (magic 0x00051607, "._NAME" beside NAME) holds everything but the data fork.
//
// Entries written, in this order (the resource fork last, as macOS and netatalk put
// it): 9 Finder information (32 bytes: the Finder info, then the extended Finder info),
// 8 file dates (creation, modification, backup, access: signed seconds from 2000-01-01
// 00:00 GMT, 0x80000000 unknown), 3 real name (the Mac name's bytes), 1 data fork (only
// AppleSingle), 2 resource fork.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ferry {

namespace apple_file {
inline constexpr std::uint32_t kSingleMagic = 0x00051600;
inline constexpr std::uint32_t kDoubleMagic = 0x00051607;
inline constexpr std::uint32_t kVersion2 = 0x00020000;
inline constexpr std::size_t kHeaderSize = 26;
inline constexpr std::size_t kEntrySize = 12;
inline constexpr std::size_t kFinderInfoSize = 32;
inline constexpr std::size_t kDatesSize = 16;
inline constexpr std::uint32_t kEntryData = 1;
inline constexpr std::uint32_t kEntryResource = 2;
inline constexpr std::uint32_t kEntryRealName = 3;
inline constexpr std::uint32_t kEntryDates = 8;
inline constexpr std::uint32_t kEntryFinderInfo = 9;
inline constexpr std::uint32_t kUnknownDate = 0x80000000;
// Seconds from 1904-01-01 (HFS dates) to 2000-01-01 (these files' dates).
inline constexpr std::int64_t kHfsTo2000 = 3029529600;
// The most entries a file read may have: a header claiming more is refused.
inline constexpr std::size_t kMaxEntries = 64;
}  // namespace apple_file

// What an AppleSingle or AppleDouble file says of its Mac file. Dates are HFS dates
// (seconds since 1904); 0 for one the file does not give.
struct AppleFileParts {
  bool single = false;  // AppleSingle: the data fork is inside
  bool has_finder_info = false;
  std::array<std::uint8_t, apple_file::kFinderInfoSize> finder_info{};
  bool has_dates = false;
  std::uint32_t create_date = 0;
  std::uint32_t modify_date = 0;
  std::uint32_t backup_date = 0;
  std::string real_name;  // empty when the file has none
  std::uint64_t data_offset = 0;
  std::uint32_t data_length = 0;
  std::uint64_t resource_offset = 0;
  std::uint32_t resource_length = 0;
};

// Whether `head` (the file's first bytes) starts with the magic of AppleSingle or
// AppleDouble.
bool is_apple_single(std::span<const std::uint8_t> head);
bool is_apple_double(std::span<const std::uint8_t> head);

// The header and entries (everything before the forks) of a file with `parts`, AppleSingle
// when parts.single. The forks follow in that order (data, then resource) right after;
// this sets parts' fork offsets accordingly.
std::vector<std::uint8_t> apple_file_header(AppleFileParts& parts);

// Reads the header of a file of `file_size` bytes from `head` (its first bytes: all of
// the header, descriptors and the small entries; 4096 bytes are enough for any file
// this program writes). Refuses (false, with `why`) a file whose magic or version is
// not AppleSingle/AppleDouble version 2, whose entries do not lie inside the file or
// the bytes given.
bool apple_file_read(std::span<const std::uint8_t> head, std::uint64_t file_size,
                     AppleFileParts& out, std::string& why);

// The HFS date of a date entry's value, and back.
std::uint32_t apple_date_to_hfs(std::uint32_t value);
std::uint32_t hfs_date_to_apple(std::uint32_t hfs);

}  // namespace ferry

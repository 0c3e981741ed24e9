// AppleSingle and AppleDouble version 2 headers written and read.
#include "files/apple_file.h"

#include <algorithm>

#include "volume/bytes.h"

namespace ferry {

namespace {

using namespace apple_file;

// The filler takes bytes 8 to 23 and the two-byte count 24 and 25, which ends the header at
// kHeaderSize, 26.
constexpr std::size_t kOffsetMagic = 0;
constexpr std::size_t kOffsetVersion = 4;
constexpr std::size_t kOffsetFiller = 8;
constexpr std::size_t kOffsetCount = 24;
constexpr std::size_t kFillerSize = 16;
// macOS writes its name into the filler, where the format once named the home file system.
constexpr char kFiller[kFillerSize + 1] = "Mac OS X        ";
// The largest 32-bit HFS date, held in 64 bits to serve as a bound for the wider sum in
// apple_date_to_hfs.
constexpr std::int64_t kLongestDate = 0xFFFFFFFF;

// The size is tested first, so a short span is never read. A true result also assures
// apple_file_read that the entry count lies within the bytes given.
bool has_magic(std::span<const std::uint8_t> head, std::uint32_t magic) {
  return head.size() >= kHeaderSize && be32(head.data() + kOffsetMagic) == magic &&
         be32(head.data() + kOffsetVersion) == kVersion2;
}

// Writes descriptor `index`, counted from 0: number 2 starts at 26 + 2 * 12 = 50. The vector must
// already have its full size, since the bytes go through a plain pointer.
void put_entry(std::vector<std::uint8_t>& out, std::size_t index, std::uint32_t id,
               std::uint64_t offset, std::uint32_t length) {
  std::uint8_t* e = out.data() + kHeaderSize + index * kEntrySize;
  put_be32(e, id);
  put_be32(e + 4, static_cast<std::uint32_t>(offset));
  put_be32(e + 8, length);
}

}  // namespace

bool is_apple_single(std::span<const std::uint8_t> head) { return has_magic(head, kSingleMagic); }
bool is_apple_double(std::span<const std::uint8_t> head) { return has_magic(head, kDoubleMagic); }

std::uint32_t apple_date_to_hfs(std::uint32_t value) {
  if (value == kUnknownDate) return 0;
  // The value is signed, so 0xFFFFFFFF is -1 and gives 3029529599, one second before 2000. The sum
  // needs 64 bits: 0x7FFFFFFF gives 5177013247, which the clamp lowers to 4294967295.
  const std::int64_t hfs = static_cast<std::int64_t>(static_cast<std::int32_t>(value)) + kHfsTo2000;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(hfs, 0, kLongestDate));
}

// An HFS date of 0 means none and goes out as unknown. A date of 3029529600 gives 0, and one
// second less gives 0xFFFFFFFF, which is -1.
std::uint32_t hfs_date_to_apple(std::uint32_t hfs) {
  if (hfs == 0) return kUnknownDate;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int64_t>(hfs) - kHfsTo2000));
}

// With a six-byte name, an AppleSingle file has its descriptors end at 86, Finder information at
// 86, dates at 118, the name at 134 and the data fork at 140. With one descriptor fewer, an
// AppleDouble file has its resource fork at 128.
std::vector<std::uint8_t> apple_file_header(AppleFileParts& parts) {
  const std::size_t count = parts.single ? 5 : 4;
  const std::size_t name_size = parts.real_name.size();
  const std::size_t fixed = kHeaderSize + count * kEntrySize;
  std::vector<std::uint8_t> out(fixed + kFinderInfoSize + kDatesSize + name_size, 0);
  put_be32(out.data() + kOffsetMagic, parts.single ? kSingleMagic : kDoubleMagic);
  put_be32(out.data() + kOffsetVersion, kVersion2);
  std::copy_n(kFiller, kFillerSize, out.data() + kOffsetFiller);
  put_be16(out.data() + kOffsetCount, static_cast<std::uint16_t>(count));

  // `at` is the offset in the finished file. Each entry is described with it before it moves on by
  // that entry's length, so the descriptors and the bytes must keep the same order.
  std::size_t at = fixed;
  put_entry(out, 0, kEntryFinderInfo, at, kFinderInfoSize);
  std::copy(parts.finder_info.begin(), parts.finder_info.end(), out.data() + at);
  at += kFinderInfoSize;
  put_entry(out, 1, kEntryDates, at, kDatesSize);
  put_be32(out.data() + at, hfs_date_to_apple(parts.create_date));
  put_be32(out.data() + at + 4, hfs_date_to_apple(parts.modify_date));
  put_be32(out.data() + at + 8, hfs_date_to_apple(parts.backup_date));
  put_be32(out.data() + at + 12, hfs_date_to_apple(parts.modify_date));  // access: unknown here
  at += kDatesSize;
  put_entry(out, 2, kEntryRealName, at, static_cast<std::uint32_t>(name_size));
  std::copy(parts.real_name.begin(), parts.real_name.end(), out.data() + at);
  at += name_size;
  // The resource fork takes descriptor 4 after a data fork and 3 without one, so no descriptor
  // counted in the header stays empty.
  std::size_t index = 3;
  if (parts.single) {
    parts.data_offset = at;
    put_entry(out, index++, kEntryData, at, parts.data_length);
    // Skips the data fork's length although its bytes are not in `out`; the caller writes them
    // after the header.
    at += parts.data_length;
  }
  parts.resource_offset = at;
  put_entry(out, index, kEntryResource, at, parts.resource_length);
  return out;
}

// Collects into a local and assigns `out` only at the end, so a refused file leaves the caller's
// parts as they were.
bool apple_file_read(std::span<const std::uint8_t> head, std::uint64_t file_size,
                     AppleFileParts& out, std::string& why) {
  AppleFileParts parts;
  if (is_apple_single(head)) parts.single = true;
  else if (!is_apple_double(head)) return why = "not an AppleSingle or AppleDouble version 2 file", false;
  const std::size_t count = be16(head.data() + kOffsetCount);
  // With at most 64 entries the descriptors end by byte 26 + 64 * 12 = 794.
  if (count > kMaxEntries) return why = "the header claims too many entries", false;
  if (kHeaderSize + count * kEntrySize > head.size())
    return why = "the file is cut short inside its header", false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = head.data() + kHeaderSize + i * kEntrySize;
    const std::uint32_t id = be32(e);
    const std::uint64_t offset = be32(e + 4);
    const std::uint64_t length = be32(e + 8);
    // Both numbers were widened to 64 bits, so two large 32-bit values cannot wrap round to a
    // small sum and pass.
    if (offset + length > file_size) return why = "an entry reaches past the end of the file", false;
    // The forks are read from the file; the small entries must be in the bytes given.
    const bool small = id == kEntryFinderInfo || id == kEntryDates || id == kEntryRealName;
    if (small && offset + length > head.size())
      return why = "an entry lies beyond the header's bytes", false;
    // A fork's offset may lie beyond the bytes given, so no pointer is formed from it; the fork
    // cases use only the numbers.
    const std::uint8_t* at = head.data() + (small ? offset : 0);
    switch (id) {
      case kEntryData:
        if (!parts.single) break;  // an AppleDouble header's data is the file beside it
        parts.data_offset = offset;
        parts.data_length = static_cast<std::uint32_t>(length);
        break;
      case kEntryResource:
        parts.resource_offset = offset;
        parts.resource_length = static_cast<std::uint32_t>(length);
        break;
      case kEntryRealName:
        parts.real_name.assign(at, at + length);
        break;
      case kEntryDates:
        // Eight bytes hold the creation and modification dates, the least that is accepted. The
        // backup date needs twelve and otherwise stays 0.
        if (length < 8) break;
        parts.has_dates = true;
        parts.create_date = apple_date_to_hfs(be32(at));
        parts.modify_date = apple_date_to_hfs(be32(at + 4));
        if (length >= 12) parts.backup_date = apple_date_to_hfs(be32(at + 8));
        break;
      case kEntryFinderInfo:
        // macOS writes extended attributes after the 32 bytes; they are not the Mac's.
        parts.has_finder_info = true;
        // An entry shorter than 32 bytes fills only the start, and the rest keeps the zeros it was
        // initialized with.
        std::copy_n(at, std::min<std::size_t>(length, kFinderInfoSize), parts.finder_info.begin());
        break;
      default:
        break;  // comments, icons, AFP and private entries of other writers
    }
  }
  out = parts;
  return true;
}

}  // namespace ferry

// AppleSingle and AppleDouble version 2 headers: written in the published layout, read
// back, and refused when damaged.
#include "files/apple_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferry {
namespace {

// Checks apple_file_header and apple_file_read against each other and against fixed byte offsets.
// The first test writes a header from sample(), inspects it with be32, appends filler for the
// forks and reads it all back, so a mistake shared by writer and reader still shows in the
// offsets. The second lays out a two-entry file by hand with put_be32. The third overwrites 32
// bits of a good file per case and expects a refusal that gives a reason.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

AppleFileParts sample(bool single) {
  AppleFileParts p;
  p.single = single;
  p.has_finder_info = true;
  for (std::size_t i = 0; i < p.finder_info.size(); ++i) p.finder_info[i] = static_cast<std::uint8_t>(i + 1);
  p.has_dates = true;
  // Dates here are unsigned seconds from 1904, in which 3029529600 is 2000-01-01, so the pair must
  // appear in the file as -100 and +100.
  p.create_date = 3029529600u - 100;  // before 2000: a negative entry
  p.modify_date = 3029529600u + 100;
  p.real_name = "Caf\x8e";
  // AppleDouble leaves the data fork out, hence length 0 here and no ID 1 in the list expected for
  // it.
  p.data_length = single ? 5 : 0;
  p.resource_length = 7;
  return p;
}

TEST(AppleFile, HeadersFollowThePublishedLayoutAndReadBack) {
  for (bool single : {false, true}) {
    AppleFileParts parts = sample(single);
    std::vector<std::uint8_t> file = apple_file_header(parts);
    EXPECT_EQ(be32(file, 0), single ? 0x00051600u : 0x00051607u);
    EXPECT_EQ(be32(file, 4), 0x00020000u);
    // The entry count is a big-endian 16-bit value at 24. Descriptors follow from 26, 12 bytes
    // apiece: ID, offset, length.
    const std::size_t count = static_cast<std::size_t>(file[24] << 8 | file[25]);
    ASSERT_EQ(count, single ? 5u : 4u);
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(be32(file, 26 + 12 * i));
    const std::vector<std::uint32_t> want =
        single ? std::vector<std::uint32_t>{9, 8, 3, 1, 2} : std::vector<std::uint32_t>{9, 8, 3, 2};
    EXPECT_EQ(ids, want);
    // The dates entry counts from 2000-01-01, signed.
    const std::uint32_t dates_at = be32(file, 26 + 12 + 4);
    // dates_at was taken from the second descriptor: 26 + 12 passes the first one and + 4 passes
    // the ID. The signed cast turns 0xFFFFFF9C into -100.
    EXPECT_EQ(static_cast<std::int32_t>(be32(file, dates_at)), -100);
    EXPECT_EQ(static_cast<std::int32_t>(be32(file, dates_at + 4)), 100);
    // The forks follow at the offsets the header gives.
    EXPECT_EQ(parts.resource_offset, file.size() + parts.data_length);
    // The reader refuses forks that reach past the end, so the file needs their bytes too: 5 + 7
    // for AppleSingle, 0 + 7 for AppleDouble.
    file.resize(file.size() + parts.data_length + parts.resource_length, 0xAB);

    AppleFileParts back;
    std::string why;
    ASSERT_TRUE(apple_file_read(file, file.size(), back, why)) << why;
    EXPECT_EQ(back.single, single);
    EXPECT_EQ(back.finder_info, parts.finder_info);
    EXPECT_EQ(back.create_date, parts.create_date);
    EXPECT_EQ(back.modify_date, parts.modify_date);
    EXPECT_EQ(back.real_name, parts.real_name);
    EXPECT_EQ(back.resource_offset, parts.resource_offset);
    EXPECT_EQ(back.resource_length, 7u);
    EXPECT_EQ(back.data_length, single ? 5u : 0u);
  }
}

// A file as macOS writes it: two entries, Finder information at 50 that runs on into
// extended attributes, the resource fork after them; "Mac OS X" in the filler.
TEST(AppleFile, MacOsHeaderFilesAreRead) {
  std::vector<std::uint8_t> file(3810 + 4, 0);
  put_be32(file, 0, 0x00051607);
  put_be32(file, 4, 0x00020000);
  const std::string filler = "Mac OS X        ";
  std::copy(filler.begin(), filler.end(), file.begin() + 8);
  // Two descriptors end at 26 + 2 * 12 = 50, where the Finder entry starts. It runs to 50 + 3760 =
  // 3810, the resource fork's offset, and 4 more bytes fill the vector.
  file[25] = 2;
  put_be32(file, 26, 9);
  put_be32(file, 30, 50);
  put_be32(file, 34, 3760);
  put_be32(file, 38, 2);
  put_be32(file, 42, 3810);
  put_be32(file, 46, 4);
  const std::string codes = "APPLabcd";
  std::copy(codes.begin(), codes.end(), file.begin() + 50);
  const std::string attr = "ATTR";
  // Byte 84 lies 34 bytes into the Finder entry, past the 32 bytes of Finder information.
  std::copy(attr.begin(), attr.end(), file.begin() + 84);
  AppleFileParts parts;
  std::string why;
  ASSERT_TRUE(apple_file_read(file, file.size(), parts, why)) << why;
  EXPECT_FALSE(parts.single);
  EXPECT_EQ(std::string(parts.finder_info.begin(), parts.finder_info.begin() + 8), codes);
  EXPECT_EQ(parts.finder_info[32 - 1], 0);  // the attributes are not Finder information
  EXPECT_FALSE(parts.has_dates);
  EXPECT_EQ(parts.resource_offset, 3810u);
  EXPECT_EQ(parts.resource_length, 4u);
}

TEST(AppleFile, DamagedHeadersAreRefused) {
  AppleFileParts parts = sample(true);
  std::vector<std::uint8_t> good = apple_file_header(parts);
  // Room for both forks, so that a refusal comes from the damage and not from missing fork bytes.
  good.resize(good.size() + parts.data_length + parts.resource_length);
  // In these offsets 26 + 12 * 4 is the fifth descriptor, the resource fork's, and 26 + 12 * 2 the
  // third, the name's; + 4 is the offset field and + 8 the length. Writing at 22 puts 0xFFFF into
  // the count at 24.
  const struct {
    const char* what;
    std::size_t at;      // byte changed
    std::uint32_t value;  // the 32-bit value put there
    std::size_t size;     // the file's size (0: as it is)
  } cases[] = {
      {"another magic", 0, 0x00051608, 0},
      {"version 1", 4, 0x00010000, 0},
      {"a fork beyond the end", 26 + 12 * 4 + 8, 1000, 0},
      {"an offset beyond the end", 26 + 12 * 4 + 4, 0xFFFFFFF0u, 0},
      {"a name entry beyond the bytes given", 26 + 12 * 2 + 8, 0x00FFFFFF, 0},
      {"cut inside the descriptors", 0, 0x00051600, 40},
      {"too many entries", 22, 0x0000FFFF, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> file = good;
    put_be32(file, c.at, c.value);
    // The cut comes after the write. At 40 bytes the magic is still right, but the five
    // descriptors would need 26 + 60 = 86.
    if (c.size != 0) file.resize(c.size);
    AppleFileParts out;
    std::string why;
    EXPECT_FALSE(apple_file_read(file, file.size(), out, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

}  // namespace
}  // namespace ferry

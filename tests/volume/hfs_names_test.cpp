// Length-prefixed strings, HFS names and HFS dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "volume/hfs_names.h"

namespace ferry {
namespace {

std::vector<std::uint8_t> pstring(const std::string& s) {
  std::vector<std::uint8_t> p(1 + s.size());
  p[0] = static_cast<std::uint8_t>(s.size());
  std::memcpy(p.data() + 1, s.data(), s.size());
  return p;
}

TEST(PstrToCstr, CopiesAtMostCapacityLessOne) {
  struct Case {
    std::size_t length, capacity, expected;
  } cases[] = {{31, 32, 31}, {30, 28, 27}, {0, 32, 0}, {255, 32, 31}, {5, 1, 0}, {27, 28, 27}};
  for (const Case& c : cases) {
    std::string name(c.length, 'n');
    for (std::size_t i = 0; i < c.length; ++i) name[i] = static_cast<char>('A' + i % 26);
    auto p = pstring(name);
    std::vector<char> out(c.capacity + 4, '#');
    pstr_to_cstr(p.data(), out.data(), c.capacity);
    EXPECT_EQ(std::string(out.data()), name.substr(0, c.expected)) << c.length << "/" << c.capacity;
    EXPECT_EQ(out[c.capacity], '#');  // nothing written past the capacity
  }
  char untouched = '#';
  auto p = pstring("abc");
  pstr_to_cstr(p.data(), &untouched, 0);
  EXPECT_EQ(untouched, '#');
}

TEST(CstrToPstr, StoresLengthAndBytesWithoutTerminator) {
  struct Case {
    std::size_t length, capacity, expected;
  } cases[] = {{31, 32, 31}, {32, 32, 31}, {27, 28, 27}, {40, 28, 27}, {0, 32, 0},
               {300, 400, 255}, {3, 1, 0}};
  for (const Case& c : cases) {
    std::string name(c.length, 'x');
    std::vector<std::uint8_t> out(c.capacity + 4, 0xEE);
    cstr_to_pstr(name.c_str(), out.data(), c.capacity);
    EXPECT_EQ(out[0], c.expected) << c.length << "/" << c.capacity;
    EXPECT_EQ(out[1 + c.expected], 0xEE);  // no terminator
    for (std::size_t i = 1; i <= c.expected; ++i) ASSERT_EQ(out[i], 'x');
  }
}

TEST(MacNameFrom, CutsTo31AndReplacesColons) {
  struct Case {
    const char* in;
    const char* out;
    int result;
  } cases[] = {
      {"Read Me", "Read Me", 0},
      {"a:b:c", "a_b_c", 0},
      {":", "_", 0},
      {"", "", -1},
      {"1234567890123456789012345678901", "1234567890123456789012345678901", 0},
      {"1234567890123456789012345678901234", "1234567890123456789012345678901", 0},
      {"\x8e\x87 caf\x8e", "\x8e\x87 caf\x8e", 0},  // Mac Roman bytes pass unchanged
  };
  for (const Case& c : cases) {
    char dest[32];
    std::memset(dest, '#', sizeof dest);
    EXPECT_EQ(mac_name_from(c.in, dest), c.result) << c.in;
    EXPECT_STREQ(dest, c.out);
  }
}

TEST(HfsNameFault, ThirtyOneBytesWithoutNulFit) {
  const struct {
    std::string name;
    HfsNameFault fault;
  } cases[] = {
      {"", HfsNameFault::none},
      {std::string(31, 'a'), HfsNameFault::none},
      {std::string(31, '\x8E'), HfsNameFault::none},
      {std::string(32, 'a'), HfsNameFault::too_long},
      {std::string("a\0b", 3), HfsNameFault::nul},
      {std::string(40, '\0'), HfsNameFault::nul},
  };
  for (const auto& c : cases) EXPECT_EQ(hfs_name_fault(c.name), c.fault) << c.name.size();
}

TEST(NameEqualNocase, FoldsOnlyAsciiCapitals) {
  EXPECT_EQ(name_equal_nocase("Desktop DB", "desktop db"), 0);
  EXPECT_EQ(name_equal_nocase("DESKTOP DF", "Desktop DF"), 0);
  EXPECT_NE(name_equal_nocase("Desktop DB", "Desktop DF"), 0);
  EXPECT_LT(name_equal_nocase("Desktop", "Desktop DB"), 0);
  EXPECT_GT(name_equal_nocase("b", "A"), 0);
  // Accented capitals are not folded onto their small letters: É (0x83) and é (0x8E).
  EXPECT_NE(name_equal_nocase("\x83", "\x8e"), 0);
  // Bytes above 0x7F compare as unsigned values.
  EXPECT_GT(name_equal_nocase("\xa5", "z"), 0);
  EXPECT_EQ(name_equal_nocase("", ""), 0);
  // '[' (0x5B) sits after 'Z' but before 'a': folding makes "Z" compare as 'z'.
  EXPECT_GT(name_equal_nocase("Z", "["), 0);
}

class MacTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(MacTimeTest, UnixEpochIsTheMacOffsetInUtc) {
  use_zone("UTC0");
  EXPECT_EQ(mac_time_from_unix(0), 2082844800u);
  EXPECT_EQ(mac_time_from_unix(86400), 2082844800u + 86400u);
  // The sum wraps in 32 bits (Mac dates end in February 2040).
  std::time_t wrap = static_cast<std::time_t>(4294967296LL - 2082844800LL);
  EXPECT_EQ(mac_time_from_unix(wrap), 0u);
  EXPECT_EQ(mac_time_from_unix(wrap + 10), 10u);
}

TEST_F(MacTimeTest, DatesAreLocalTimeLikeTheMacs) {
  use_zone("CET-1");
  EXPECT_EQ(mac_time_from_unix(0), 2082844800u + 3600u);
  std::uint32_t now = mac_time_now();
  std::uint32_t expected = mac_time_from_unix(std::time(nullptr));
  EXPECT_LE(expected - now, 1u);
}

// The date of the moment follows a zone the process sets at once, not from the next
// second on: a batch that keeps one conversion a second must notice the change.
TEST_F(MacTimeTest, AZoneSetPartWayThroughASecondCountsAtOnce) {
  use_zone("UTC0");
  const std::uint32_t in_utc = mac_time_now();
  use_zone("CET-1");
  const std::uint32_t in_cet = mac_time_now();
  use_zone("UTC0");
  const std::uint32_t back = mac_time_now();
  // A second may begin between two of the calls.
  EXPECT_LE(in_cet - in_utc - 3600u, 1u);
  EXPECT_LE(back + 3600u - in_cet, 1u);
}

}  // namespace
}  // namespace ferry

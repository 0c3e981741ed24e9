// HFS dates as ferry prints and reads them, against the C library's calendar; Finder flag
// letters and four-character codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <string>

#include "cli/finder_attrs.h"
#include "cli/mac_dates.h"

namespace ferry {
namespace {

// Each test feeds values straight to the conversion functions and needs no image or ferry process.
// Dates are checked in both directions, against fixed texts and against libc_text, which goes
// through this offset; flags and codes are checked against literals only. The offset is the 24,107
// days from 1904 to 1970, 17 of them leap days, times 86,400 seconds.
constexpr std::int64_t kMacEpochToUnix = 2082844800;

// The wall-clock text of an HFS date by the C library: the seconds taken as UTC so that
// no zone shifts them.
std::string libc_text(std::uint32_t mac) {
  // Dates before 1970 turn negative, so 0 becomes -2082844800; the largest HFS date becomes
  // 2212122495, which needs a time_t wider than 32 bits.
  const std::time_t t = static_cast<std::time_t>(std::int64_t{mac} - kMacEpochToUnix);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

TEST(MacDates, TextAgreesWithTheCalendarBothWays) {
  EXPECT_EQ(mac_date_text(0), "1904-01-01T00:00:00");
  EXPECT_EQ(mac_date_text(0xFFFFFFFFu), "2040-02-06T06:28:15");
  EXPECT_EQ(mac_date_text(3880952100u), "2026-12-24T10:15:00");
  EXPECT_EQ(parse_mac_date("2026-12-24T10:15:00"), 3880952100u);
  EXPECT_EQ(parse_mac_date("2000-02-29"), 3034627200u);
  // The fixed seed gives the same dates on every run, so a failure can be repeated.
  std::mt19937 random(1904);
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t mac = static_cast<std::uint32_t>(random());
    const std::string text = mac_date_text(mac);
    ASSERT_EQ(text, libc_text(mac)) << mac;
    ASSERT_EQ(parse_mac_date(text), mac) << text;
  }
}

TEST(MacDates, ReadsTheShortFormsAndRefusesTheRest) {
  EXPECT_EQ(parse_mac_date("1904-01-01"), 0u);
  EXPECT_EQ(parse_mac_date("1904-01-01T00:01"), 60u);
  EXPECT_EQ(parse_mac_date("1904-01-01 00:00:59"), 59u);
  EXPECT_EQ(parse_mac_date("2040-02-06T06:28:15"), 0xFFFFFFFFu);
  // The second and third texts lie one second outside what 32 bits hold, on either side.
  for (const char* bad : {"", "1903-12-31T23:59:59", "2040-02-06T06:28:16", "2023-02-29",
                          "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-01-01T24:00",
                          "2026-01-01T12:60", "2026-01-01T12:00:60", "2026-1-01", "+026-01-01",
                          "2026-01-01T", "2026-01-01X12:00", "2026-01-01T12:00:00Z", " 2026-01-01"})
    EXPECT_FALSE(parse_mac_date(bad).has_value()) << bad;
}

TEST(FinderFlags, LettersInAndOut) {
  EXPECT_EQ(finder_flag_letters(0, false), "-");
  EXPECT_EQ(finder_flag_letters(0, true), "l");
  EXPECT_EQ(finder_flag_letters(0x4000 | 0x8000 | 0x2000 | 0x1000 | 0x0100, true), "ilabsn");
  EXPECT_EQ(finder_flag_letters(0x0800 | 0x0400 | 0x0001, false), "tcd");
  // Colour and the other bits show no letter.
  EXPECT_EQ(finder_flag_letters(0x00CE, false), "-");

  std::optional<FlagChanges> c = parse_flag_changes("+i-l");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->set, 0x4000);
  EXPECT_EQ(c->clear, 0);
  // An empty optional would not equal false, so this also proves that the lock was mentioned; it
  // stays out of both masks.
  EXPECT_EQ(c->locked, false);
  EXPECT_EQ(c->apply(0x0100), 0x4100);
  c = parse_flag_changes("-in+b");
  ASSERT_TRUE(c);
  // A sign holds until the next one: -in takes 0x4000 and 0x0100 from 0x41CE, leaving 0x00CE, and
  // +b adds 0x2000.
  EXPECT_EQ(c->apply(0x41CE), 0x20CE);
  EXPECT_FALSE(c->locked.has_value());
  c = parse_flag_changes("+i-i");  // the last word on a letter counts
  ASSERT_TRUE(c);
  EXPECT_EQ(c->apply(0x4000), 0);
  for (const char* bad : {"", "+", "+-", "+x", "i l"}) EXPECT_FALSE(parse_flag_changes(bad)) << bad;
}

TEST(FinderCodes, PrintableAsciiStaysTheRestIsEscaped) {
  EXPECT_EQ(code_text({'T', 'E', 'X', 'T'}), "TEXT");
  EXPECT_EQ(code_text({'?', '?', '?', '?'}), "????");
  EXPECT_EQ(code_text({0, '\t', '\r', '\n'}), "\\x00\\t\\r\\n");
  // The backslash is doubled so that a literal one can't be read as the start of an escape.
  EXPECT_EQ(code_text({0xA9, 0x7F, '\\', ' '}), "\\xA9\\x7F\\\\ ");
}

}  // namespace
}  // namespace ferry

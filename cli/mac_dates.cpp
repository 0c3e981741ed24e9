// Calendar arithmetic for HFS dates (proleptic Gregorian calendar, days counted from
// 1970-01-01).
#include "cli/mac_dates.h"

#include <cstdio>

namespace ferry {

namespace {

// Turns HFS seconds into text and text back into seconds, both by way of a day number counted from
// 1970-01-01. Printing splits the count into days and time of day, shifts the days by kEpochDays
// and lets civil_from_days find the date. Parsing matches the text's shape, checks the fields'
// ranges, then reverses the shift through days_from_civil.
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMaxMacDate = 0xFFFFFFFFLL;

// Days from 1970-01-01 to the date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day comes last and the month lengths follow one formula;
  // January 1904 counts as month 10 of 1903.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that the division cannot run into the next year: doe 1460, the leap
  // day that ends year 3, gives 1459 / 365 = 3.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

const std::int64_t kEpochDays = days_from_civil(1904, 1, 1);

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::string mac_date_text(std::uint32_t seconds) {
  const std::int64_t days = seconds / kSecondsPerDay;
  const unsigned rest = static_cast<unsigned>(seconds % kSecondsPerDay);
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(kEpochDays + days, y, m, d);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(y), m, d,
                rest / 3600, rest / 60 % 60, rest % 60);
  return text;
}

std::optional<std::uint32_t> parse_mac_date(const std::string& text) {
  // Digits where the pattern has '9', the separators as they stand.
  static const std::string kPatterns[] = {"9999-99-99", "9999-99-99T99:99", "9999-99-99T99:99:99"};
  bool matched = false;
  for (const std::string& pattern : kPatterns) {
    // The three lengths 10, 16 and 19 differ, so a text is compared with at most one pattern.
    if (pattern.size() != text.size()) continue;
    matched = true;
    for (std::size_t i = 0; i < text.size() && matched; ++i) {
      const char c = text[i];
      if (pattern[i] == '9') matched = c >= '0' && c <= '9';
      else if (pattern[i] == 'T') matched = c == 'T' || c == ' ';
      else matched = c == pattern[i];
    }
    if (matched) break;
  }
  if (!matched) return std::nullopt;
  auto number = [&text](std::size_t at, std::size_t digits) {
    int n = 0;
    // Fields past the end of a shorter text come out as 0, which makes a bare date midnight.
    for (std::size_t i = at; i < at + digits && i < text.size(); ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
  const int h = number(11, 2), mi = number(14, 2), s = number(17, 2);
  // The month is tested before days_in_month uses it as an index into a table of twelve.
  if (mo < 1 || mo > 12 || d < 1 || d > static_cast<int>(days_in_month(y, static_cast<unsigned>(mo))) ||
      h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  const std::int64_t value =
      (days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kEpochDays) *
          kSecondsPerDay +
      h * 3600 + mi * 60 + s;
  // One second before 1904 gives -1 and 2040-02-06T06:28:16 gives 4294967296; either would wrap in
  // the 32-bit result.
  if (value < 0 || value > kMaxMacDate) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace ferry

// Finder flag letters and four-character codes.
#include "cli/finder_attrs.h"

#include <cstdio>

#include "engine/finder_flags.h"

namespace ferry {

namespace {

// Turns Finder flag bits into letters and back, and four-byte codes into printable text. One table
// of letter and bit pairs serves both directions, so a letter that can be printed can also be
// typed. The lock shares the table under bit 0 but travels apart from the mask: printing takes it
// from a bool, parsing stores it in an optional.
struct FlagLetter {
  char letter;
  std::uint16_t bit;  // 0: the lock
};

// Row order is the order of the letters printed.
constexpr FlagLetter kLetters[] = {
    {'i', engine::kFlagInvisible},  {'l', 0},
    {'a', engine::kFlagAlias},      {'b', engine::kFlagBundle},
    {'s', engine::kFlagSystem},     {'n', engine::kFlagInited},
    {'t', engine::kFlagStationery}, {'c', engine::kFlagCustomIcon},
    {'d', engine::kFlagOnDesk},
};

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastAscii = 0x7E;

}  // namespace

std::string finder_flag_letters(std::uint16_t finder_flags, bool locked) {
  std::string out;
  for (const FlagLetter& f : kLetters)
    if (f.bit == 0 ? locked : (finder_flags & f.bit) != 0) out += f.letter;
  return out.empty() ? "-" : out;
}

std::optional<FlagChanges> parse_flag_changes(const std::string& typed) {
  if (typed.empty()) return std::nullopt;
  FlagChanges changes;
  bool setting = true;
  bool any = false;
  for (char c : typed) {
    if (c == '+' || c == '-') {
      setting = c == '+';
      continue;
    }
    const FlagLetter* found = nullptr;
    for (const FlagLetter& f : kLetters)
      if (f.letter == c) found = &f;
    if (found == nullptr) return std::nullopt;
    any = true;
    if (found->bit == 0) {
      changes.locked = setting;
    } else if (setting) {
      // A bit sits in one mask at most, so the last sign for a letter wins: "+i-i" puts 0x4000 in
      // set, then moves it to clear.
      changes.set = static_cast<std::uint16_t>(changes.set | found->bit);
      changes.clear = static_cast<std::uint16_t>(changes.clear & ~found->bit);
    } else {
      changes.clear = static_cast<std::uint16_t>(changes.clear | found->bit);
      changes.set = static_cast<std::uint16_t>(changes.set & ~found->bit);
    }
  }
  // Signs alone, as in "+-", are refused too.
  if (!any) return std::nullopt;
  return changes;
}

std::string code_text(const std::array<std::uint8_t, 4>& code) {
  std::string out;
  for (std::uint8_t c : code) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < kFirstPrintable || c > kLastAscii) {
          // Backslash, x, two hex digits and the ending NUL.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace ferry

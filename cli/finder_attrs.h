// The Finder flags and four-character codes of Mac files as ferry prints and reads them.
//
// Flag letters, in the order printed: i invisible (0x4000), l locked (the catalog's
// lock, not a Finder flag), a alias (0x8000), b bundle (0x2000), s system (0x1000),
// n inited (0x0100), t stationery (0x0800), c custom icon (0x0400), d on the desk
// (0x0001); "-" when none is set. The other bits (colour, shared, no INITs) are kept as
// they are and not shown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ferry {

// The letters of the flags set ("-" for none).
std::string finder_flag_letters(std::uint16_t finder_flags, bool locked);

// Changes typed as "+i-l", "+ib", "-n+a": each letter after '+' is set, after '-'
// cleared (a letter before any sign is set).
struct FlagChanges {
  std::uint16_t set = 0;
  std::uint16_t clear = 0;
  std::optional<bool> locked;  // l: the file's lock
  std::uint16_t apply(std::uint16_t flags) const {
    return static_cast<std::uint16_t>((flags & ~clear) | set);
  }
};
// nullopt for an unknown letter or an empty text.
std::optional<FlagChanges> parse_flag_changes(const std::string& typed);

// A type or creator for a line of output: printable ASCII as it is, a backslash as "\\",
// control and non-ASCII bytes as the name escapes write them (\t, \n, \r, \xHH).
std::string code_text(const std::array<std::uint8_t, 4>& code);

}  // namespace ferry

// Names between the Mac volume's Mac Roman bytes and UTF-8, by Apple's Mac Roman table:
// the one conversion that ferry and the window share, so that a Mac name is shown and
// written alike by both.
#pragma once

#include <optional>
#include <string>

namespace ferry {

// Mac Roman bytes as UTF-8. Every Mac Roman byte has a UTF-8 form.
std::string mac_roman_to_utf8(const std::string& mac);

// UTF-8 text as Mac Roman; nullopt when the text is not valid UTF-8 or holds a
// character Mac Roman does not have. A letter written decomposed (a base letter followed
// by a combining accent, as macOS spells names) is composed first, so that "e" + U+0301
// gives the byte of "é"; the few characters whose canonical form is a Mac Roman
// character (U+2126 OHM SIGN, U+212B ANGSTROM SIGN, ...) give that character's byte.
// Tag characters (U+E0000 to U+E007F) are left out.
std::optional<std::string> utf8_to_mac_roman(const std::string& utf8);

// The same, but a character Mac Roman lacks, and each byte of a broken UTF-8 sequence,
// becomes `substitute` instead of refusing the text.
std::string utf8_to_mac_roman_or(const std::string& utf8, char substitute);

}  // namespace ferry

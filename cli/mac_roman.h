// Names between the Mac volume's Mac Roman bytes and the terminal's UTF-8.
#pragma once

#include <optional>
#include <string>

namespace ferry {

// Mac Roman bytes as UTF-8. Every Mac Roman byte has a UTF-8 form.
std::string mac_roman_to_utf8(const std::string& mac);
// UTF-8 text as Mac Roman; nullopt when the text is not valid UTF-8 or holds a
// character Mac Roman does not have. Tag characters (U+E0000 to U+E007F) are left out.
std::optional<std::string> utf8_to_mac_roman(const std::string& utf8);

}  // namespace ferry

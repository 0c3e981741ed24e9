// Text between the Mac volume's Mac Roman bytes and the window's Unicode strings, and
// the host side's UTF-8 names made Mac names and back. The Mac side's lists hold decoded
// text; whatever goes back to the volume is encoded again, so that every name the volume
// holds round-trips through the window unchanged.
#pragma once

#include <QString>
#include <string>

namespace ferry {

// Mac Roman bytes as text.
QString mac_text(const std::string& mac_roman);
// Text as Mac Roman bytes (decomposed letters composed); a character Mac Roman lacks
// becomes '_'.
std::string mac_bytes(const QString& text);

// A host (UTF-8) name as Mac Roman ('_' as above, also for each byte that is not UTF-8),
// and a Mac Roman name as UTF-8.
std::string mac_from_utf8(const std::string& utf8);
std::string utf8_from_mac(const std::string& mac_roman);

// A UTF-8 name cut short by a byte count: an incomplete character at its end or inside
// (as a cut at a dot leaves it) is dropped, so that the name stays valid UTF-8.
std::string drop_broken_utf8(const std::string& name);

}  // namespace ferry

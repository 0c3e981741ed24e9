// The window's Mac Roman through the engine's one table (files/mac_roman.h), the same
// that ferry uses.
#include "ui/mac_text.h"

#include "engine/text.h"

namespace ferry {

namespace {

constexpr char kUnmapped = '_';

}  // namespace

QString mac_text(const std::string& mac_roman) {
  return QString::fromStdString(mac_roman_to_utf8(mac_roman));
}

std::string mac_bytes(const QString& text) {
  return utf8_to_mac_roman_or(text.toStdString(), kUnmapped);
}

std::string mac_from_utf8(const std::string& utf8) { return utf8_to_mac_roman_or(utf8, kUnmapped); }

std::string utf8_from_mac(const std::string& mac_roman) { return mac_roman_to_utf8(mac_roman); }

std::string drop_broken_utf8(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool whole = len > 0 && i + len <= name.size();
    for (std::size_t k = 1; whole && k < len; ++k)
      whole = (static_cast<unsigned char>(name[i + k]) >> 6) == 0x2;
    if (whole) out.append(name, i, len);
    i += whole ? len : 1;
  }
  return out;
}

}  // namespace ferry

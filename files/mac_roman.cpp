// Mac Roman <-> UTF-8 by Apple's table of Mac Roman (0xBD U+03A9, 0xC6 U+2206, 0xDB
// U+20AC, 0xF0 the Apple logo at U+F8FF), with the compositions that decomposed names
// need; no conversion module is loaded.
#include "files/mac_roman.h"

#include <array>
#include <cstdint>

namespace ferry {

namespace {

// The characters of bytes 0x80 to 0xFF; bytes below are ASCII.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Characters taken for a Mac Roman byte besides the table's own: the spellings of 0xC6
// and 0xF0 that older converters give (U+0394, and U+E01E in the private use area), and
// the characters whose canonical form is a Mac Roman character.
struct Alias {
  char32_t from;
  char32_t to;
};
constexpr Alias kAliases[] = {
    {0x0394, 0x2206},  // GREEK CAPITAL LETTER DELTA, as 0xC6 was once read
    {0xE01E, 0xF8FF},  // the Apple logo where older tables put it
    {0x037E, 0x003B},  // GREEK QUESTION MARK: semicolon
    {0x0387, 0x00B7},  // GREEK ANO TELEIA: middle dot
    {0x1FEF, 0x0060},  // GREEK VARIA: grave accent
    {0x1FFD, 0x00B4},  // GREEK OXIA: acute accent
    {0x2126, 0x03A9},  // OHM SIGN: omega
    {0x212A, 0x004B},  // KELVIN SIGN: K
    {0x212B, 0x00C5},  // ANGSTROM SIGN: A with ring
};

// A base character and a combining mark that compose to a Mac Roman character: every
// canonical composition whose result Mac Roman holds.
struct Composition {
  char32_t base;
  char32_t mark;
  char32_t composed;
};
constexpr Composition kCompositions[] = {
    {0x003D, 0x0338, 0x2260}, {0x0041, 0x0300, 0x00C0}, {0x0041, 0x0301, 0x00C1}, {0x0041, 0x0302, 0x00C2},
    {0x0041, 0x0303, 0x00C3}, {0x0041, 0x0308, 0x00C4}, {0x0041, 0x030A, 0x00C5}, {0x0043, 0x0327, 0x00C7},
    {0x0045, 0x0300, 0x00C8}, {0x0045, 0x0301, 0x00C9}, {0x0045, 0x0302, 0x00CA}, {0x0045, 0x0308, 0x00CB},
    {0x0049, 0x0300, 0x00CC}, {0x0049, 0x0301, 0x00CD}, {0x0049, 0x0302, 0x00CE}, {0x0049, 0x0308, 0x00CF},
    {0x004E, 0x0303, 0x00D1}, {0x004F, 0x0300, 0x00D2}, {0x004F, 0x0301, 0x00D3}, {0x004F, 0x0302, 0x00D4},
    {0x004F, 0x0303, 0x00D5}, {0x004F, 0x0308, 0x00D6}, {0x0055, 0x0300, 0x00D9}, {0x0055, 0x0301, 0x00DA},
    {0x0055, 0x0302, 0x00DB}, {0x0055, 0x0308, 0x00DC}, {0x0059, 0x0308, 0x0178}, {0x0061, 0x0300, 0x00E0},
    {0x0061, 0x0301, 0x00E1}, {0x0061, 0x0302, 0x00E2}, {0x0061, 0x0303, 0x00E3}, {0x0061, 0x0308, 0x00E4},
    {0x0061, 0x030A, 0x00E5}, {0x0063, 0x0327, 0x00E7}, {0x0065, 0x0300, 0x00E8}, {0x0065, 0x0301, 0x00E9},
    {0x0065, 0x0302, 0x00EA}, {0x0065, 0x0308, 0x00EB}, {0x0069, 0x0300, 0x00EC}, {0x0069, 0x0301, 0x00ED},
    {0x0069, 0x0302, 0x00EE}, {0x0069, 0x0308, 0x00EF}, {0x006E, 0x0303, 0x00F1}, {0x006F, 0x0300, 0x00F2},
    {0x006F, 0x0301, 0x00F3}, {0x006F, 0x0302, 0x00F4}, {0x006F, 0x0303, 0x00F5}, {0x006F, 0x0308, 0x00F6},
    {0x0075, 0x0300, 0x00F9}, {0x0075, 0x0301, 0x00FA}, {0x0075, 0x0302, 0x00FB}, {0x0075, 0x0308, 0x00FC},
    {0x0079, 0x0308, 0x00FF},
};

// The tag characters have no Mac Roman form and are left out, not refused.
constexpr char32_t kFirstTag = 0xE0000;
constexpr char32_t kLastTag = 0xE007F;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character at text[i] (its bytes counted into `length`), or nullopt for a byte
// sequence that is not UTF-8: a stray or missing continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF.
std::optional<char32_t> decode_utf8(const std::string& text, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < least || c > kLastCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate))
    return std::nullopt;
  return c;
}

// The Mac Roman byte of a character, or nullopt when it has none.
std::optional<std::uint8_t> mac_roman_byte(char32_t c) {
  for (const Alias& a : kAliases)
    if (a.from == c) c = a.to;
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
    if (kUpperHalf[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

// The composition of base and mark, or 0 when they do not compose to a Mac Roman
// character.
char32_t composed(char32_t base, char32_t mark) {
  for (const Composition& k : kCompositions)
    if (k.base == base && k.mark == mark) return k.composed;
  return 0;
}

// The characters of utf8 in order, a base and a mark that compose taken as one; a
// broken sequence is given as nullopt for each of its bytes. `each` returns false to
// stop the walk.
template <typename Each>
void walk_characters(const std::string& utf8, Each each) {
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 0;
    std::optional<char32_t> c = decode_utf8(utf8, i, length);
    if (!c) {
      i += 1;
      if (!each(std::nullopt)) return;
      continue;
    }
    i += length;
    if (i < utf8.size()) {
      std::size_t mark_length = 0;
      const std::optional<char32_t> mark = decode_utf8(utf8, i, mark_length);
      if (mark) {
        if (const char32_t k = composed(*c, *mark)) {
          c = k;
          i += mark_length;
        }
      }
    }
    if (*c >= kFirstTag && *c <= kLastTag) continue;
    if (!each(c)) return;
  }
}

// Whether every byte of `text` is ASCII: such a text is its own Mac Roman form (no
// alias starts below 0x80 and no combining mark is ASCII).
bool all_ascii(const std::string& text) {
  for (char ch : text)
    if (static_cast<std::uint8_t>(ch) >= 0x80) return false;
  return true;
}

}  // namespace

std::string mac_roman_to_utf8(const std::string& mac) {
  std::string out;
  out.reserve(mac.size());
  for (char ch : mac) {
    const std::uint8_t b = static_cast<std::uint8_t>(ch);
    append_utf8(out, b < 0x80 ? char32_t{b} : kUpperHalf[b - 0x80]);
  }
  return out;
}

std::optional<std::string> utf8_to_mac_roman(const std::string& utf8) {
  if (all_ascii(utf8)) return utf8;
  std::string out;
  bool refused = false;
  walk_characters(utf8, [&](std::optional<char32_t> c) {
    const std::optional<std::uint8_t> b = c ? mac_roman_byte(*c) : std::nullopt;
    if (!b) {
      refused = true;
      return false;
    }
    out += static_cast<char>(*b);
    return true;
  });
  if (refused) return std::nullopt;
  return out;
}

std::string utf8_to_mac_roman_or(const std::string& utf8, char substitute) {
  if (all_ascii(utf8)) return utf8;
  std::string out;
  walk_characters(utf8, [&](std::optional<char32_t> c) {
    const std::optional<std::uint8_t> b = c ? mac_roman_byte(*c) : std::nullopt;
    out += b ? static_cast<char>(*b) : substitute;
    return true;
  });
  return out;
}

}  // namespace ferry

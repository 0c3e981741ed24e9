// The engine's Mac Roman table is Apple's. It gives what the C library's "MACINTOSH"
// converter gives (every byte one way, every character and every kind of broken UTF-8
// the other) except where the C library's table is not Apple's: 0xC6 is U+2206
// INCREMENT (the C library: U+0394) and 0xF0 the Apple logo at U+F8FF (the C library:
// U+E01E). Decomposed letters are composed before the conversion, which the C library
// does not do.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "files/mac_roman.h"

namespace ferry {
namespace {

// Where Apple's table and the C library's differ, Apple's character for the byte.
struct AppleByte {
  std::uint8_t byte;
  char32_t apple;
};
constexpr AppleByte kNotAsTheCLibrary[] = {{0xC6, 0x2206}, {0xF0, 0xF8FF}};

// Characters the C library refuses and the table takes: Apple's two above, and the
// characters whose canonical form is a Mac Roman character.
struct TakenCharacter {
  char32_t c;
  std::uint8_t byte;
};
constexpr TakenCharacter kTakenBeyondTheCLibrary[] = {
    {0x2206, 0xC6}, {0xF8FF, 0xF0},  // Apple's table
    {0x037E, ';'},  {0x0387, 0xE1}, {0x1FEF, '`'}, {0x1FFD, 0xAB},
    {0x2126, 0xBD}, {0x212A, 'K'},  {0x212B, 0x81},
};

// The whole of `in` through iconv, to Mac Roman or to UTF-8; nullopt when it refuses
// any of it. One converter per direction, reset before each use.
std::optional<std::string> through_iconv(bool to_mac, const std::string& in) {
  static iconv_t to_mac_roman = iconv_open("MACINTOSH", "UTF-8");
  static iconv_t to_utf8 = iconv_open("UTF-8", "MACINTOSH");
  iconv_t cd = to_mac ? to_mac_roman : to_utf8;
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char* dst = out.data();
  std::size_t room = out.size();
  if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

class MacRoman : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!through_iconv(false, "a")) GTEST_SKIP() << "no MACINTOSH converter";
  }
};

TEST_F(MacRoman, EveryByteBecomesApplesCharacter) {
  for (int b = 0; b < 256; ++b) {
    const std::string mac(1, static_cast<char>(b));
    std::optional<std::string> expected = through_iconv(false, mac);
    for (const AppleByte& a : kNotAsTheCLibrary)
      if (a.byte == b) expected = utf8_of(a.apple);
    EXPECT_EQ(mac_roman_to_utf8(mac), expected) << b;
  }
  // The bytes whose characters changed between Apple's tables.
  EXPECT_EQ(mac_roman_to_utf8("\xC6\xF0\xDB\xBD"), utf8_of(0x2206) + utf8_of(0xF8FF) +
                                                    utf8_of(0x20AC) + utf8_of(0x03A9));
}

TEST_F(MacRoman, EveryCharacterBecomesTheSameByteOrIsRefusedAlike) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = "x" + utf8_of(c) + "y";
    std::optional<std::string> expected = through_iconv(true, text);
    for (const TakenCharacter& t : kTakenBeyondTheCLibrary)
      if (t.c == c) expected = "x" + std::string(1, static_cast<char>(t.byte)) + "y";
    ASSERT_EQ(utf8_to_mac_roman(text), expected) << std::hex << static_cast<std::uint32_t>(c);
  }
}

// The older spellings of 0xC6 and 0xF0 still give their bytes, so a name printed by a
// converter with the C library's table can be typed back.
TEST_F(MacRoman, OlderSpellingsOfTheChangedBytesAreTaken) {
  EXPECT_EQ(utf8_to_mac_roman(utf8_of(0x0394) + utf8_of(0xE01E)), "\xC6\xF0");
}

TEST(MacRomanComposition, DecomposedLettersAreComposedFirst) {
  struct Case {
    std::string nfd;
    std::optional<std::string> mac;
  };
  const Case cases[] = {
      {"e\xCC\x81", "\x8E"},                            // e + acute
      {"Re\xCC\x81sume\xCC\x81", "R\x8Esum\x8E"},        // as macOS spells the name
      {"A\xCC\x8A", "\x81"},                            // A + ring
      {"n\xCC\x83", "\x96"},                            // n + tilde
      {"Y\xCC\x88", "\xD9"},                            // Y + diaeresis
      {"C\xCC\xA7", "\x82"},                            // C + cedilla
      {"=\xCC\xB8", "\xAD"},                            // = + long solidus: not equal
      {"\xC3\xA9", "\x8E"},                             // composed already
      {"x\xCC\x81", std::nullopt},                      // no Mac Roman x with acute
      {"e\xCC\x81\xCC\x81", std::nullopt},              // a second accent has no place
      {"\xCC\x81", std::nullopt},                        // an accent alone
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_mac_roman(c.nfd), c.mac) << c.nfd;
}

TEST(MacRomanSubstitute, CharactersMacRomanLacksAndBrokenBytesBecomeTheSubstitute) {
  EXPECT_EQ(utf8_to_mac_roman_or("\xE6\x97\xA5\xE6\x9C\xAC.txt", '_'), "__.txt");
  EXPECT_EQ(utf8_to_mac_roman_or("caf\xC3", '_'), "caf_");
  EXPECT_EQ(utf8_to_mac_roman_or("cafe\xCC\x81", '_'), "caf\x8E");
  EXPECT_EQ(utf8_to_mac_roman_or(utf8_of(0xF8FF), '_'), "\xF0");
}

TEST_F(MacRoman, BrokenUtf8IsRefusedAlike) {
  const std::string cases[] = {"\xC0\x80", "\xC1\x81", "\xE0\x81\x81", "\xF0\x80\x81\x81", "\xED\xA0\x80",
                               "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xC3",
                               "\xE2\x82", "\x80", "\xBF", "a\xC3", "\xC3\xA9\xC3", "\xFE", "\xFF",
                               std::string("a\0b", 3), "\xF3\xA0\x80\x81z"};
  for (const std::string& c : cases) EXPECT_EQ(utf8_to_mac_roman(c), through_iconv(true, c));
  // Random byte strings, mostly broken.
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    std::string s(1 + rng() % 6, '\0');
    for (char& ch : s) ch = static_cast<char>(rng() % 3 ? 0x80 + rng() % 0x80 : rng() % 0x100);
    ASSERT_EQ(utf8_to_mac_roman(s), through_iconv(true, s)) << i;
  }
}

}  // namespace
}  // namespace ferry

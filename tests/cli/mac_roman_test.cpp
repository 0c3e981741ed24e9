// ferry's Mac Roman table gives what the C library's "MACINTOSH" converter gives: every
// byte one way, every character and every kind of broken UTF-8 the other.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "cli/mac_roman.h"

namespace ferry {
namespace {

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

TEST_F(MacRoman, EveryByteBecomesTheSameCharacter) {
  for (int b = 0; b < 256; ++b) {
    const std::string mac(1, static_cast<char>(b));
    EXPECT_EQ(mac_roman_to_utf8(mac), through_iconv(false, mac)) << b;
  }
}

TEST_F(MacRoman, EveryCharacterBecomesTheSameByteOrIsRefusedAlike) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = "x" + utf8_of(c) + "y";
    ASSERT_EQ(utf8_to_mac_roman(text), through_iconv(true, text)) << std::hex << static_cast<std::uint32_t>(c);
  }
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

// Text between the Mac (Mac Roman, CR) and the host (UTF-8, LF).
#include "files/host_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferry {
namespace {

// Each char converts to one unsigned byte, so \x8e arrives as 0x8E even where char is signed.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HostText, MacTextBecomesUtf8WithLf) {
  std::vector<std::uint8_t> out;
  // 0x8E grows to C3 A9 and 0xDB to E2 82 AC, while each CR gives its own LF, so the blank line
  // survives.
  mac_text_to_host(bytes("caf\x8e\rna\xa8ve\r\r\xdb\x1a"), out);
  EXPECT_EQ(out, bytes("caf\xc3\xa9\nna\xc2\xae" "ve\n\n\xe2\x82\xac\x1a"));
  // A chunk boundary anywhere gives the same bytes.
  std::vector<std::uint8_t> chunked;
  mac_text_to_host(bytes("caf\x8e\r"), chunked);
  // The second call must append to what the first left in chunked; the cut falls just after a CR.
  mac_text_to_host(bytes("na\xa8ve\r\r\xdb\x1a"), chunked);
  EXPECT_EQ(chunked, out);
}

TEST(HostText, HostLineEndsAndCharactersBecomeMacText) {
  const struct {
    const char* what;
    // In "a\r\r\nb" the first CR ends a line alone and the second pairs with the LF, giving two
    // CRs, not three.
    std::string in;
    std::string mac;
  } cases[] = {
      {"LF", "a\nb\n", "a\rb\r"},
      {"CR LF", "a\r\nb\r\n", "a\rb\r"},
      {"bare CR", "a\rb", "a\rb"},
      {"mixed, blank lines", "a\n\r\n\rb", "a\r\r\rb"},
      {"CR then LF apart from CR LF", "a\r\r\nb", "a\r\rb"},
      {"accents, composed and not", "\xc3\xa9 e\xcc\x81 \xe2\x82\xac", "\x8e \x8e \xdb"},
      {"byte-order mark dropped", "\xef\xbb\xbfx\n", "x\r"},
      {"end-of-file mark kept", "x\x1a", "x\x1a"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    const HostTextResult r = host_text_to_mac(bytes(c.in));
    // Lines count from 1, which leaves 0 to mean that all the text converted.
    EXPECT_EQ(r.bad_line, 0u) << c.what;
    EXPECT_EQ(r.mac, bytes(c.mac)) << c.what;
  }
}

TEST(HostText, TheFirstLineMacRomanCannotHoldIsNamed) {
  const struct {
    const char* what;
    std::string in;
    // Counting CR and LF separately would give 5, not 3, for the second case.
    std::size_t line;
  } cases[] = {
      {"a CJK character on line 3", "one\ntwo\nthree \xe6\x97\xa5\nfour \xe6\x97\xa5\n", 3},
      {"CR LF counts one line end", "one\r\ntwo\r\n\xe2\x98\x83", 3},
      {"broken UTF-8 on line 1", "\xc3", 1},
      {"a bare CR ends a line", "a\rb\r\xff", 3},
  };
  for (const auto& c : cases) {
    const HostTextResult r = host_text_to_mac(bytes(c.in));
    EXPECT_EQ(r.bad_line, c.line) << c.what;
    // A refusal leaves no partial text, even when earlier lines were convertible.
    EXPECT_TRUE(r.mac.empty()) << c.what;
  }
}

}  // namespace
}  // namespace ferry

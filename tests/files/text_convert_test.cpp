// The text conversions between Mac and DOS line ends, and the staging buffer.
#include "files/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"

namespace ferry {
namespace {

// Converting each char to an unsigned byte keeps values from 0x80 up comparable with the
// converters' output.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The field what serves as the failure message and also as the source of the test name, so it must
// differ within a suite.
struct TextCase {
  const char* what;
  std::string in;
  std::string out;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class MacToDos : public ::testing::TestWithParam<TextCase> {};

TEST_P(MacToDos, Converts) {
  std::vector<std::uint8_t> out;
  mac_to_dos_text(bytes(GetParam().in), out);
  EXPECT_EQ(out, bytes(GetParam().out)) << GetParam().what;
}

// Each CR is written as CR LF and each LF is dropped, which is why CR LF comes out unchanged
// without any look at the byte before. The byte 0x1a has no special meaning in this direction.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacToDos,
    ::testing::Values(TextCase{"crlf stays one line end", "A\r\nB", "A\r\nB"},
                      TextCase{"lone cr gains lf", "\r", "\r\n"},
                      TextCase{"bare lf dropped", "a\nb\n", "ab"},
                      TextCase{"high bytes pass", "\x80\xff\x1a", "\x80\xff\x1a"},
                      TextCase{"empty", "", ""},
                      TextCase{"cr cr", "\r\r", "\r\n\r\n"}),
    test::NameFromWhat());

class DosToMac : public ::testing::TestWithParam<TextCase> {};

TEST_P(DosToMac, Converts) {
  std::vector<std::uint8_t> out;
  dos_to_mac_text(bytes(GetParam().in), out);
  EXPECT_EQ(out, bytes(GetParam().out)) << GetParam().what;
}

// An LF right after a CR is dropped and any other LF becomes a CR, so "\r\r\n" gives two line
// ends, not three. A 0x1a is dropped only as the very last byte. The literals are split after \x1a
// because a hex escape would take a following b as one more digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosToMac,
    ::testing::Values(TextCase{"crlf and eof mark", "A\r\nB\x1a", "A\rB"},
                      TextCase{"bare lf becomes cr", "x\ny\n", "x\ry\r"},
                      TextCase{"eof mark in the middle kept", "a\x1a" "b", "a\x1a" "b"},
                      TextCase{"only the last eof mark dropped", "a\x1a\x1a", "a\x1a"},
                      TextCase{"high bytes pass", "\x80\xfe", "\x80\xfe"},
                      TextCase{"lone cr kept", "\r", "\r"},
                      TextCase{"cr cr lf is two line ends", "\r\r\n", "\r\r"},
                      TextCase{"lf cr is two line ends", "\n\r", "\r\r"},
                      TextCase{"blank unix lines kept", "a\n\nb", "a\r\rb"},
                      TextCase{"lone eof mark", "\x1a", ""},
                      TextCase{"empty", "", ""}),
    test::NameFromWhat());

// The same file fed in two chunks split at every position gives the whole file's result.
class DosToMacInChunks : public ::testing::TestWithParam<TextCase> {};

TEST_P(DosToMacInChunks, EverySplitGivesTheWholeResult) {
  const std::string& in = GetParam().in;
  for (std::size_t cut = 0; cut <= in.size(); ++cut) {
    // The converter remembers the end of the chunk before, so each cut needs a new one. The output
    // is shared by both calls, as put adds to it. Cuts at 0 and at the full length feed an empty
    // chunk.
    DosToMacText text;
    std::vector<std::uint8_t> out;
    text.put(bytes(in.substr(0, cut)), out);
    text.put(bytes(in.substr(cut)), out);
    EXPECT_EQ(out, bytes(GetParam().out)) << GetParam().what << ", cut at " << cut;
  }
}

// Cut after "ab\r", the second chunk starts with an LF that must still be dropped. Cut after the
// first 0x1a, that byte must be held back until "c" shows it was not the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosToMacInChunks,
    ::testing::Values(TextCase{"crlf across the cut", "ab\r\ncd", "ab\rcd"},
                      TextCase{"eof mark across the cut", "ab\x1a" "cd\x1a", "ab\x1a" "cd"},
                      TextCase{"mixed ends", "1\r\n2\n3\r4\x1a", "1\r2\r3\r4"}),
    test::NameFromWhat());

TEST(StagedOutput, HandsOnFullPiecesThenTheRest) {
  std::vector<std::size_t> sizes;
  std::string seen;
  StagedOutput out(4, [&](const std::uint8_t* p, std::size_t n) {
    sizes.push_back(n);
    seen.append(reinterpret_cast<const char*>(p), n);
    // The sink answers with the number of bytes it took; anything but the full count is a failure.
    return static_cast<std::int64_t>(n);
  });
  ASSERT_TRUE(out.put(bytes("abcdefghij")));
  // Ten bytes make two full pieces of four at once; the last two wait for the flush.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4}));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));
  EXPECT_EQ(seen, "abcdefghij");
  ASSERT_TRUE(out.flush());  // nothing left: nothing handed on
  EXPECT_EQ(sizes.size(), 3u);
}

TEST(StagedOutput, ShortTakeFailsThisAndEveryLaterCall) {
  int calls = 0;
  StagedOutput out(4, [&](const std::uint8_t*, std::size_t n) {
    ++calls;
    return static_cast<std::int64_t>(n - 1);
  });
  EXPECT_FALSE(out.put(bytes("abcdefgh")));
  // Eight bytes would make two pieces, but the first is taken only in part, three of four, and the
  // second is not offered.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(out.put(bytes("x")));
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(out.failed());
}

TEST(StagedOutput, SinkFailureFails) {
  StagedOutput out(8, [](const std::uint8_t*, std::size_t) { return std::int64_t{-1}; });
  // Three bytes fit the buffer of eight, so the sink is not called yet. A failure can thus appear
  // first in flush, and its result must be checked too.
  EXPECT_TRUE(out.put(bytes("abc")));
  EXPECT_FALSE(out.flush());
}

}  // namespace
}  // namespace ferry

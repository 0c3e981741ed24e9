// Side-file names of a full Mac copy, and the buffer size of a copy.
#include "files/side_files.h"

#include <gtest/gtest.h>

#include "files/fork_reader.h"
#include "support/case_names.h"

namespace ferry {
namespace {

TEST(SideFiles, NamesBySelector) {
  EXPECT_EQ(side_file_name("readme", ForkSelector::data), "readme.m~");
  EXPECT_EQ(side_file_name("readme", ForkSelector::resource), "readme.m~r");
  EXPECT_EQ(side_file_name("readme", ForkSelector::finder_file), "readme.m~f");
  // A selector value other than the three above adds no ending.
  EXPECT_EQ(side_file_name("readme", fork_selector_of(7)), "readme");
}

struct SelectorCase {
  const char* dos_name;
  ForkSelector selector;
  const char* mac_name;
};
// googletest finds this function through the namespace of its argument, so it must stay beside
// SelectorCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const SelectorCase& c, std::ostream* os) {
  *os << c.dos_name << " -> " << c.mac_name << " (selector " << fork_mode(c.selector) << ")";
}

class SideFileSelector : public ::testing::TestWithParam<SelectorCase> {};

// The selector and the Mac name come from separate functions that must agree on where the ending
// starts, so both are tested on the same DOS name.
TEST_P(SideFileSelector, PicksForkAndMacName) {
  EXPECT_EQ(side_file_selector(GetParam().dos_name), GetParam().selector) << GetParam().dos_name;
  EXPECT_EQ(side_file_mac_name(GetParam().dos_name), GetParam().mac_name) << GetParam().dos_name;
}

// The last ".m~", in either case, splits the name: what stands before it is the Mac name, and the
// one character after it picks the fork, r for resource, f for the finder file, all else for data.
// In "odd.m~f.m~r" the split falls after seven characters, leaving "odd.m~f" and the resource
// fork. Without the mark the whole name is kept and means the data fork.
INSTANTIATE_TEST_SUITE_P(
    Cases, SideFileSelector,
    ::testing::Values(SelectorCase{"readme.m~", ForkSelector::data, "readme"},
                      SelectorCase{"readme.m~r", ForkSelector::resource, "readme"},
                      SelectorCase{"README.M~R", ForkSelector::resource, "README"},
                      SelectorCase{"readme.m~f", ForkSelector::finder_file, "readme"},
                      SelectorCase{"letter.txt", ForkSelector::data, "letter.txt"},
                      SelectorCase{"noext", ForkSelector::data, "noext"},
                      // The whole stem, dots included, names the Mac file.
                      SelectorCase{"a.b.m~", ForkSelector::data, "a.b"},
                      SelectorCase{"HardPressed.CDV.m~", ForkSelector::data, "HardPressed.CDV"},
                      SelectorCase{"HardPressed.CDV.m~r", ForkSelector::resource, "HardPressed.CDV"},
                      SelectorCase{"HardPressed.FXT.M~F", ForkSelector::finder_file, "HardPressed.FXT"},
                      // The last ".m~" decides: a Mac name may hold one itself.
                      SelectorCase{"odd.m~r.m~", ForkSelector::data, "odd.m~r"},
                      SelectorCase{"odd.m~f.m~r", ForkSelector::resource, "odd.m~f"},
                      SelectorCase{".m~", ForkSelector::data, ""},
                      // A side-file mark that is not the end still goes by what follows it.
                      SelectorCase{"README.M~X", ForkSelector::data, "README"},
                      SelectorCase{"readme.m~rold", ForkSelector::resource, "readme"}),
    [](const auto& info) { return test::case_name_from(info.param.dos_name); });

struct BufferCase {
  std::uint32_t clump, block, expected;
};
void PrintTo(const BufferCase& c, std::ostream* os) {
  *os << "clump " << c.clump << ", block " << c.block;
}

class TransferBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(TransferBuffer, WholeBlocks) {
  EXPECT_EQ(transfer_buffer_size(GetParam().clump, GetParam().block), GetParam().expected)
      << GetParam().clump << " / " << GetParam().block;
}

// The clump is rounded up to whole blocks: 4096 with blocks of 1536 needs three, 4608 bytes. The
// largest clump would overflow 32 bits if it were simply rounded up; the result is held to
// kMaxTransferBuffer, cut down to whole blocks when 1536 does not divide it. A result of 0 marks a
// block size that cannot be used, and 700 is no multiple of 512.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferBuffer,
    ::testing::Values(BufferCase{2048, 512, 2048},          // a diskette's clump
                      BufferCase{0, 512, 512},              // no clump: one block
                      BufferCase{0, 1536, 1536},
                      BufferCase{1000, 512, 1024},          // part of a block rounds up
                      BufferCase{4096, 1536, 4608},
                      BufferCase{0xFFFFFFFF, 512, kMaxTransferBuffer},
                      BufferCase{0xFFFFFFFF, 1536, (kMaxTransferBuffer / 1536) * 1536},
                      BufferCase{2048, 0, 0},               // no block size: no buffer
                      BufferCase{2048, 700, 0}),            // not whole sectors
    [](const auto& info) {
      // googletest needs a different name for each case; clump and block together provide it, as
      // 2048 occurs with three block sizes.
      return "clump" + std::to_string(info.param.clump) + "_block" + std::to_string(info.param.block);
    });

}  // namespace
}  // namespace ferry

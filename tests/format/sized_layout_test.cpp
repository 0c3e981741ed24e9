// The sizing rules of new volumes: block sizes, tree sizes and clumps for a few sizes,
// next to what hformat makes of the same size, and the sizes refused.
#include <gtest/gtest.h>

#include "format/sized_layout.h"

namespace ferry {
namespace {

// The figures of the rules next to hformat's for the same sizes: the block size is the
// same; the trees are hformat's (1/128 of the blocks) until they reach 2,048 nodes.
TEST(SizedLayout, BlockSizesAndTreesAgainstHformat) {
  struct Figures {
    std::uint64_t sectors;
    std::uint32_t block_size;
    std::uint32_t total_blocks;
    std::uint16_t tree_blocks;
  };
  for (const Figures& f : {Figures{1600, 512, 1594, 12}, Figures{10240, 512, 10232, 79},
                           Figures{40960, 512, 40945, 319}, Figures{204800, 2048, 51195, 399},
                           Figures{1024000, 8192, 63998, 128}, Figures{2097152, 16384, 65535, 64},
                           Figures{4194304, 32768, 65535, 32}, Figures{8388608, 65536, 65535, 16}}) {
    MediumLayout m{};
    ASSERT_EQ(sized_layout(f.sectors, false, m), SizeVerdict::ok) << f.sectors;
    EXPECT_EQ(m.block_size, f.block_size) << f.sectors;
    EXPECT_EQ(m.total_blocks(), f.total_blocks) << f.sectors;
    EXPECT_EQ(m.extents_file.count, f.tree_blocks) << f.sectors;
    EXPECT_EQ(m.catalog_file.count, f.tree_blocks) << f.sectors;
    EXPECT_EQ(m.tree_clump_blocks, f.tree_blocks) << f.sectors;
  }
  MediumLayout m{};
  EXPECT_EQ(sized_layout(799, false, m), SizeVerdict::too_small);
  EXPECT_EQ(sized_layout(895, true, m), SizeVerdict::too_small);
  EXPECT_EQ(sized_layout(8388609, false, m), SizeVerdict::too_large);
  // The three fixed media keep their layouts.
  ASSERT_EQ(sized_layout(86700, false, m), SizeVerdict::ok);
  EXPECT_EQ(m.type, kLayoutCartridge44);
  ASSERT_EQ(sized_layout(2880, false, m), SizeVerdict::ok);
  EXPECT_EQ(m.type, kLayoutDiskette);
}

}  // namespace
}  // namespace ferry

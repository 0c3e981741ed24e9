// New volumes filled through this program's own commands: directories, files larger
// than a clump, and enough entries that the diskette's catalog grows by its clump;
// the checker finds each clean, and hfsutils reads back what was written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/mount.h"
#include "format/format_disk.h"
#include "format/medium_layout.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

class FilledNewVolume : public VolumeTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    if (IsSkipped()) return;
    // An image of the medium's size, then this program's format over it.
    const MediumLayout& m = *medium_layout(GetParam());
    make_volume(m.medium_sectors, "Before");
    volume_release(vs);
    ASSERT_EQ(format_with_label(vs, "Filled"), 0) << ::testing::PrintToString(sink.texts());
    ASSERT_EQ(remount(), 0);
  }
};

std::string long_name(int i) {
  std::string n = "A rather long file name " + std::to_string(i);
  return n.substr(0, 31);
}

TEST_P(FilledNewVolume, StaysCleanAndReadsBackInHfsutils) {
  const MediumLayout& m = *medium_layout(GetParam());
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  const std::uint32_t catalog_before = mdb32(mdb::kCatalogSize);
  EXPECT_EQ(catalog_before, m.tree_bytes(m.catalog_file));

  ASSERT_EQ(command('m', 0, nullptr, "Folder"), RESULT_OK);
  const std::vector<std::uint8_t> big = pattern_bytes(300000, 3);
  const std::vector<std::uint8_t> small = pattern_bytes(1500, 9);
  ASSERT_EQ(put("Big", big), 0);
  // Empty files with long names: three to a leaf, more than the diskette's 22 nodes hold.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(put(long_name(i), {}), 0) << i;
  ASSERT_EQ(put("Small", small), 0);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  if (GetParam() == kLayoutDiskette) {
    // The catalog grew in clumps of the size the new volume gives it.
    const std::uint32_t grown = mdb32(mdb::kCatalogSize) - catalog_before;
    EXPECT_GT(grown, 0u);
    EXPECT_EQ(grown % mdb32(mdb::kCatalogClump), 0u);
  }

  EXPECT_EQ(hfs_data("Big"), big);
  EXPECT_EQ(hfs_data("Small"), small);
  EXPECT_TRUE(hfs_data(long_name(77)).empty());
  CommandResult listing = hfs("hls -a1 && hmkdir :Folder:Inner && hls -1 :Folder");
  ASSERT_TRUE(listing.ok()) << listing.output;
  EXPECT_NE(listing.output.find(long_name(119)), std::string::npos);
  EXPECT_NE(listing.output.find("Inner"), std::string::npos);

  ASSERT_EQ(remount(), 0);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

INSTANTIATE_TEST_SUITE_P(Media, FilledNewVolume,
                         ::testing::Values(kLayoutDiskette, kLayoutCartridge44, kLayoutCartridge88),
                         [](const auto& info) {
                           return std::string(info.param == kLayoutDiskette ? "diskette"
                                              : info.param == kLayoutCartridge44 ? "cartridge44"
                                                                                : "cartridge88");
                         });

}  // namespace
}  // namespace ferry::test

// Telling disk images from other host files by content: each kind the Mac drive takes,
// made by hfsutils or by the program's own writers, and files that only look close.
#include "volume/image_recognition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/image_tools.h"
#include "volume/diskcopy_image.h"

namespace ferry {
namespace {

using test::TempDir;

constexpr std::size_t kSector = 512;

// `extra` adds bytes past the last whole sector, so a case can miss a size by less than a sector:
// zeros(2880, 1) is 1,474,561 bytes, one more than the diskette's 1,474,560.
std::vector<std::uint8_t> zeros(std::size_t sectors, std::size_t extra = 0) {
  return std::vector<std::uint8_t>(sectors * kSector + extra, 0);
}

// The file is made by a function instead of being held as bytes, since some cases need a writer of
// their own or are no regular file at all, such as the folder.
struct Case {
  const char* what;
  ImageKind expected;
  // Makes the file at the path; false when it could not.
  std::function<bool(const std::string&)> make;
};

TEST(ImageRecognitionTest, KnowsEachKindOfImageAndNothingElse) {
  const bool hfsutils = test::hfsutils_available();
  const Case cases[] = {
      {"a raw diskette of zeros", ImageKind::diskette,
       [](const std::string& p) { return test::write_file(p, zeros(2880)); }},
      {"a DiskCopy 4.2 file of 800K", ImageKind::diskcopy,
       [](const std::string& p) { return diskcopy_create(p, "Backup", 1600) == 0; }},
      {"a partition map in sector 1", ImageKind::partition_map,
       [](const std::string& p) {
         // The second entry starts at sector 64 and runs for 136, so it ends exactly at the 200
         // sectors of the file.
         auto image = zeros(200);
         test::write_partition_map(image, {{"Apple_partition_map", 1, 63}, {"Apple_HFS", 64, 136}});
         return test::write_file(p, image);
       }},
      {"an old partition map", ImageKind::partition_map,
       [](const std::string& p) {
         // Only the two signature bytes at 512 and 513 are set; the zeros after them must not keep
         // the map from being recognised.
         auto image = zeros(100);
         image[kSector] = 'T';
         image[kSector + 1] = 'S';
         return test::write_file(p, image);
       }},
      {"a master block in sector 2", ImageKind::hfs_volume,
       [](const std::string& p) {
         // 5000 sectors is not the diskette size used above, so the signature at byte 1024 has to
         // decide.
         auto image = zeros(5000);
         image[2 * kSector] = 'B';
         image[2 * kSector + 1] = 'D';
         return test::write_file(p, image);
       }},
      {"a text file", ImageKind::none,
       [](const std::string& p) { return test::write_file(p, std::string("BD PM not an image\n")); }},
      {"an empty file", ImageKind::none, [](const std::string& p) { return test::write_file(p, zeros(0)); }},
      {"one byte more than a diskette", ImageKind::none,
       [](const std::string& p) { return test::write_file(p, zeros(2880, 1)); }},
      {"one sector less than a diskette", ImageKind::none,
       [](const std::string& p) { return test::write_file(p, zeros(2879)); }},
      {"the signature one sector early", ImageKind::none,
       [](const std::string& p) {
         auto image = zeros(10);
         image[0] = 'B';
         image[1] = 'D';
         return test::write_file(p, image);
       }},
      {"a file cut inside sector 2", ImageKind::none,
       [](const std::string& p) {
         // The file is 1,025 bytes long: its last byte, at 1024, holds the B and there is no
         // second signature byte to read.
         auto image = zeros(2, 1);
         image[2 * kSector] = 'B';
         return test::write_file(p, image);
       }},
      {"a folder", ImageKind::none, [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs a fresh name, as mkdir fails on a path that already exists.
    const std::string path = dir.file("case" + std::to_string(n++));
    ASSERT_TRUE(c.make(path)) << c.what;
    EXPECT_EQ(recognise_image_file(path), c.expected) << c.what;
  }
  EXPECT_EQ(recognise_image_file(dir.file("missing")), ImageKind::none);

  // The skip leaves the test here, after the table, so the cases above are checked even without
  // hfsutils.
  if (!hfsutils) GTEST_SKIP() << "hfsutils not installed";
  // Volumes hformat makes: a diskette, and a bare 800K volume (its size no diskette's).
  std::string error;
  ASSERT_TRUE(test::make_hfs_image(dir.file("floppy.img"), 2880, "Floppy", &error)) << error;
  // This volume has a master block too, but an image of diskette size is expected to be reported
  // as a diskette.
  EXPECT_EQ(recognise_image_file(dir.file("floppy.img")), ImageKind::diskette);
  ASSERT_TRUE(test::make_hfs_image(dir.file("bare.hfs"), 1600, "Bare", &error)) << error;
  EXPECT_EQ(recognise_image_file(dir.file("bare.hfs")), ImageKind::hfs_volume);
}

TEST(ImageRecognitionTest, EveryKindHasWordsForMessages) {
  EXPECT_STREQ(image_kind_text(ImageKind::none), "");
  // A kind added to ImageKind has to be added to this list by hand to be checked.
  for (ImageKind k :
       {ImageKind::diskette, ImageKind::diskcopy, ImageKind::partition_map, ImageKind::hfs_volume})
    EXPECT_STRNE(image_kind_text(k), "");
}

}  // namespace
}  // namespace ferry

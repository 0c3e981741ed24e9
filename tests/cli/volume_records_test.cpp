// ferry keeps the volume's own records true, as hfsutils does: every changing verb dates
// the volume, counts the write and dates the directory whose entries changed; a catalog
// that grows takes the alternate master block with it; the Finder's desktop names are
// the root's only. hfsutils and ferry check read each result.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "btree/check.h"
#include "files/catalog_record.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry::test {
namespace {

// Mac time counts seconds from 1904: less 2082844800 this is 644198400 in Unix time. No other date
// here falls in 1990, so that year in a listing means a date left unchanged.
constexpr std::uint32_t kLongAgo = 2727043200u;  // 1990-06-01 00:00
constexpr std::uint32_t kWritesBefore = 100;
// The last sector but one: 2880 - 2. It holds only for the 2880 sectors SetUp asks for.
constexpr std::uint32_t kAlternateSector = 2878;  // of the diskette

using test::ferry_binary;

// The image file is the only state between steps: ferry and hfsutils run as commands on it, and
// the helpers read it afresh at each call, so a check sees what was written to disk.
class VolumeRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    image_ = dir_.file("mac.img");
    host_ = dir_.file("host");
    ::mkdir(host_.c_str(), 0755);
    ::mkdir(dir_.file("config").c_str(), 0755);
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Records", &error)) << error;
    ASSERT_TRUE(hfs("hmkdir :Folder && hmkdir :Folder:Old && hcopy " + shell_quote(small_file()) +
                    " :Folder:gone")
                    .ok());
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }

  // args go to the shell as they stand, so callers quote names with spaces. Host paths in them are
  // relative to host_, and the test's own config folder keeps the user's settings out.
  CommandResult ferry(const std::string& args) {
    return run_command("cd " + shell_quote(host_) + " && XDG_CONFIG_HOME=" +
                       shell_quote(dir_.file("config")) + " " + shell_quote(ferry_binary()) +
                       " " + shell_quote(image_) + " " + args);
  }
  CommandResult hfs(const std::string& commands) { return run_hfs_on(image_, commands); }
  std::vector<std::uint8_t> sector(std::uint32_t n) {
    const std::vector<std::uint8_t> bytes = read_file(image_);
    return {bytes.begin() + n * kSectorSize, bytes.begin() + (n + 1) * kSectorSize};
  }
  // The modification date of directory (parent, name) as the image holds it.
  std::uint32_t dir_modified(std::uint32_t parent, const std::string& name) {
    // Mounts a copy in memory, so looking leaves the image as it was. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    TestVolume v(read_file(image_));
    EXPECT_EQ(volume_mount(v.vs), 0);
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(v.vs, parent, name.c_str(), kRecDirectory, rec), 1) << name;
    return be32(rec.data.data() + dirrec::kModifyDate);
  }
  // Folder, the root and the volume dated long ago, the write count set.
  void date_back() {
    TestVolume v(read_file(image_));
    ASSERT_EQ(volume_mount(v.vs), 0);
    // The root directory is filed under the volume's name, so "Records" must match the name given
    // in SetUp.
    for (const auto& [parent, name] : {std::pair<std::uint32_t, std::string>{kRootParentId, "Records"},
                                       {kRootDirId, "Folder"}}) {
      CatalogRecord rec;
      ASSERT_EQ(catalog_find(v.vs, parent, name.c_str(), kRecDirectory, rec), 1) << name;
      put_be32(rec.data.data() + dirrec::kModifyDate, kLongAgo);
      ASSERT_EQ(catalog_store(v.vs, parent, name.c_str(), kRecDirectory, rec.data.data(),
                              kDirRecordSize), 0);
    }
    ASSERT_EQ(volume_flush(v.vs), 0);
    std::vector<std::uint8_t> bytes = v.bytes();
    // The master block is patched in the raw bytes after the flush, so nothing the flush writes
    // there can replace the old date and the count.
    std::uint8_t* m = bytes.data() + kMasterBlockSector * kSectorSize;
    put_be32(m + mdb::kModifyDate, kLongAgo);
    put_be32(m + mdb::kWriteCount, kWritesBefore);
    ASSERT_TRUE(write_file(image_, bytes));
  }
  void expect_clean() {
    CommandResult r = ferry("check");
    EXPECT_TRUE(r.ok()) << r.output;
    r = hfs("hls -laR");
    EXPECT_TRUE(r.ok()) << r.output;
  }

  TempDir dir_;
  std::string image_;
  std::string host_;
};

TEST_F(VolumeRecords, EveryChangingVerbDatesTheVolumeAndTheDirectoryItChanged) {
  ASSERT_TRUE(write_file(host_ + "/new", std::string("new file\n")));
  // The image is carried from verb to verb: the first put creates the file, the second replaces
  // it, and rmdir and rm use up what SetUp made.
  const char* const verbs[] = {"put new --to Folder", "put new --to Folder", "mkdir Folder:Sub",
                               "rmdir Folder:Old", "rm Folder:gone"};
  for (const char* verb : verbs) {
    SCOPED_TRACE(verb);
    // Needed before each verb, since the one before has already dated the records.
    date_back();
    const std::uint32_t start = mac_time_now();
    CommandResult r = ferry(verb);
    ASSERT_TRUE(r.ok()) << r.output;
    // Read before hfsutils run: hmount rewrites the volume's date, which would hide one that ferry
    // had left old.
    const std::vector<std::uint8_t> m = sector(kMasterBlockSector);
    // Not GT: the verb may finish within the second in which start was taken.
    EXPECT_GE(be32(m.data() + mdb::kModifyDate), start);
    EXPECT_GT(be32(m.data() + mdb::kWriteCount), kWritesBefore);
    EXPECT_GE(dir_modified(kRootDirId, "Folder"), start);
    EXPECT_EQ(dir_modified(kRootParentId, "Records"), kLongAgo);  // the root's entries stayed
    r = hfs("hls -l && hvol");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(r.output.find("1990"), std::string::npos) << r.output;
    expect_clean();
  }
}

TEST_F(VolumeRecords, AVerbThatOnlyReadsOrChangesNothingLeavesTheRecords) {
  // With old dates in place, even a verb that dated something within the second the image was made
  // would change the bytes.
  date_back();
  const std::vector<std::uint8_t> before = read_file(image_);
  for (const char* verb : {"ls Folder", "info", "check"}) EXPECT_TRUE(ferry(verb).ok()) << verb;
  EXPECT_EQ(ferry("rm Folder:missing").status, 1);
  EXPECT_EQ(read_file(image_), before);
}

TEST_F(VolumeRecords, ACatalogThatGrowsTakesTheAlternateMasterBlockAlong) {
  const std::vector<std::uint8_t> primary_before = sector(kMasterBlockSector);
  std::string args = "put --to Folder";
  for (int i = 0; i < 120; ++i) {
    // The files are empty, so the catalog does the growing. The names are 24 characters and up to
    // three digits, 27 at most, so the cut at 31 keeps them distinct.
    const std::string name = ("A rather long file name " + std::to_string(i)).substr(0, 31);
    ASSERT_TRUE(write_file(host_ + "/" + name, std::string()));
    args += " " + shell_quote(name);
  }
  CommandResult r = ferry(args);
  ASSERT_TRUE(r.ok()) << r.output;
  const std::vector<std::uint8_t> primary = sector(kMasterBlockSector);
  const std::vector<std::uint8_t> alternate = sector(kAlternateSector);
  // Without growth the comparison below would prove nothing.
  ASSERT_GT(be32(primary.data() + mdb::kCatalogSize), be32(primary_before.data() + mdb::kCatalogSize));
  // The tree files' sizes and first extents agree (0x82 to 0xA1).
  const std::size_t from = mdb::kExtentsSize, to = mdb::kCatalogExtents + kExtentRecordSize;
  // Only this range is compared; the dates and the write count of the two blocks need not agree.
  EXPECT_TRUE(std::equal(primary.begin() + from, primary.begin() + to, alternate.begin() + from));
  EXPECT_EQ(be16(alternate.data()), kSignatureHfs);
  expect_clean();
}

TEST_F(VolumeRecords, DesktopNamesInAFolderAreOrdinaryFiles) {
  ASSERT_TRUE(write_file(host_ + "/Desktop", std::string("mine\n")));
  ASSERT_TRUE(ferry("put Desktop --to Folder").ok());
  ASSERT_TRUE(ferry("put Desktop").ok());
  CommandResult ls = ferry("ls Folder");
  ASSERT_TRUE(ls.ok()) << ls.output;
  // 5 is the length of "mine" with its line end, 0 the resource fork a plain host file lacks.
  EXPECT_NE(ls.output.find("f\t5\t0\tDesktop\n"), std::string::npos) << ls.output;
  ls = ferry("ls");
  ASSERT_TRUE(ls.ok()) << ls.output;
  EXPECT_EQ(ls.output.find("Desktop"), std::string::npos) << ls.output;  // the root's is hidden

  // Neither is the Finder's: both go.
  CommandResult r = ferry("rm Folder:Desktop Desktop");
  ASSERT_TRUE(r.ok()) << r.output;
  // With -a hls also lists invisible files, so a missing name means deleted, not just hidden as in
  // ferry ls.
  r = hfs("hls -a1 :Folder && hls -a1 :");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output.find("Desktop"), std::string::npos) << r.output;
  expect_clean();
}

}  // namespace
}  // namespace ferry::test

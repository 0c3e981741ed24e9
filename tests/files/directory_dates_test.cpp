// The dates the volume keeps of itself and of its directories: every change to a
// directory's entries (a file made, replaced or deleted, a directory made or removed)
// makes that directory's modification date now and leaves the other directories' dates,
// and the flush dates the volume and counts the write; hfsutils shows the new dates.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/catalog_record.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

constexpr std::uint32_t kLongAgo = 2727043200u;  // 1990-06-01 00:00
constexpr std::uint32_t kWritesBefore = 100;
const std::string kVolumeName = "Test";  // what make_volume names the volume


class DirectoryDates;

// One change to the entries of a directory (the root or Folder), made current first:
// what must exist before, and the change itself, true when it succeeded.
struct Change {
  const char* what;
  bool in_folder;
  std::function<bool(DirectoryDates&)> before;
  std::function<bool(DirectoryDates&, const std::uint32_t* dir)> change;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.what; }

class DirectoryDates : public VolumeTest, public ::testing::WithParamInterface<Change> {
 public:
  void SetUp() override {
    VolumeTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(command('m', 0, nullptr, "Folder"), RESULT_OK);
    CatalogRecord rec;
    ASSERT_EQ(catalog_find(vs, kRootDirId, "Folder", kRecDirectory, rec), 1);
    folder_ = be32(rec.data.data() + dirrec::kDirId);
  }

  bool put_text(const std::string& name, const std::string& text) { return put(name, bytes(text)) == 0; }
  std::int16_t run(char letter, std::int16_t mode, const std::uint32_t* id, const char* name,
                   const char* source = nullptr, const char* target = nullptr) {
    return command(letter, mode, id, name, source, target);
  }

  // The modification date of directory record (parent, name).
  std::uint32_t modified(std::uint32_t parent, const std::string& name) {
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(vs, parent, name.c_str(), kRecDirectory, rec), 1) << name;
    return be32(rec.data.data() + dirrec::kModifyDate);
  }
  std::uint32_t root_modified() { return modified(kRootParentId, kVolumeName); }
  std::uint32_t folder_modified() { return modified(kRootDirId, "Folder"); }

  // The root, Folder and the volume dated long ago on the disk, the write count set,
  // and the volume mounted again from there.
  void date_everything_back() {
    for (const auto& [parent, name] : {std::pair<std::uint32_t, std::string>{kRootParentId, kVolumeName},
                                       {kRootDirId, "Folder"}}) {
      CatalogRecord rec;
      ASSERT_EQ(catalog_find(vs, parent, name.c_str(), kRecDirectory, rec), 1);
      put_be32(rec.data.data() + dirrec::kModifyDate, kLongAgo);
      ASSERT_EQ(catalog_store(vs, parent, name.c_str(), kRecDirectory, rec.data.data(),
                              kDirRecordSize), 0);
    }
    ASSERT_EQ(volume_flush(vs), 0);
    std::uint8_t field[4];
    std::fstream file(image(), std::ios::in | std::ios::out | std::ios::binary);
    put_be32(field, kLongAgo);
    file.seekp(kMasterBlockSector * kSectorSize + mdb::kModifyDate);
    file.write(reinterpret_cast<const char*>(field), 4);
    put_be32(field, kWritesBefore);
    file.seekp(kMasterBlockSector * kSectorSize + mdb::kWriteCount);
    file.write(reinterpret_cast<const char*>(field), 4);
    file.close();
    ASSERT_EQ(remount(), 0);
    ASSERT_EQ(root_modified(), kLongAgo);
    ASSERT_EQ(be32(mdb_on_disk().data() + mdb::kModifyDate), kLongAgo);
  }

  std::uint32_t root_ = kRootDirId;
  std::uint32_t folder_ = 0;
};

bool nothing(DirectoryDates&) { return true; }
bool put_x(DirectoryDates& t) { return t.put_text("x", "first"); }
bool make_sub(DirectoryDates& t) { return t.run('m', 0, nullptr, "Sub") == RESULT_OK; }

const Change kChanges[] = {
    {"put_in_folder", true, nothing,
     [](DirectoryDates& t, const std::uint32_t*) { return t.put_text("new", "data"); }},
    {"replace_in_folder", true, put_x,
     [](DirectoryDates& t, const std::uint32_t*) { return t.put_text("x", "second"); }},
    {"type_of_new_file_in_folder", true, nothing,
     [](DirectoryDates& t, const std::uint32_t*) {
       return t.run('q', 3, nullptr, "typed", "TEXT", "ttxt") == RESULT_OK;
     }},
    {"mkdir_in_folder", true, nothing,
     [](DirectoryDates& t, const std::uint32_t*) { return t.run('m', 0, nullptr, "Sub") == RESULT_OK; }},
    {"rmdir_in_folder", true, make_sub,
     [](DirectoryDates& t, const std::uint32_t* dir) { return t.run('n', 0, dir, "Sub") == RESULT_ITEM; }},
    {"rm_in_folder", true, put_x,
     [](DirectoryDates& t, const std::uint32_t* dir) { return t.run('N', 0, dir, "x") == RESULT_ITEM; }},
    {"put_in_root", false, nothing,
     [](DirectoryDates& t, const std::uint32_t*) { return t.put_text("new", "data"); }},
    {"rm_in_root", false, put_x,
     [](DirectoryDates& t, const std::uint32_t* dir) { return t.run('N', 0, dir, "x") == RESULT_ITEM; }},
};

TEST_P(DirectoryDates, DateTheDirectoryThatChangedAndTheVolume) {
  const Change& c = GetParam();
  const std::uint32_t* dir = c.in_folder ? &folder_ : &root_;
  if (c.in_folder) {
    ASSERT_EQ(command('c', 0, &root_, "Folder"), RESULT_OK);
  }
  ASSERT_TRUE(c.before(*this));
  date_everything_back();
  if (c.in_folder) {
    ASSERT_EQ(command('c', 0, &root_, "Folder"), RESULT_OK);
  }

  const std::uint32_t start = mac_time_now();
  ASSERT_TRUE(c.change(*this, dir));
  const std::uint32_t changed = c.in_folder ? folder_modified() : root_modified();
  const std::uint32_t other = c.in_folder ? root_modified() : folder_modified();
  EXPECT_GE(changed, start);
  EXPECT_LE(changed, mac_time_now());
  EXPECT_EQ(other, kLongAgo);
  const std::vector<std::uint8_t> on_disk = mdb_on_disk();
  EXPECT_GE(be32(on_disk.data() + mdb::kModifyDate), start);
  EXPECT_GT(be32(on_disk.data() + mdb::kWriteCount), kWritesBefore);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());

  // hfsutils reads the same dates: the folder's in the root's listing, the volume's.
  CommandResult r = hfs("hls -l && hvol");
  ASSERT_TRUE(r.ok()) << r.output;
  const std::size_t line = r.output.find("Folder");
  ASSERT_NE(line, std::string::npos) << r.output;
  const std::string folder_line = r.output.substr(r.output.rfind('\n', line) + 1,
                                                  r.output.find('\n', line) - r.output.rfind('\n', line));
  EXPECT_EQ(folder_line.find("1990") != std::string::npos, !c.in_folder) << folder_line;
  const std::size_t vol = r.output.find("last modified on");
  ASSERT_NE(vol, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(vol, r.output.find('\n', vol) - vol).find("1990"), std::string::npos)
      << r.output;
}

INSTANTIATE_TEST_SUITE_P(Changes, DirectoryDates, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(DirectoryDates, ACommandThatChangesNothingDatesNothing) {
  date_everything_back();
  // Deleting a file that is not there, making a directory that is.
  EXPECT_EQ(command('N', 0, &root_, "missing"), ERR_DELETE);
  EXPECT_EQ(command('m', 0, nullptr, "Folder"), ERR_MKDIR);
  EXPECT_EQ(root_modified(), kLongAgo);
  const std::vector<std::uint8_t> on_disk = mdb_on_disk();
  EXPECT_EQ(be32(on_disk.data() + mdb::kModifyDate), kLongAgo);
  EXPECT_EQ(be32(on_disk.data() + mdb::kWriteCount), kWritesBefore);
}

}  // namespace
}  // namespace ferry::test

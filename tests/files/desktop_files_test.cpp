// The Finder's desktop files are the root's: there a file with the name, the ID and the
// type of one is neither deleted nor given another type, and the names are left out of
// the Mac side's list. A file of such a name in a folder, or one in the root that only
// shares a name and an ID, is a file like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "files/catalog_record.h"
#include "support/test_volume.h"
#include "ui/panes/panes.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

struct DesktopCase {
  const char* what;
  const char* name;
  bool in_folder;
  const char* type;
  std::uint32_t id;
  bool protected_file;
};

void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.what; }

const DesktopCase kCases[] = {
    {"diskette_desktop", "Desktop", false, "FNDR", 16, true},
    {"cartridge_desktop_df", "Desktop DF", false, "DTFL", 16, true},
    {"cartridge_desktop_db", "desktop db", false, "BTFL", 17, true},
    // A user's file that happens to get the ID of a desktop file.
    {"user_desktop_df_sixteen", "Desktop DF", false, "TEXT", 16, false},
    {"user_desktop_db_seventeen", "Desktop DB", false, "TEXT", 17, false},
    // The same names, IDs and types in a folder are not the Finder's.
    {"desktop_in_folder", "Desktop", true, "FNDR", 16, false},
    {"desktop_db_in_folder", "Desktop DB", true, "BTFL", 17, false},
};

class DesktopFiles : public VolumeTest, public ::testing::WithParamInterface<DesktopCase> {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    if (IsSkipped()) return;
    // The folder takes an ID of its own, so that the file can take the case's.
    put_be32(vs.mdb.data() + mdb::kNextId, 100);
    ASSERT_EQ(command('m', 0, nullptr, "Folder"), RESULT_OK);
    CatalogRecord rec;
    ASSERT_EQ(catalog_find(vs, kRootDirId, "Folder", kRecDirectory, rec), 1);
    folder_ = be32(rec.data.data() + dirrec::kDirId);
  }
  // The file's Finder type, or "" when it is not there.
  std::string type_of(std::uint32_t dir, const char* name) {
    CatalogRecord rec;
    if (catalog_find(vs, dir, name, kRecFile, rec) != 1) return "";
    return std::string(reinterpret_cast<const char*>(rec.data.data()) + filerec::kType, 4);
  }

  std::uint32_t root_ = kRootDirId;
  std::uint32_t folder_ = 0;
};

TEST_P(DesktopFiles, OnlyTheRootsFinderFilesAreKept) {
  const DesktopCase& c = GetParam();
  const std::uint32_t dir = c.in_folder ? folder_ : root_;
  if (c.in_folder) {
    ASSERT_EQ(command('c', 0, &root_, "Folder"), RESULT_OK);
  }
  put_be32(vs.mdb.data() + mdb::kNextId, c.id);
  ASSERT_EQ(command('q', 3, nullptr, c.name, c.type, "MINE"), RESULT_OK);
  CatalogRecord rec;
  ASSERT_EQ(catalog_find(vs, dir, c.name, kRecFile, rec), 1);
  ASSERT_EQ(be32(rec.data.data() + filerec::kFileId), c.id);
  put_be32(vs.mdb.data() + mdb::kNextId, folder_ + 1);  // past every ID in use again

  // Another type and creator: a desktop file keeps its own.
  ASSERT_EQ(command('q', 3, nullptr, c.name, "APPL", "ttxt"), RESULT_OK);
  EXPECT_EQ(type_of(dir, c.name), c.protected_file ? c.type : "APPL");

  EXPECT_EQ(command('N', 0, &dir, c.name), c.protected_file ? RESULT_OK : RESULT_ITEM);
  EXPECT_EQ(type_of(dir, c.name).empty(), !c.protected_file);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  CommandResult r = hfs(std::string("hls -a1 ") + (c.in_folder ? ":Folder" : ":"));
  ASSERT_TRUE(r.ok()) << r.output;
  std::string shown = c.name;
  EXPECT_EQ(r.output.find(shown + "\n") != std::string::npos, c.protected_file) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Files, DesktopFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(DesktopFiles, TheMacSideListsTheDesktopNamesInAFolderButNotInTheRoot) {
  for (const char* name : {"Desktop", "Desktop DB", "Desktop DF"}) {
    ASSERT_EQ(put(name, {'r'}), 0) << name;
  }
  ASSERT_EQ(command('c', 0, &root_, "Folder"), RESULT_OK);
  for (const char* name : {"Desktop", "Desktop DB", "Desktop DF"}) {
    ASSERT_EQ(put(name, {'f'}), 0) << name;
  }
  ASSERT_EQ(command('t', 0, nullptr, nullptr), RESULT_OK);

  PaneState ps;
  PaneLines out;
  path_create_root(ps);
  ASSERT_EQ(mac_refresh(ps, vs, out), 0);
  EXPECT_EQ(out.files, (std::vector<std::string>{"Folder\t" + std::string(12, ' ') + " 3\t       <dir>"}));
  ASSERT_EQ(mac_enter(ps, vs, "folder"), 0);
  ASSERT_EQ(mac_refresh(ps, vs, out), 0);
  const std::string one = std::string(12, ' ') + " 1";
  const std::string none = std::string(12, ' ') + " 0";
  EXPECT_EQ(out.files, (std::vector<std::string>{"..\t\t       <dir>", "Desktop\t" + one + "\t" + none,
                                                 "Desktop DB\t" + one + "\t" + none,
                                                 "Desktop DF\t" + one + "\t" + none}));
}

}  // namespace
}  // namespace ferry::test

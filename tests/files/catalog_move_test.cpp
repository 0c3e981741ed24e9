// Renames and moves in the catalog, the volume's renaming, directory Finder information
// and a fork read into a callback, on volumes hformat makes, read back by hfsutils and
// checked by the volume checker after every change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "btree/insert.h"
#include "engine/command.h"
#include "files/catalog_move.h"
#include "files/catalog_record.h"
#include "files/directory_info.h"
#include "files/file_info.h"
#include "files/fork_stream.h"
#include "files/mount.h"
#include "files/volume_rename.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

// Drives catalog_move, volume_rename, the directory information calls and fork_stream on a fresh
// volume named "Test", and looks at the outcome from three sides. The helpers read catalog records
// and threads through vs, expect_clean runs the volume checker, and hls and hfs let hfsutils read
// the same volume independently. Tests usually build a small tree with mkdir and file_in, note
// counts from the master directory block, make the change and compare. mkdir works in the current
// directory, while file_in selects its own directory and ends in the root, so the order of these
// calls matters.
class CatalogMove : public VolumeTest {
 protected:
  // Directory `name` made in the current directory; its ID.
  std::uint32_t mkdir(const std::string& name) {
    EXPECT_EQ(command('m', 0, nullptr, name.c_str()), RESULT_OK) << name;
    // The ID is looked up under the same parent, so the current directory must not change between
    // the two steps.
    return dir_id(current_dir_id(vs), name);
  }
  // Returns 0 when no directory record has this key, so a failed lookup shows up as a wrong ID in
  // the caller's comparison.
  std::uint32_t dir_id(std::uint32_t parent, const std::string& name) {
    CatalogRecord rec;
    if (catalog_find(vs, parent, name.c_str(), kRecDirectory, rec) != 1) return 0;
    return be32(rec.data.data() + dirrec::kDirId);
  }
  // File `name` with `content` in directory `dir`.
  void file_in(std::uint32_t dir, const std::string& name, const std::string& content) {
    // ASSERT leaves this helper alone, not the calling test. After a success the root is current
    // again, whatever was current before.
    ASSERT_EQ(dir_set_current(vs, dir), 0);
    ASSERT_EQ(put(name, bytes(content)), RESULT_OK) << name;
    ASSERT_EQ(dir_set_current(vs, kRootDirId), 0);
  }
  bool has_file(std::uint32_t dir, const std::string& name) {
    CatalogRecord rec;
    return catalog_find(vs, dir, name.c_str(), kRecFile, rec) == 1;
  }
  // The name the catalog key spells for (dir, name) of `type`.
  std::string spelled(std::uint32_t dir, const std::string& name, std::uint8_t type) {
    // Lookup ignores case, so the name passed in may differ from the stored one; the key in the
    // record found holds the real spelling.
    CatalogRecord rec;
    if (catalog_find(vs, dir, name.c_str(), type, rec) != 1) return "";
    char out[kMaxNameLength + 1];
    catalog_key_name(rec.key.data(), out);
    return out;
  }
  // A thread's parent and name.
  std::pair<std::uint32_t, std::string> thread_of(std::uint32_t id, std::uint8_t type) {
    CatalogRecord rec;
    // A thread is keyed by the item's own ID and an empty name; its data lead back to the parent's
    // ID and the item's name. A missing thread gives {0, ""}.
    if (catalog_find(vs, id, "", type, rec) != 1) return {0, ""};
    char name[kMaxNameLength + 1];
    pstr_to_cstr(rec.data.data() + threadrec::kName, name, sizeof name);
    return {be32(rec.data.data() + threadrec::kParentId), name};
  }
  // The second check() runs just on failure, since the streamed message is not evaluated
  // otherwise.
  void expect_clean() { EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check()); }
  std::string hls(const std::string& args) {
    CommandResult r = hfs("hls " + args);
    EXPECT_TRUE(r.ok()) << r.output;
    return r.output;
  }
};

TEST_F(CatalogMove, RenameInItsDirectoryKeepsTheFileAndDatesTheDirectory) {
  file_in(kRootDirId, "a.txt", "alpha");
  MacDirectoryInfo root;
  ASSERT_EQ(directory_info_read(vs, kRootParentId, "Test", root), 1);
  // An old date is planted so that a rename which leaves the directory's date alone cannot pass.
  // The root's own record is found under kRootParentId by the volume's name.
  root.modify_date = 1000;
  ASSERT_EQ(directory_info_store(vs, kRootParentId, "Test", root), 0);
  const int valence = valence_of(kRootDirId);
  const std::uint16_t root_files = mdb16(mdb::kRootFileCount);

  ASSERT_EQ(catalog_move(vs, kRootDirId, "a.txt", kRootDirId, "b.txt"), kMoveDone);
  EXPECT_FALSE(has_file(kRootDirId, "a.txt"));
  EXPECT_TRUE(has_file(kRootDirId, "b.txt"));
  EXPECT_EQ(valence_of(kRootDirId), valence);
  // The valence is held twice, in the directory's catalog record and in the state for the current
  // directory; both must stay as they were, as one name goes and one comes.
  EXPECT_EQ(current_valence(vs), valence);
  EXPECT_EQ(mdb16(mdb::kRootFileCount), root_files);
  ASSERT_EQ(directory_info_read(vs, kRootParentId, "Test", root), 1);
  // The 5 seconds of slack are added to the stored date, not taken from the clock, which keeps the
  // unsigned comparison from wrapping.
  EXPECT_GE(root.modify_date + 5, mac_time_now());
  expect_clean();
  EXPECT_EQ(hfs_data("b.txt"), bytes("alpha"));
  EXPECT_EQ(hls("-a").find("a.txt"), std::string::npos);
}

TEST_F(CatalogMove, FileIntoAnotherDirectoryMovesItsCountsAndValences) {
  const std::uint32_t docs = mkdir("Docs");
  const std::uint32_t old = mkdir("Old");
  file_in(kRootDirId, "top", "from the root");
  file_in(docs, "a.txt", "in docs");
  const std::uint32_t files = mdb32(mdb::kFileCount);
  // kRootFileCount covers files directly in the root, kFileCount those of the whole volume. A move
  // may change the first but not the second.
  const std::uint16_t root_files = mdb16(mdb::kRootFileCount);

  ASSERT_EQ(catalog_move(vs, docs, "a.txt", old, "a.txt"), kMoveDone);
  // Neither directory is the root here, so the valences alone move: Docs from 1 to 0 and Old from
  // 0 to 1.
  EXPECT_EQ(valence_of(docs), 0);
  EXPECT_EQ(valence_of(old), 1);
  expect_clean();
  ASSERT_EQ(catalog_move(vs, kRootDirId, "top", docs, "renamed"), kMoveDone);
  EXPECT_EQ(valence_of(docs), 1);
  // Leaving the root lowers its count by one, even though the file is renamed in the same call.
  EXPECT_EQ(mdb16(mdb::kRootFileCount), root_files - 1);
  EXPECT_EQ(mdb32(mdb::kFileCount), files);
  expect_clean();
  EXPECT_EQ(hfs_data("Old:a.txt"), bytes("in docs"));
  EXPECT_EQ(hfs_data("Docs:renamed"), bytes("from the root"));
  // Back into the root: the root's count returns.
  ASSERT_EQ(catalog_move(vs, docs, "renamed", kRootDirId, "top"), kMoveDone);
  EXPECT_EQ(mdb16(mdb::kRootFileCount), root_files);
  expect_clean();
}

TEST_F(CatalogMove, DirectoryMovesWithItsContentsAndItsThread) {
  const std::uint32_t docs = mkdir("Docs");
  const std::uint32_t old = mkdir("Old");
  // mkdir needs its parent to be current, so the tree is built by stepping down: Docs, then Inner,
  // then Deepest.
  ASSERT_EQ(dir_set_current(vs, docs), 0);
  const std::uint32_t inner = mkdir("Inner");
  ASSERT_EQ(dir_set_current(vs, inner), 0);
  const std::uint32_t deepest = mkdir("Deepest");
  ASSERT_EQ(dir_set_current(vs, kRootDirId), 0);
  file_in(inner, "f", "inside inner");
  file_in(deepest, "g", "deeper still");
  const std::uint16_t root_dirs = mdb16(mdb::kRootDirCount);
  const std::uint32_t dirs = mdb32(mdb::kDirCount);

  ASSERT_EQ(catalog_move(vs, docs, "Inner", old, "Moved"), kMoveDone);
  // The directory keeps its ID. Its children are keyed by that ID, so they need no change, but its
  // own thread must name the new parent and the new name.
  EXPECT_EQ(thread_of(inner, kRecDirThread), std::make_pair(old, std::string("Moved")));
  EXPECT_EQ(dir_id(old, "Moved"), inner);
  EXPECT_EQ(valence_of(docs), 0);
  EXPECT_EQ(valence_of(old), 1);
  // The two are the file f and the directory Deepest; g counts for Deepest.
  EXPECT_EQ(valence_of(inner), 2);
  EXPECT_EQ(mdb32(mdb::kDirCount), dirs);
  expect_clean();
  EXPECT_EQ(hfs_data("Old:Moved:f"), bytes("inside inner"));
  EXPECT_EQ(hfs_data("Old:Moved:Deepest:g"), bytes("deeper still"));

  // A directory of the root moved into another takes the root's count with it.
  ASSERT_EQ(catalog_move(vs, kRootDirId, "Old", docs, "Old"), kMoveDone);
  // Old leaves the root for Docs, so the root holds one directory fewer while the volume's total
  // stays.
  EXPECT_EQ(mdb16(mdb::kRootDirCount), root_dirs - 1);
  EXPECT_EQ(mdb32(mdb::kDirCount), dirs);
  expect_clean();
  EXPECT_EQ(hfs_data("Docs:Old:Moved:Deepest:g"), bytes("deeper still"));
  EXPECT_NE(hls("-R").find(":Docs:Old:Moved:Deepest:"), std::string::npos);
}

TEST_F(CatalogMove, ChangeOfCaseIsARename) {
  file_in(kRootDirId, "read me", "text");
  mkdir("folder");
  // The new name equals the old one when case is ignored, so the check for a taken name must not
  // count the item itself as a clash.
  ASSERT_EQ(catalog_move(vs, kRootDirId, "read me", kRootDirId, "Read Me"), kMoveDone);
  EXPECT_EQ(spelled(kRootDirId, "READ ME", kRecFile), "Read Me");
  // The source is found in any case too; the stored spelling comes from the new name, in the key
  // and in the thread alike.
  ASSERT_EQ(catalog_move(vs, kRootDirId, "FOLDER", kRootDirId, "Folder"), kMoveDone);
  EXPECT_EQ(spelled(kRootDirId, "folder", kRecDirectory), "Folder");
  EXPECT_EQ(thread_of(dir_id(kRootDirId, "Folder"), kRecDirThread).second, "Folder");
  // The same name again changes nothing.
  EXPECT_EQ(catalog_move(vs, kRootDirId, "Read Me", kRootDirId, "Read Me"), kMoveDone);
  expect_clean();
  const std::string listing = hls("-a");
  EXPECT_NE(listing.find("Read Me"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Folder"), std::string::npos) << listing;
}

TEST_F(CatalogMove, RefusalsChangeNothing) {
  // The first file of a fresh volume takes ID 16: named "Desktop" it is a desktop file.
  // A user's file named "Desktop": not the Finder's (no ID 16, no type FNDR), so not
  // held back; the Finder's own are refused as the deletion refuses them.
  file_in(kRootDirId, "Desktop", "the Finder's");
  const std::uint32_t docs = mkdir("Docs");
  ASSERT_EQ(dir_set_current(vs, docs), 0);
  const std::uint32_t inner = mkdir("Inner");
  ASSERT_EQ(dir_set_current(vs, kRootDirId), 0);
  file_in(kRootDirId, "a", "a");
  file_in(kRootDirId, "locked", "l");
  MacFileInfo info;
  ASSERT_EQ(file_info_read(vs, kRootDirId, "locked", info), 1);
  info.locked = true;
  ASSERT_EQ(file_info_store(vs, kRootDirId, "locked", info), 0);

  // Each row gives the source's parent and name, the target directory and new name, and the code
  // expected. Files and directories share one set of names regardless of case: Docs cannot become
  // "A" beside the file "a", nor "a" become "docs".
  struct Case {
    const char* what;
    std::uint32_t from;
    const char* name;
    std::uint32_t to;
    const char* new_name;
    int result;
  };
  const Case cases[] = {
      {"a directory into itself", kRootDirId, "Docs", docs, "Docs", kMoveIntoItself},
      {"a directory into its own subdirectory", kRootDirId, "Docs", inner, "x", kMoveIntoItself},
      {"the root", kRootParentId, "Test", docs, "Test", kMoveIntoItself},
      {"onto an existing file", kRootDirId, "Docs", kRootDirId, "A", kMoveNameTaken},
      {"onto an existing directory", kRootDirId, "a", kRootDirId, "docs", kMoveNameTaken},
      {"a locked file", kRootDirId, "locked", docs, "locked", kMoveLocked},
      {"into a missing directory", kRootDirId, "a", 9999, "a", kMoveNoDirectory},
      {"a missing source", kRootDirId, "nothing", docs, "x", kMoveNotFound},
      {"an empty name", kRootDirId, "a", docs, "", kMoveBadName},
  };
  // Taken after the setup, so the byte comparison in the loop catches a count or date altered by a
  // refused move.
  const std::vector<std::uint8_t> mdb_before(vs.mdb.begin(), vs.mdb.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(catalog_move(vs, c.from, c.name, c.to, c.new_name), c.result);
    EXPECT_EQ(std::vector<std::uint8_t>(vs.mdb.begin(), vs.mdb.end()), mdb_before);
    // The root holds Desktop, Docs, a and locked; Docs holds just Inner.
    EXPECT_EQ(valence_of(kRootDirId), 4);
    EXPECT_EQ(valence_of(docs), 1);
    EXPECT_EQ(thread_of(inner, kRecDirThread), std::make_pair(docs, std::string("Inner")));
  }
  // The move tried here is otherwise allowed, so the refusal can come from the write protection
  // alone.
  vs.write_protected = 1;
  EXPECT_EQ(catalog_move(vs, kRootDirId, "a", docs, "a"), kMoveWriteProtected);
  vs.write_protected = 0;
  EXPECT_TRUE(has_file(kRootDirId, "a"));
  EXPECT_TRUE(has_file(kRootDirId, "locked"));
  expect_clean();
}

TEST_F(CatalogMove, ManyMovesAcrossLeavesKeepTheCatalogSound) {
  // Enough long names to fill several leaves on each side, moved one by one into the
  // other directory and back renamed: nodes split, empty and are freed on the way.
  const std::uint32_t left = mkdir("Left");
  const std::uint32_t right = mkdir("Right");
  constexpr int kFiles = 60;
  // Adding 100 keeps the number at three digits, 100 to 159, so the names sort in numeric order
  // and have equal length per stem. The longest, with "moved", is 26 characters, within the 31 HFS
  // allows.
  auto name = [](const char* stem, int i) {
    return std::string(stem) + " with a long name " + std::to_string(100 + i);
  };
  for (int i = 0; i < kFiles; ++i) file_in(left, name("file", i), std::to_string(i));
  // Even numbers go first under their old names, leaving gaps all along the left directory's run
  // of keys; the odd ones then empty it and arrive renamed.
  for (int i = 0; i < kFiles; i += 2)
    ASSERT_EQ(catalog_move(vs, left, name("file", i).c_str(), right, name("file", i).c_str()), kMoveDone) << i;
  expect_clean();
  for (int i = 1; i < kFiles; i += 2)
    ASSERT_EQ(catalog_move(vs, left, name("file", i).c_str(), right, name("moved", i).c_str()), kMoveDone) << i;
  EXPECT_EQ(valence_of(left), 0);
  EXPECT_EQ(valence_of(right), kFiles);
  expect_clean();
  // Each file holds its own number as text, so a record paired with the wrong name would give the
  // wrong content.
  EXPECT_EQ(hfs_data("Right:" + name("moved", 7)), bytes("7"));
  EXPECT_EQ(hfs_data("Right:" + name("file", 8)), bytes("8"));
  const std::string listing = hls("-a :Right");
  EXPECT_NE(listing.find(name("moved", 59)), std::string::npos) << listing;
}

TEST_F(CatalogMove, FileThreadFollowsItsFile) {
  const std::uint32_t docs = mkdir("Docs");
  file_in(kRootDirId, "threaded", "t");
  CatalogRecord file;
  ASSERT_EQ(catalog_find(vs, kRootDirId, "threaded", kRecFile, file), 1);
  // The thread's key needs the file's ID, so the file record is read before the thread is built.
  const std::uint32_t id = be32(file.data.data() + filerec::kFileId);
  // A file thread as other systems write them: keyed by the file's ID, flagged in the
  // file record.
  std::uint8_t key[kCatalogKeyBuffer] = {};
  std::uint8_t thread[kThreadRecordSize] = {};
  catalog_build_key(id, "", key);
  thread[0] = kRecFileThread;
  put_be32(thread + threadrec::kParentId, kRootDirId);
  cstr_to_pstr("threaded", thread + threadrec::kName, kMaxNameLength + 1);
  ASSERT_EQ(cat_insert(vs, 1, key, thread), 0);
  // The flag is set in the record already read and the whole record is stored back, keeping its
  // other fields.
  file.data[filerec::kFlags] |= kFileThreadFlag;
  ASSERT_EQ(catalog_store(vs, kRootDirId, "threaded", kRecFile, file.data.data(), kFileRecordSize), 0);

  ASSERT_EQ(catalog_move(vs, kRootDirId, "threaded", docs, "moved"), kMoveDone);
  // The thread is still found by the same file ID, but must now lead to Docs and "moved".
  EXPECT_EQ(thread_of(id, kRecFileThread), std::make_pair(docs, std::string("moved")));
  expect_clean();
  EXPECT_EQ(hfs_data("Docs:moved"), bytes("t"));
}

TEST_F(CatalogMove, CurrentDirectoryFollowsAMoveOfItself) {
  const std::uint32_t docs = mkdir("Docs");
  const std::uint32_t old = mkdir("Old");
  // Docs is both the current directory and the item moved, so the state kept for the current
  // directory must take the new parent and name as well as the catalog.
  ASSERT_EQ(dir_set_current(vs, docs), 0);
  ASSERT_EQ(catalog_move(vs, kRootDirId, "Docs", old, "Papers"), kMoveDone);
  std::uint32_t parent = 0;
  char name[40] = {};
  std::int32_t own = 0;
  ASSERT_EQ(volume_command(vs, 'd', nullptr, &parent, name, &own, nullptr, nullptr, nullptr,
                           nullptr, 0),
            RESULT_OK);
  EXPECT_EQ(parent, old);
  EXPECT_STREQ(name, "Papers");
  EXPECT_EQ(static_cast<std::uint32_t>(own), docs);
  // The parent of the current directory is its new parent.
  ASSERT_EQ(command('u', 0, nullptr, nullptr), RESULT_OK);
  // A stale parent would lead to the root here instead of Old.
  EXPECT_EQ(current_dir_id(vs), old);
  expect_clean();
}

TEST_F(CatalogMove, VolumeRenameReachesTheMasterBlockTheRootAndItsThread) {
  ASSERT_EQ(volume_rename(vs, "Renamed Volume"), kRenameDone);
  // The volume's name is also the root directory's name, so it stands in the root's catalog key,
  // in the root's thread and in the master directory block.
  EXPECT_EQ(thread_of(kRootDirId, kRecDirThread), std::make_pair(kRootParentId, std::string("Renamed Volume")));
  EXPECT_EQ(dir_id(kRootParentId, "Renamed Volume"), kRootDirId);
  const std::vector<std::uint8_t> on_disk = mdb_on_disk();
  ASSERT_EQ(on_disk.size(), kSectorSize);
  // The name is a Pascal string: a length byte at kVolumeName, then that many characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(on_disk.data() + mdb::kVolumeName + 1),
                        on_disk[mdb::kVolumeName]),
            "Renamed Volume");
  expect_clean();
  CommandResult r = hfs("hvol");
  EXPECT_NE(r.output.find("Volume name is \"Renamed Volume\""), std::string::npos) << r.output;
  r = hfs("hmkdir :Made && hls");
  EXPECT_TRUE(r.ok()) << r.output;

  // 27 characters is the limit for a volume name, against 31 for files. The bad names are an empty
  // one, one with the path separator and one of 28 characters.
  const std::string longest(27, 'n');
  EXPECT_EQ(volume_rename(vs, longest.c_str()), kRenameDone);
  for (const char* bad : {"", "a:b", "0123456789012345678901234567"})
    EXPECT_EQ(volume_rename(vs, bad), kRenameBadName) << bad;
  vs.write_protected = 1;
  EXPECT_EQ(volume_rename(vs, "Other"), kMoveWriteProtected);
  vs.write_protected = 0;
  // The refused names must leave the last good one in place.
  EXPECT_EQ(thread_of(kRootDirId, kRecDirThread).second, longest);
  expect_clean();
}

TEST_F(CatalogMove, DirectoryFlagsAndDatesAreStored) {
  const std::uint32_t docs = mkdir("Docs");
  ASSERT_EQ(dir_set_current(vs, docs), 0);
  MacDirectoryInfo info;
  ASSERT_EQ(directory_info_read(vs, kRootDirId, "docs", info), 1);
  EXPECT_EQ(info.dir_id, docs);
  info.finder_flags = kFinderFlagInvisible;
  // Both dates exceed 2^31, so signed handling would show, and they differ by 60 so that swapped
  // fields would too.
  info.create_date = 3000000000u;
  info.modify_date = 3000000060u;
  ASSERT_EQ(directory_info_store(vs, kRootDirId, "Docs", info), 0);
  MacDirectoryInfo back;
  ASSERT_EQ(directory_info_read(vs, kRootDirId, "Docs", back), 1);
  EXPECT_EQ(back.finder_flags, kFinderFlagInvisible);
  EXPECT_EQ(back.create_date, 3000000000u);
  EXPECT_EQ(back.modify_date, 3000000060u);
  // Docs is the current directory, so its record is also held in vs.current; storing must refresh
  // that copy, or later use of it would see the old dates.
  EXPECT_EQ(be32(vs.current.dir_data.data() + dirrec::kModifyDate), 3000000060u);
  EXPECT_EQ(directory_info_read(vs, kRootDirId, "nothing", back), 0);
  expect_clean();
  // hls shows an invisible directory only with -a.
  EXPECT_EQ(hls("").find("Docs"), std::string::npos);
  EXPECT_NE(hls("-a").find("Docs"), std::string::npos);
}

TEST_F(CatalogMove, ForkStreamGivesEachForkWhole) {
  std::string data(70000, 'd');
  // The pattern repeats after 23 bytes, which does not divide a 512-byte sector: the next sector
  // starts 6 letters further on, so a skipped or swapped sector shows. 70000 bytes also end inside
  // a sector, 368 bytes into the last.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  ASSERT_EQ(put("two forks", bytes(data), 1), RESULT_OK);
  ASSERT_EQ(put("two forks", bytes("resource"), 0), RESULT_OK);
  ASSERT_EQ(put("empty", {}, 1), RESULT_OK);
  for (int fork : {1, 0}) {
    std::string got;
    // The sink may be called many times, so the pieces are appended in the order they come;
    // returning true asks for more.
    const int r = fork_stream(vs, kRootDirId, "two forks", fork, [&got](const std::uint8_t* b, std::size_t n) {
      got.append(reinterpret_cast<const char*>(b), n);
      return true;
    });
    EXPECT_EQ(r, kForkStreamDone);
    // Fork 1 is the data fork and fork 0 the resource fork.
    EXPECT_EQ(got, fork ? data : "resource");
  }
  int calls = 0;
  // Counts the call, then returns false, which ends the stream after the first piece.
  const ForkSink refusing = [&calls](const std::uint8_t*, std::size_t) { return ++calls, false; };
  EXPECT_EQ(fork_stream(vs, kRootDirId, "two forks", 1, refusing), kForkStreamStopped);
  EXPECT_EQ(calls, 1);
  // An empty fork is a success without a call to the sink, and a missing file is reported without
  // one, so the count stays at 1.
  EXPECT_EQ(fork_stream(vs, kRootDirId, "empty", 1, refusing), kForkStreamDone);
  EXPECT_EQ(fork_stream(vs, kRootDirId, "missing", 1, refusing), kForkStreamNoFile);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ferry::test

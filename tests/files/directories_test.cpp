// Directory creation and removal and file deletion (commands m, n, N): the catalog, the
// valences and the master block's counts in step, read back by hfsutils.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/catalog_record.h"
#include "files/mount.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

// Runs the directory and file commands on a mounted test volume and compares the outcome in
// several places: catalog records, the parent's valence, the master block's counts, the image on
// disk and hfsutils' listing. Tests take a baseline, run a command, then expect an exact
// difference or a return to the baseline. Where m and put create an entry depends on the current
// directory, which c, u and t move, while n and N are given the parent's ID. The result code
// matters as well: a removal answers RESULT_ITEM, a creation RESULT_OK.
class Directories : public VolumeTest {
 protected:
  // The commands take the parent ID by pointer, so the constant needs a variable whose address can
  // be passed.
  std::uint32_t root_ = kRootDirId;

  // Gives 0 when the lookup does not return 1, whether the name is missing or the search failed,
  // so a nonzero result also proves that the directory exists.
  std::uint32_t dir_id(std::uint32_t parent, const std::string& name) {
    CatalogRecord rec;
    if (catalog_find(vs, parent, name.c_str(), kRecDirectory, rec) != 1) return 0;
    return be32(rec.data.data() + dirrec::kDirId);
  }
  // The message is evaluated only when the expectation fails, so the second check() runs just
  // then, to print the problems.
  void expect_clean() { EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check()); }
};

TEST_F(Directories, MakeAndRemoveKeepCountsAndValences) {
  const std::uint32_t dirs = mdb32(mdb::kDirCount);
  const std::uint16_t root_dirs = mdb16(mdb::kRootDirCount);
  const int valence = valence_of(kRootDirId);
  // The counter holds the ID to be handed out next: if it is 16 here, Projects must get 16 and the
  // counter must move to 17.
  const std::uint32_t next_id = mdb32(mdb::kNextId);
  ASSERT_EQ(command('m', 0, nullptr, "Projects"), RESULT_OK);
  EXPECT_EQ(mdb32(mdb::kDirCount), dirs + 1);
  EXPECT_EQ(mdb16(mdb::kRootDirCount), root_dirs + 1);
  EXPECT_EQ(valence_of(kRootDirId), valence + 1);
  EXPECT_EQ(current_valence(vs), valence + 1);
  EXPECT_EQ(dir_id(kRootDirId, "Projects"), next_id);
  EXPECT_EQ(mdb32(mdb::kNextId), next_id + 1);
  // 0 means a directory that exists and is empty; after the removal below the same ID gives -1.
  EXPECT_EQ(valence_of(next_id), 0);
  expect_clean();
  // The counts reached the disk with the command's flush.
  const std::vector<std::uint8_t> on_disk = mdb_on_disk();
  // Fatal, because the reads below index into this buffer.
  ASSERT_EQ(on_disk.size(), kSectorSize);
  EXPECT_EQ(be32(on_disk.data() + mdb::kDirCount), dirs + 1);
  EXPECT_EQ(be16(on_disk.data() + mdb::kRootDirCount), root_dirs + 1);
  EXPECT_EQ(be32(on_disk.data() + mdb::kNextId), next_id + 1);
  CommandResult r = hfs("hls -a");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("Projects"), std::string::npos) << r.output;

  ASSERT_EQ(command('n', 0, &root_, "projects"), RESULT_ITEM);  // catalog names fold a-z
  EXPECT_EQ(mdb32(mdb::kDirCount), dirs);
  EXPECT_EQ(mdb16(mdb::kRootDirCount), root_dirs);
  EXPECT_EQ(valence_of(kRootDirId), valence);
  EXPECT_EQ(valence_of(next_id), -1);  // the thread went with it
  expect_clean();
  r = hfs("hls -a");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output.find("Projects"), std::string::npos) << r.output;
}

TEST_F(Directories, NestedDirectoryCountsOnlyTheVolume) {
  ASSERT_EQ(command('m', 0, nullptr, "outer"), RESULT_OK);
  const std::uint32_t outer = dir_id(kRootDirId, "outer");
  ASSERT_EQ(command('c', 0, &root_, "outer"), RESULT_OK);
  // Taken once outer exists and is current, so only inner's effect shows: the root's count stays
  // and the volume's grows by one.
  const std::uint16_t root_dirs = mdb16(mdb::kRootDirCount);
  const std::uint32_t dirs = mdb32(mdb::kDirCount);
  ASSERT_EQ(command('m', 0, nullptr, "inner"), RESULT_OK);
  EXPECT_EQ(mdb16(mdb::kRootDirCount), root_dirs);
  EXPECT_EQ(mdb32(mdb::kDirCount), dirs + 1);
  EXPECT_EQ(valence_of(outer), 1);
  EXPECT_EQ(current_valence(vs), 1);
  expect_clean();
  // outer holds only an empty directory: its valence is 1, so it stays.
  ASSERT_EQ(command('t', 0, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(command('n', 0, &root_, "outer"), ERR_DELETE);
  CommandResult r = hfs("hls -R");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("inner"), std::string::npos) << r.output;
  // The root is current here, so the parent is found by the ID passed. Once inner is gone outer's
  // valence falls from 1 to 0, and the removal refused above succeeds.
  EXPECT_EQ(command('n', 0, &outer, "inner"), RESULT_ITEM);
  EXPECT_EQ(valence_of(outer), 0);
  EXPECT_EQ(command('n', 0, &root_, "outer"), RESULT_ITEM);
  expect_clean();
}

TEST_F(Directories, MakeRefusesNamesInUse) {
  ASSERT_EQ(put("taken", bytes("file")), RESULT_OK);
  ASSERT_EQ(command('m', 0, nullptr, "dir"), RESULT_OK);
  const std::uint32_t dirs = mdb32(mdb::kDirCount);
  // Files and directories share one set of names within a parent, so a file's name also blocks a
  // new directory.
  EXPECT_EQ(command('m', 0, nullptr, "taken"), ERR_MKDIR);
  EXPECT_EQ(command('m', 0, nullptr, "DIR"), ERR_MKDIR);
  EXPECT_EQ(command('m', 0, nullptr, ""), ERR_MKDIR);
  EXPECT_EQ(mdb32(mdb::kDirCount), dirs);
  expect_clean();
}

TEST_F(Directories, NamesAreCutAndColonsBecomeUnderscores) {
  // 34 characters, three over the 31 that HFS allows; the different tail shows that it is the end
  // that gets cut.
  const std::string long_name = std::string(31, 'd') + "xyz";
  ASSERT_EQ(command('m', 0, nullptr, long_name.c_str()), RESULT_OK);
  ASSERT_EQ(command('m', 0, nullptr, "a:b"), RESULT_OK);
  EXPECT_NE(dir_id(kRootDirId, std::string(31, 'd')), 0u);
  EXPECT_NE(dir_id(kRootDirId, "a_b"), 0u);
  CommandResult r = hfs("hls -a");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("a_b"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(std::string(31, 'd')), std::string::npos) << r.output;
  expect_clean();
}

TEST_F(Directories, NewIdsSkipIdsThatAThreadAlreadyClaims) {
  ASSERT_EQ(command('m', 0, nullptr, "first"), RESULT_OK);
  const std::uint32_t first = dir_id(kRootDirId, "first");
  // Wind the counter back onto the directory just made.
  put_be32(vs.mdb.data() + mdb::kNextId, first);
  // The counter names an ID whose thread exists, so it must be passed over: with first at 16,
  // second gets 17.
  ASSERT_EQ(command('m', 0, nullptr, "second"), RESULT_OK);
  EXPECT_EQ(dir_id(kRootDirId, "second"), first + 1);
  expect_clean();
}

TEST_F(Directories, RemoveRefusesRootCurrentMissingAndFiles) {
  ASSERT_EQ(command('m', 0, nullptr, "here"), RESULT_OK);
  ASSERT_EQ(put("plain", bytes("x")), RESULT_OK);
  // The root's own record is filed under this parent ID and the volume's name, which is how n can
  // be pointed at the root itself.
  std::uint32_t root_parent = kRootParentId;
  EXPECT_EQ(command('n', 0, &root_parent, "Test"), ERR_DELETE);
  EXPECT_EQ(command('n', 0, &root_, "missing"), ERR_DELETE);
  EXPECT_EQ(command('n', 0, &root_, "plain"), ERR_DELETE);
  ASSERT_EQ(command('c', 0, &root_, "here"), RESULT_OK);
  EXPECT_EQ(command('n', 0, &root_, "here"), ERR_DELETE);  // the current directory
  // The directory is empty, so being current was the only obstacle; one step up, the same call
  // succeeds.
  ASSERT_EQ(command('u', 0, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(command('n', 0, &root_, "here"), RESULT_ITEM);
  expect_clean();
}

TEST_F(Directories, DeleteFreesExactlyTheFilesBlocks) {
  ASSERT_EQ(put("keep", pattern_bytes(4000, 1)), RESULT_OK);
  // Brings the bitmap on disk up to date before it is taken as the baseline.
  volume_flush(vs);
  const std::vector<std::uint8_t> bitmap = bitmap_on_disk();
  const std::uint16_t free_before = free_blocks();
  const std::uint32_t files = mdb32(mdb::kFileCount);
  const std::uint16_t root_files = mdb16(mdb::kRootFileCount);
  const int valence = valence_of(kRootDirId);
  ASSERT_EQ(put("doomed", pattern_bytes(20000, 2)), RESULT_OK);
  ASSERT_EQ(put("doomed", pattern_bytes(7000, 3), 0), RESULT_OK);
  ASSERT_LT(free_blocks(), free_before);
  ASSERT_EQ(command('N', 0, &root_, "doomed"), RESULT_ITEM);
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_EQ(mdb32(mdb::kFileCount), files);
  EXPECT_EQ(mdb16(mdb::kRootFileCount), root_files);
  EXPECT_EQ(valence_of(kRootDirId), valence);
  // Stricter than the free count, which would also match if the right number of the wrong blocks
  // had been freed.
  EXPECT_EQ(bitmap_on_disk(), bitmap);
  expect_clean();
  EXPECT_EQ(hfs_data("keep"), pattern_bytes(4000, 1));
  CommandResult r = hfs("hls -a");
  EXPECT_EQ(r.output.find("doomed"), std::string::npos) << r.output;
  EXPECT_EQ(command('N', 0, &root_, "doomed"), ERR_DELETE);
}

TEST_F(Directories, DeleteRemovesOverflowExtentsToo) {
  fragment_volume(40, "spread");
  // A fatal assertion inside a helper ends only that helper, so the test has to stop itself.
  ASSERT_FALSE(HasFatalFailure());
  volume_flush(vs);
  const std::vector<std::uint8_t> bitmap = bitmap_on_disk();
  const std::uint32_t overflow = extents_leaf_records();
  ASSERT_EQ(put("spread", pattern_bytes(30000, 4)), RESULT_OK);
  // Proves that the copy really needed overflow records; without them the deletion would not
  // exercise their removal.
  ASSERT_GT(extents_leaf_records(), overflow);
  ASSERT_EQ(command('N', 0, &root_, "spread"), RESULT_ITEM);
  EXPECT_EQ(extents_leaf_records(), overflow);
  volume_flush(vs);
  // The empty file made first took no blocks, so the bitmap is as before the copy.
  EXPECT_EQ(bitmap_on_disk(), bitmap);
  expect_clean();
}

TEST_F(Directories, DeleteInASubdirectoryAndOfALockedFile) {
  ASSERT_EQ(command('m', 0, nullptr, "sub"), RESULT_OK);
  std::uint32_t sub = dir_id(kRootDirId, "sub");
  ASSERT_EQ(command('c', 0, &root_, "sub"), RESULT_OK);
  ASSERT_EQ(put("locked", bytes("content")), RESULT_OK);
  CommandResult r = hfs("hattrib +l :sub:locked");  // the lock flag is not consulted
  ASSERT_TRUE(r.ok()) << r.output;
  // Makes sub current again after the hfsutils run, because current_valence below reports on the
  // current directory.
  ASSERT_EQ(command('c', 0, &root_, "sub"), RESULT_OK);
  const std::uint16_t root_files = mdb16(mdb::kRootFileCount);
  // The file lies in the current directory, yet the lookup fails: the ID passed decides, not the
  // current directory.
  EXPECT_EQ(command('N', 0, &root_, "locked"), ERR_DELETE);  // not in the root
  EXPECT_EQ(command('N', 0, &sub, "locked"), RESULT_ITEM);
  // This count covers only files directly in the root, so a deletion in sub must not move it.
  EXPECT_EQ(mdb16(mdb::kRootFileCount), root_files);
  EXPECT_EQ(valence_of(sub), 0);
  EXPECT_EQ(current_valence(vs), 0);
  EXPECT_EQ(command('N', 0, &root_, "sub"), ERR_DELETE);  // a directory is not a file
  expect_clean();
}

TEST_F(Directories, DesktopFileIsLeftAloneButOrdinaryFileSixteenGoes) {
  ASSERT_EQ(command('q', 3, nullptr, "Desktop", "FNDR", "ERIK"), RESULT_OK);
  // RESULT_OK here means that nothing was deleted; an actual deletion answers RESULT_ITEM.
  EXPECT_EQ(command('N', 0, &root_, "Desktop"), RESULT_OK);
  CatalogRecord rec;
  EXPECT_EQ(catalog_find(vs, kRootDirId, "Desktop", kRecFile, rec), 1);
  // A new volume starts its IDs over, so an ordinary file can get 16 as well and show that the ID
  // alone does not protect it.
  make_volume();
  ASSERT_EQ(put("first file", bytes("mine")), RESULT_OK);
  ASSERT_EQ(catalog_find(vs, kRootDirId, "first file", kRecFile, rec), 1);
  ASSERT_EQ(be32(rec.data.data() + filerec::kFileId), 16u);
  EXPECT_EQ(command('N', 0, &root_, "first file"), RESULT_ITEM);
  expect_clean();
}

TEST_F(Directories, HfsutilsFilesAndDirectoriesAreRemovedCleanly) {
  CommandResult r = hfs("hmkdir :Made && echo a > " + shell_quote(scratch.file("a")) +
                        " && hcopy -r " + shell_quote(scratch.file("a")) + " :Made:a && hcopy -r " +
                        shell_quote(scratch.file("a")) + " :b");
  ASSERT_TRUE(r.ok()) << r.output;
  std::uint32_t made = dir_id(kRootDirId, "Made");
  // Made has to be emptied first, since n refuses a directory whose valence is not 0.
  EXPECT_EQ(command('N', 0, &made, "a"), RESULT_ITEM);
  EXPECT_EQ(command('n', 0, &root_, "Made"), RESULT_ITEM);
  EXPECT_EQ(command('N', 0, &root_, "b"), RESULT_ITEM);
  expect_clean();
  r = hfs("hls -a");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(mdb32(mdb::kFileCount), 0u);
  // Reaches 0 although the root still exists, so the root is not part of this count.
  EXPECT_EQ(mdb32(mdb::kDirCount), 0u);
}

TEST_F(Directories, WriteProtectedVolumeRefusesEveryChange) {
  ASSERT_EQ(put("present", bytes("x")), RESULT_OK);
  ASSERT_EQ(command('m', 0, nullptr, "d"), RESULT_OK);
  // Writes out pending changes while the image still accepts them, before it is mapped read-only
  // and mounted again.
  volume_flush(vs);
  image_disk().map_drive(vs.drive, image(), ImageAccess::read_only);
  ASSERT_EQ(remount(), 0);
  ASSERT_EQ(vs.write_protected, 1);
  const std::vector<std::uint8_t> before = read_file(image());
  EXPECT_EQ(command('m', 0, nullptr, "new"), ERR_MKDIR);
  EXPECT_EQ(command('n', 0, &root_, "d"), ERR_DELETE);
  EXPECT_EQ(command('N', 0, &root_, "present"), ERR_DELETE);
  EXPECT_EQ(put("present", bytes("y")), ERR_TRANSFER);
  EXPECT_EQ(put("other", bytes("ABCDEFGH"), 2), ERR_TRANSFER);
  EXPECT_EQ(command('q', 3, nullptr, "present", "ABCD", "EFGH"), ERR_TRANSFER);
  // Compares the whole image, so a command that reported a refusal but still wrote something would
  // be caught.
  EXPECT_EQ(read_file(image()), before);
}

}  // namespace
}  // namespace ferry::test

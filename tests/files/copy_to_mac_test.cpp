// Copies from DOS to the Mac volume (commands Q and q), read back by hfsutils.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "btree/bitmap.h"
#include "btree/node_alloc.h"
#include "btree/search.h"
#include "files/catalog_record.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "files/mount.h"
#include "volume/hfs_format.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

class CopyToMac : public VolumeTest {
 protected:
  CatalogRecord record(const std::string& name, std::uint32_t dir = kRootDirId) {
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(vs, dir, name.c_str(), kRecFile, rec), 1) << name;
    return rec;
  }
};

TEST_F(CopyToMac, EverySizeReadsBackByteForByte) {
  const std::size_t clump = mdb32(mdb::kClumpSize);
  ASSERT_GT(clump, 0u);
  const std::vector<std::size_t> sizes = {0,     1,         511,  512,  513,
                                          clump, clump + 1, 8192, 8193, 3 * 8192 + 5};
  std::string commands = "true";
  for (std::size_t n : sizes) {
    const std::string name = "size " + std::to_string(n);
    ASSERT_EQ(put(name, pattern_bytes(n, static_cast<unsigned>(n))), 0) << name;
    EXPECT_TRUE(check().empty()) << name << ": " << ::testing::PrintToString(check());
    commands += " && hcopy -r " + shell_quote(":" + name) + " " + shell_quote(scratch.file(name));
  }
  CommandResult r = hfs(commands);
  ASSERT_TRUE(r.ok()) << r.output;
  for (std::size_t n : sizes) {
    const std::string name = "size " + std::to_string(n);
    EXPECT_EQ(read_file(scratch.file(name)), pattern_bytes(n, static_cast<unsigned>(n))) << name;
  }
}

TEST_F(CopyToMac, NewFileIsTextFeryAndLastBufferTakesWholeBlocks) {
  const std::uint32_t clump = mdb32(mdb::kClumpSize);
  const std::uint32_t block = vs.block_size;
  ASSERT_EQ(put("exact", pattern_bytes(clump)), 0);
  ASSERT_EQ(put("one more", pattern_bytes(clump + 1)), 0);
  CatalogRecord exact = record("exact"), more = record("one more");
  EXPECT_EQ(be32(exact.data.data() + filerec::kDataLogical), clump);
  EXPECT_EQ(be32(exact.data.data() + filerec::kDataPhysical), clump);
  EXPECT_EQ(be32(more.data.data() + filerec::kDataLogical), clump + 1);
  EXPECT_EQ(be32(more.data.data() + filerec::kDataPhysical), clump + block);
  EXPECT_EQ(be32(more.data.data() + filerec::kRsrcPhysical), 0u);
  auto mb = hfs_macbinary("one more");
  ASSERT_TRUE(mb);
  EXPECT_EQ(mb->type, "TEXT");
  EXPECT_EQ(mb->creator, "fery");
  EXPECT_TRUE(mb->resource.empty());
}

TEST_F(CopyToMac, TextModeMakesEachLineEndOneCrAndDropsTheLastEndMark) {
  ASSERT_EQ(put("dos text", bytes("A\r\nB\x1a"), 1, 'Q'), 0);
  ASSERT_EQ(put("unix text", bytes("one\ntwo\n"), 1, 'Q'), 0);
  ASSERT_EQ(put("mark inside", bytes("a\x1a" "b\x1a"), 1, 'Q'), 0);
  ASSERT_EQ(put("binary", bytes("A\r\nB\x1a"), 1, 'q'), 0);
  // A resource fork is never converted, whatever the letter.
  ASSERT_EQ(put("binary", bytes("r\r\n\x1a"), 0, 'Q'), 0);
  EXPECT_EQ(hfs_data("dos text"), bytes("A\rB"));
  EXPECT_EQ(hfs_data("unix text"), bytes("one\rtwo\r"));
  EXPECT_EQ(hfs_data("mark inside"), bytes("a\x1a" "b"));
  auto mb = hfs_macbinary("binary");
  ASSERT_TRUE(mb);
  EXPECT_EQ(mb->data, bytes("A\r\nB\x1a"));
  EXPECT_EQ(mb->resource, bytes("r\r\n\x1a"));
}

TEST_F(CopyToMac, TextLongerThanOneChunkConvertsAcrossChunks) {
  std::string dos, mac;
  for (int i = 0; i < 3000; ++i) {
    dos += "line " + std::to_string(i) + "\r\n";
    mac += "line " + std::to_string(i) + "\r";
  }
  dos += "\x1a";
  ASSERT_GT(dos.size(), 3u * 8192);
  ASSERT_EQ(put("long", bytes(dos), 1, 'Q'), 0);
  EXPECT_EQ(hfs_data("long"), bytes(mac));
}

// The file is read in 8,192-byte chunks: a CR LF split between two chunks is one line
// end, an end-of-file mark at the end of a chunk that is not the file's end stays, and
// one that ends a file of exactly one chunk goes.
TEST_F(CopyToMac, TextLineEndsAndEndMarksAtChunkEdges) {
  const std::string fill(8191, 'x');
  ASSERT_EQ(put("split crlf", bytes(fill + "\r\nnext\n"), 1, 'Q'), 0);
  ASSERT_EQ(put("mark at edge", bytes(fill + "\x1a" "after"), 1, 'Q'), 0);
  ASSERT_EQ(put("one chunk", bytes(fill + "\x1a"), 1, 'Q'), 0);
  EXPECT_EQ(hfs_data("split crlf"), bytes(fill + "\rnext\r"));
  EXPECT_EQ(hfs_data("mark at edge"), bytes(fill + "\x1a" "after"));
  EXPECT_EQ(hfs_data("one chunk"), bytes(fill));
}

TEST_F(CopyToMac, SideFilesBuildOneFileWithBothForksTypeAndCreator) {
  const auto data = pattern_bytes(5000, 1), rsrc = pattern_bytes(3000, 2);
  ASSERT_EQ(put("Report", data, 1), 0);
  ASSERT_EQ(put("Report", rsrc, 0), 0);
  ASSERT_EQ(put("Report", bytes("APPLabcd"), 2), RESULT_OK);
  auto mb = hfs_macbinary("Report");
  ASSERT_TRUE(mb);
  EXPECT_EQ(mb->data, data);
  EXPECT_EQ(mb->resource, rsrc);
  EXPECT_EQ(mb->type, "APPL");
  EXPECT_EQ(mb->creator, "abcd");
  // Type and creator given as text (selector 3) override them.
  ASSERT_EQ(command('q', 3, nullptr, "Report", "WDBN", "MSWD"), RESULT_OK);
  mb = hfs_macbinary("Report");
  ASSERT_TRUE(mb);
  EXPECT_EQ(mb->type, "WDBN");
  EXPECT_EQ(mb->creator, "MSWD");
  EXPECT_EQ(mb->data, data);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

TEST_F(CopyToMac, FinderSideFileForAMissingNameCreatesAnEmptyFile) {
  const std::uint32_t files = mdb32(mdb::kFileCount);
  const std::uint16_t root_files = mdb16(mdb::kRootFileCount);
  const int valence = valence_of(kRootDirId);
  ASSERT_EQ(put("ghost", bytes("ABCDWXYZ"), 2), RESULT_OK);
  EXPECT_EQ(mdb32(mdb::kFileCount), files + 1);
  EXPECT_EQ(be32(mdb_on_disk().data() + mdb::kFileCount), files + 1);
  EXPECT_EQ(be16(mdb_on_disk().data() + mdb::kRootFileCount), root_files + 1);
  EXPECT_EQ(mdb16(mdb::kRootFileCount), root_files + 1);
  EXPECT_EQ(valence_of(kRootDirId), valence + 1);
  auto mb = hfs_macbinary("ghost");
  ASSERT_TRUE(mb);
  EXPECT_EQ(mb->type, "ABCD");
  EXPECT_EQ(mb->creator, "WXYZ");
  EXPECT_TRUE(mb->data.empty());
  EXPECT_TRUE(mb->resource.empty());
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

TEST_F(CopyToMac, FinderFileShorterThanEightBytesFails) {
  const std::uint32_t files = mdb32(mdb::kFileCount);
  EXPECT_EQ(put("short", bytes("ABC"), 2), ERR_TRANSFER);
  EXPECT_EQ(mdb32(mdb::kFileCount), files);
  EXPECT_EQ(command('q', 2, nullptr, "short", "C:\\missing.m~f"), ERR_TRANSFER);
  EXPECT_TRUE(sink.has_message("Can't open default finder file: C:\\missing.m~f."));
}

TEST_F(CopyToMac, ReplacingAForkFreesItsBlocksAndKeepsTheOtherFork) {
  const auto rsrc = pattern_bytes(3000, 7);
  ASSERT_EQ(put("f", pattern_bytes(10240, 3), 1), 0);
  ASSERT_EQ(put("f", rsrc, 0), 0);
  ASSERT_EQ(command('q', 3, nullptr, "f", "APPL", "zzzz"), 0);
  const std::uint16_t free_before = free_blocks();
  const std::uint32_t files = mdb32(mdb::kFileCount);
  const std::uint32_t id = be32(record("f").data.data() + filerec::kFileId);
  ASSERT_EQ(put("f", bytes("short"), 1), 0);
  EXPECT_EQ(free_blocks(), free_before + (10240 - 512) / vs.block_size);
  EXPECT_EQ(mdb32(mdb::kFileCount), files);
  EXPECT_EQ(be32(record("f").data.data() + filerec::kFileId), id);
  auto mb = hfs_macbinary("f");
  ASSERT_TRUE(mb);
  EXPECT_EQ(mb->data, bytes("short"));
  EXPECT_EQ(mb->resource, rsrc);
  EXPECT_EQ(mb->type, "APPL");  // an existing file keeps its type and creator
  // An empty DOS file empties the fork and keeps the file.
  ASSERT_EQ(put("f", {}, 1), 0);
  EXPECT_EQ(be32(record("f").data.data() + filerec::kDataLogical), 0u);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

TEST_F(CopyToMac, NamesAreLegalised) {
  ASSERT_EQ(put("a:b", bytes("colon")), 0);
  const std::string long_name(40, 'L');
  ASSERT_EQ(put(long_name, bytes("long")), 0);
  EXPECT_EQ(hfs_data("a_b"), bytes("colon"));
  EXPECT_EQ(hfs_data(long_name.substr(0, 31)), bytes("long"));
  EXPECT_EQ(put("", bytes("x")), ERR_TRANSFER);
}

TEST_F(CopyToMac, ADirectoryOfThatNameRefusesAndChangesNothing) {
  ASSERT_EQ(command('m', 0, nullptr, "folder"), 0);
  const std::uint32_t files = mdb32(mdb::kFileCount);
  const std::uint16_t free_before = free_blocks();
  EXPECT_EQ(put("folder", bytes("data")), ERR_TRANSFER);
  EXPECT_EQ(put("Folder", bytes("ABCDEFGH"), 2), ERR_TRANSFER);
  EXPECT_EQ(mdb32(mdb::kFileCount), files);
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

TEST_F(CopyToMac, CountsAndValencesFollowTheDirectory) {
  ASSERT_EQ(command('m', 0, nullptr, "sub"), 0);
  std::uint32_t root = kRootDirId;
  ASSERT_EQ(command('c', 0, &root, "sub"), 0);
  const std::uint32_t sub = current_dir_id(vs);
  const std::uint16_t root_files = mdb16(mdb::kRootFileCount);
  const std::uint32_t files = mdb32(mdb::kFileCount);
  const int root_valence = valence_of(kRootDirId);
  ASSERT_EQ(put("inner", bytes("inside")), 0);
  EXPECT_EQ(mdb32(mdb::kFileCount), files + 1);
  EXPECT_EQ(mdb16(mdb::kRootFileCount), root_files);
  EXPECT_EQ(valence_of(sub), 1);
  EXPECT_EQ(current_valence(vs), 1);
  EXPECT_EQ(valence_of(kRootDirId), root_valence);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  EXPECT_EQ(hfs_data("sub:inner"), bytes("inside"));
}

TEST_F(CopyToMac, FullVolumeFailsWithInsufficientSpaceAndLeavesNoPartialFile) {
  std::vector<std::string> written;
  std::int16_t r = 0;
  const std::size_t size = 100 * 1024;
  std::uint16_t free_before = free_blocks();
  std::uint32_t files_before = mdb32(mdb::kFileCount);
  for (int i = 0; i < 40 && r == 0; ++i) {
    const std::string name = "big" + std::to_string(i);
    free_before = free_blocks();
    files_before = mdb32(mdb::kFileCount);
    r = put(name, pattern_bytes(size, i));
    if (r == 0) written.push_back(name);
  }
  ASSERT_EQ(r, ERR_TRANSFER);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(error_report_text(vs, 'q', r), "Insufficient disk space.");
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  // The file that did not fit is gone with every block it had taken.
  const std::string partial = "big" + std::to_string(written.size());
  CatalogRecord rec;
  EXPECT_EQ(catalog_find(vs, kRootDirId, partial.c_str(), kRecFile, rec), 0);
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_EQ(mdb32(mdb::kFileCount), files_before);
  CommandResult ls = hfs("hls -a");
  ASSERT_TRUE(ls.ok()) << ls.output;
  EXPECT_EQ(ls.output.find(partial), std::string::npos) << ls.output;
  for (std::size_t i = 0; i < written.size(); ++i)
    EXPECT_EQ(hfs_data(written[i]), pattern_bytes(size, static_cast<unsigned>(i))) << written[i];
  // A replacement that does not fit beside the file it replaces keeps that file whole.
  const std::string& last = written.back();
  EXPECT_EQ(put(last, pattern_bytes(size, 99)), ERR_TRANSFER);
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_EQ(hfs_data(last), pattern_bytes(size, static_cast<unsigned>(written.size() - 1)));
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

TEST_F(CopyToMac, ForkThroughOverflowExtentsOnAFragmentedVolume) {
  fragment_volume(40, "big");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  volume_flush(vs);
  const std::vector<std::uint8_t> bitmap_before = bitmap_on_disk();
  const std::uint16_t free_before = free_blocks();
  const std::uint32_t overflow_before = extents_leaf_records();
  const auto data = pattern_bytes(30000, 9);
  ASSERT_EQ(put("big", data), 0);
  EXPECT_GT(extents_leaf_records(), overflow_before);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  // Read back by hfsutils and by the engine's own reader, across every extent boundary.
  EXPECT_EQ(hfs_data("big"), data);
  ASSERT_EQ(get("big", "big.bin"), 0);
  EXPECT_EQ(read_dos("big.bin"), data);
  // Emptying the fork gives back exactly its blocks and its overflow records.
  ASSERT_EQ(put("big", {}), 0);
  volume_flush(vs);
  EXPECT_EQ(free_blocks(), free_before);
  EXPECT_EQ(extents_leaf_records(), overflow_before);
  EXPECT_EQ(bitmap_on_disk(), bitmap_before);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
}

// A fork over more holes than the extents tree has room to record fails only when its
// runs are to become the fork's: the overflow records it had made go again, every run
// is free again, a new file leaves the catalog and a file replaced keeps its fork.
TEST_F(CopyToMac, ACopyWhoseOverflowRecordsDoNotFitLeavesNothingOfItself) {
  const auto old = bytes("the fork before");
  ASSERT_EQ(put("old", old), 0);
  // The free space in holes of one block: every other free block held in the bitmap.
  volume_flush(vs);
  const std::vector<std::uint8_t> map = bitmap_on_disk();
  std::vector<std::uint32_t> held;
  bool hold = false;
  for (std::uint32_t b = 0; b < mdb16(mdb::kTotalBlocks); ++b) {
    if (map[b / 8] & (0x80u >> (b % 8))) continue;
    if (hold) {
      ASSERT_EQ(alloc_mark_run(vs, b, 1, 1), 0);
      held.push_back(b);
    }
    hold = !hold;
  }
  // The extents tree's free nodes held too: it has only what it can grow by over holes.
  std::vector<std::uint32_t> nodes;
  for (;;) {
    std::uint8_t buf[512];
    TreeHeader h;
    ASSERT_EQ(bt_read_header(vs, kTreeExtents, buf, h), 0);
    if (h.free_nodes == 0) break;
    std::uint32_t node = 0;
    ASSERT_EQ(bt_alloc_node(vs, kTreeExtents, node), 0);
    nodes.push_back(node);
  }
  const std::uint32_t records_before = extents_leaf_records();
  // Half the holes: far more runs than the tree can record, room enough for the blocks.
  const std::uint32_t half = free_blocks() / 2;
  ASSERT_GT(half, 200u);
  for (const std::string name : {"new", "old"}) {
    SCOPED_TRACE(name);
    const std::uint16_t free_before = free_blocks();
    const std::uint32_t tree_before = mdb32(mdb::kExtentsSize);
    EXPECT_EQ(put(name, pattern_bytes(std::size_t{half} * vs.block_size, 5)), ERR_TRANSFER);
    EXPECT_EQ(extents_leaf_records(), records_before);
    // Only the blocks the extents tree grew by are gone.
    const std::uint32_t grown = (mdb32(mdb::kExtentsSize) - tree_before) / vs.block_size;
    EXPECT_EQ(free_blocks() + grown, free_before);
  }
  CatalogRecord rec;
  EXPECT_EQ(catalog_find(vs, kRootDirId, "new", kRecFile, rec), 0);
  for (std::uint32_t node : nodes) ASSERT_EQ(bt_map_set(vs, kTreeExtents, node, false), 0);
  for (std::uint32_t b : held) ASSERT_EQ(alloc_mark_run(vs, b, 1, 0), 0);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  EXPECT_EQ(hfs_data("old"), old);
}

TEST_F(CopyToMac, TheLastFreeBlocksTakeAFileThatFitsAfterOneThatDidNot) {
  // Everything but two blocks, less than one buffer of the clump.
  const std::uint32_t bs = vs.block_size;
  ASSERT_LT(2 * bs, mdb32(mdb::kClumpSize));
  const auto most = pattern_bytes(std::size_t{free_blocks() - 2u} * bs, 1);
  ASSERT_EQ(put("most", most), 0);
  ASSERT_EQ(free_blocks(), 2u);
  // A file of a whole buffer does not fit: its buffer is not written, the two blocks
  // stay free, and the file it would have made is not left behind.
  const std::int16_t r = put("buffer", pattern_bytes(mdb32(mdb::kClumpSize), 2));
  EXPECT_EQ(r, ERR_TRANSFER);
  EXPECT_EQ(error_report_text(vs, 'q', r), "Insufficient disk space.");
  EXPECT_EQ(free_blocks(), 2u);
  CatalogRecord rec;
  EXPECT_EQ(catalog_find(vs, kRootDirId, "buffer", kRecFile, rec), 0);
  // One of two blocks does, and takes them.
  const auto last = pattern_bytes(2 * bs, 3);
  ASSERT_EQ(put("last", last), 0);
  EXPECT_EQ(free_blocks(), 0u);
  EXPECT_TRUE(check().empty()) << ::testing::PrintToString(check());
  EXPECT_EQ(hfs_data("last"), last);
  EXPECT_EQ(hfs_data("most"), most);
}

TEST_F(CopyToMac, ClumpSizeOfZeroOrPartBlocksStillCopiesWholeFiles) {
  for (std::uint32_t clump : {0u, 1000u, 513u}) {
    put_be32(vs.mdb.data() + mdb::kClumpSize, clump);
    const std::string name = "clump " + std::to_string(clump);
    const auto data = pattern_bytes(5000, clump);
    ASSERT_EQ(put(name, data), 0) << name;
    EXPECT_TRUE(check().empty()) << name << ": " << ::testing::PrintToString(check());
    ASSERT_EQ(get(name, "back.bin"), 0) << name;
    EXPECT_EQ(read_dos("back.bin"), data) << name;
  }
  put_be32(vs.mdb.data() + mdb::kClumpSize, 2048);
  EXPECT_EQ(hfs_data("clump 0"), pattern_bytes(5000, 0));
}

TEST_F(CopyToMac, DesktopFilesKeepTheirTypeButOrdinaryFileSixteenDoesNot) {
  // hformat gives the first file ID 16; named "Desktop" it is the diskette's desktop file.
  ASSERT_EQ(command('q', 3, nullptr, "Desktop", "FNDR", "ERIK"), 0);
  ASSERT_EQ(be32(record("Desktop").data.data() + filerec::kFileId), 16u);
  ASSERT_EQ(command('q', 3, nullptr, "Desktop", "TEXT", "fery"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record("Desktop").data.data()) + 4, 8),
            "FNDRERIK");
  make_volume();
  ASSERT_EQ(put("letter", bytes("ordinary")), 0);
  ASSERT_EQ(be32(record("letter").data.data() + filerec::kFileId), 16u);
  ASSERT_EQ(command('q', 3, nullptr, "letter", "WDBN", "MSWD"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record("letter").data.data()) + 4, 8),
            "WDBNMSWD");
}

}  // namespace
}  // namespace ferry::test

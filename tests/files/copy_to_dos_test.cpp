// Copies from the Mac volume to DOS (commands P and p) of files that hfsutils wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/catalog_record.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

// These tests write files to the Mac volume with hfsutils, copy them out with get and compare the
// DOS bytes with the source, so the copy code is checked against a volume that another program
// wrote. The two helpers put one file each from a host file in scratch. An ASSERT_ that fails in a
// helper ends only the helper, and the calling test runs on to its own checks.
class CopyToDos : public VolumeTest {
 protected:
  // Puts `file` on the volume with hcopy -m (both forks, type and creator).
  void hfs_put(const MacFile& file, const std::string& mac_path) {
    const std::string bin = scratch.file("in.bin");
    ASSERT_TRUE(write_file(bin, macbinary_encode(file)));
    // The leading colon makes the Mac path relative to the current directory, so the file lands
    // there under its plain name.
    CommandResult r = hfs("hcopy -m " + shell_quote(bin) + " " + shell_quote(":" + mac_path));
    ASSERT_TRUE(r.ok()) << r.output;
  }
  // Raw mode (-r) stores the bytes unconverted as the data fork, so line ends chosen by a test
  // reach the volume as given.
  void hfs_put_data(const std::vector<std::uint8_t>& data, const std::string& mac_path) {
    const std::string raw = scratch.file("in.raw");
    ASSERT_TRUE(write_file(raw, data));
    CommandResult r = hfs("hcopy -r " + shell_quote(raw) + " " + shell_quote(":" + mac_path));
    ASSERT_TRUE(r.ok()) << r.output;
  }
};

TEST_F(CopyToDos, EverySizeOfAnHfsutilsFileCopiesWhole) {
  const std::size_t clump = mdb32(mdb::kClumpSize);
  // The sizes stand on and beside the edges: 512, the volume's clump, and the 8192-byte chunk,
  // where 2 * 8192 + 1 leaves one byte for a last read. 70000 is more than 16 bits can hold.
  const std::vector<std::size_t> sizes = {1,     511,       512,  513,      clump,
                                          clump + 1, 8192, 2 * 8192, 2 * 8192 + 1, 70000};
  // Starting from "true" lets each copy be appended with &&, so the first failing hcopy fails the
  // whole command.
  std::string commands = "true";
  for (std::size_t n : sizes) {
    const std::string raw = scratch.file("raw" + std::to_string(n));
    ASSERT_TRUE(write_file(raw, pattern_bytes(n, static_cast<unsigned>(n))));
    commands += " && hcopy -r " + shell_quote(raw) + " :f" + std::to_string(n);
  }
  CommandResult r = hfs(commands);
  ASSERT_TRUE(r.ok()) << r.output;
  for (std::size_t n : sizes) {
    const std::string name = "f" + std::to_string(n);
    ASSERT_EQ(get(name, name + ".dat"), RESULT_OK) << name;
    EXPECT_EQ(read_dos(name + ".dat"), pattern_bytes(n, static_cast<unsigned>(n))) << name;
  }
}

TEST_F(CopyToDos, FullCopyWritesThreeSideFiles) {
  MacFile f{"Both Forks", "APPL", "abcd", pattern_bytes(5000, 1), pattern_bytes(31920, 2)};
  hfs_put(f, "Both Forks");
  EXPECT_EQ(get("Both Forks", "bothfork.m~", 1), RESULT_OK);
  EXPECT_EQ(get("Both Forks", "bothfork.m~r", 0), RESULT_OK);
  // Success for selector 2 is RESULT_ITEM, not the RESULT_OK that the two forks return.
  EXPECT_EQ(get("Both Forks", "bothfork.m~f", 2), RESULT_ITEM);
  EXPECT_EQ(read_dos("bothfork.m~"), f.data);
  EXPECT_EQ(read_dos("bothfork.m~r"), f.resource);
  EXPECT_EQ(read_dos("bothfork.m~f"), bytes("APPLabcd"));
  // The resource fork is never converted, even under the text letter.
  EXPECT_EQ(get("Both Forks", "text.m~r", 0, 'P'), RESULT_OK);
  EXPECT_EQ(read_dos("text.m~r"), f.resource);
}

// An empty fork makes an empty file and a type and creator of zero bytes their 8 zero
// bytes, in place of whatever older file had the name: no older side file is left to
// stand in for a part of the file copied last.
TEST_F(CopyToDos, EmptyPartsReplaceOlderFilesOfTheirNames) {
  // The length constructor is needed here: a literal of zero bytes would end at its first zero and
  // give an empty string.
  MacFile f{"hollow", std::string(4, '\0'), std::string(4, '\0'), {}, {}};
  hfs_put(f, "hollow");
  write_dos("hollow.m~", bytes("old data"));
  write_dos("hollow.m~r", bytes("old rsrc"));
  // The old side file has the same 8 bytes of length as the new one, so only its content can show
  // that it was replaced.
  write_dos("hollow.m~f", bytes("OLDTOLDC"));
  write_dos("plain.txt", bytes("old text"));
  EXPECT_EQ(get("hollow", "hollow.m~", 1), RESULT_OK);
  EXPECT_EQ(get("hollow", "hollow.m~r", 0), RESULT_OK);
  EXPECT_EQ(get("hollow", "hollow.m~f", 2), RESULT_ITEM);
  EXPECT_EQ(read_dos("hollow.m~"), bytes(""));
  EXPECT_EQ(read_dos("hollow.m~r"), bytes(""));
  EXPECT_EQ(read_dos("hollow.m~f"), bytes(std::string(8, '\0')));
  EXPECT_EQ(get("hollow", "plain.txt", 1, 'P'), RESULT_OK);  // no end-of-file mark either
  EXPECT_EQ(read_dos("plain.txt"), bytes(""));
  EXPECT_EQ(get("hollow", "new.txt", 1), RESULT_OK);
  EXPECT_EQ(read_dos("new.txt"), bytes(""));
  EXPECT_TRUE(file_exists(dos_file("new.txt")));

  // A file with a data fork and no resource fork empties a stale resource side file.
  MacFile g{"data only", "TEXT", "ttxt", bytes("payload"), {}};
  hfs_put(g, "data only");
  write_dos("dataonly.m~r", bytes("another file's resources"));
  EXPECT_EQ(get("data only", "dataonly.m~r", 0), RESULT_OK);
  EXPECT_EQ(read_dos("dataonly.m~r"), bytes(""));
}

// One conversion: `what` is both the Mac file's name and the failure label, `mac` the bytes of the
// data fork, `dos` the whole DOS file expected, end mark included.
struct TextCase {
  const char* what;
  std::string mac;
  std::string dos;
};

TEST_F(CopyToDos, TextModeConvertsLineEndsAndAddsTheEndMark) {
  const std::vector<TextCase> cases = {
      {"crlf", "A\r\nB", "A\r\nB\x1a"},
      {"cr alone", "\r", "\r\n\x1a"},
      {"mac lines", "one\rtwo\r", "one\r\ntwo\r\n\x1a"},
      {"high bytes", "caf\x8e\r", "caf\x8e\r\n\x1a"},
  };
  for (const TextCase& c : cases) {
    hfs_put_data(bytes(c.mac), c.what);
    // Each case writes to the same DOS name, so leftovers would show: "mac lines" makes 11 bytes
    // and "high bytes" after it only 7.
    ASSERT_EQ(get(c.what, "out.txt", 1, 'P'), RESULT_OK) << c.what;
    EXPECT_EQ(read_dos("out.txt"), bytes(c.dos)) << c.what;
  }
}

TEST_F(CopyToDos, TextOfExactChunksAndLongerConvertsWhole) {
  // The CR is the last byte of the first chunk, so whether an LF follows it is known only from the
  // next one. The 16384 bytes become 8191 + 2 + 8192 + 1 = 16386.
  std::string mac(8191, 'x');
  mac += '\r';
  mac += std::string(8192, 'y');  // two whole chunks: the copy ends on a read of 0 bytes
  std::string dos(8191, 'x');
  dos += "\r\n" + std::string(8192, 'y') + "\x1a";
  hfs_put_data(bytes(mac), "chunks");
  ASSERT_EQ(get("chunks", "chunks.txt", 1, 'P'), RESULT_OK);
  EXPECT_EQ(read_dos("chunks.txt"), bytes(dos));
  ASSERT_EQ(get("chunks", "chunks.bin", 1, 'p'), RESULT_OK);
  EXPECT_EQ(read_dos("chunks.bin"), bytes(mac));
}

TEST_F(CopyToDos, ForkWithOverflowExtentsWrittenByHfsutils) {
  // Fragment the free space with hfsutils itself, then let it write a long file.
  const std::string small = scratch.file("small");
  ASSERT_TRUE(write_file(small, pattern_bytes(3 * 1024)));
  const std::string fill = scratch.file("fill");
  ASSERT_TRUE(write_file(fill, pattern_bytes(64 * 1024)));
  const std::string big = scratch.file("big");
  const auto data = pattern_bytes(60000, 5);
  ASSERT_TRUE(write_file(big, data));
  // Forty small files go first, then fills until one no longer fits, where break ends the loop
  // without an error. Deleting every second small file opens 20 holes of 3072 bytes, 61440 in all,
  // so the 60000 bytes have to spread over many. A catalog record holds only three extents per
  // fork; the rest go to the extents tree.
  std::string script = "for i in $(seq 10 49); do hcopy -r " + shell_quote(small) + " :s$i; done;"
                       " for i in $(seq 10 40); do hcopy -r " + shell_quote(fill) +
                       " :fill$i 2>/dev/null || break; done;"
                       " for i in $(seq 10 2 49); do hdel :s$i; done;"
                       " hcopy -r " + shell_quote(big) + " :big";
  CommandResult r = hfs(script);
  ASSERT_TRUE(r.ok()) << r.output;
  CatalogRecord rec;
  ASSERT_EQ(catalog_find(vs, kRootDirId, "big", kRecFile, rec), 1);
  ASSERT_GT(extents_leaf_records(), 0u) << "hfsutils wrote the file without overflow extents";
  ASSERT_EQ(get("big", "big.bin"), RESULT_OK);
  EXPECT_EQ(read_dos("big.bin"), data);
}

TEST_F(CopyToDos, ExtentsEndingBeforeTheLengthFailTheCopy) {
  hfs_put_data(pattern_bytes(3000), "short");
  CatalogRecord rec;
  ASSERT_EQ(catalog_find(vs, kRootDirId, "short", kRecFile, rec), 1);
  // Claim more bytes than the extents hold.
  put_be32(rec.data.data() + filerec::kDataLogical, 200000);
  ASSERT_EQ(catalog_store(vs, kRootDirId, "short", kRecFile, rec.data.data(), kFileRecordSize), 0);
  EXPECT_EQ(get("short", "short.bin"), ERR_TRANSFER);
  std::vector<std::uint8_t> got = read_dos("short.bin");
  // The copy stops where the extents end and does not pad the DOS file to the claimed length.
  EXPECT_LT(got.size(), 200000u);
  // A zero block count in the first extent is the same failure.
  put_be16(rec.data.data() + filerec::kDataExtents + 2, 0);
  // The same record is edited again and again, so the claimed length of 200000 still stands in
  // this case and the next.
  ASSERT_EQ(catalog_store(vs, kRootDirId, "short", kRecFile, rec.data.data(), kFileRecordSize), 0);
  EXPECT_EQ(get("short", "short.bin"), ERR_TRANSFER);
  // Extents beyond the volume's last block are not read.
  put_be16(rec.data.data() + filerec::kDataExtents, 0xFFF0);
  // An extent is a 16-bit start block and a 16-bit count. 0xFFF0 + 0x0020 is 0x10010, which cut to
  // 16 bits would be 0x0010 and look like a block near the volume's start.
  put_be16(rec.data.data() + filerec::kDataExtents + 2, 0x0020);
  ASSERT_EQ(catalog_store(vs, kRootDirId, "short", kRecFile, rec.data.data(), kFileRecordSize), 0);
  EXPECT_EQ(get("short", "short.bin"), ERR_TRANSFER);
}

TEST_F(CopyToDos, FileClumpOfZeroOrPartBlocksReadsWhole) {
  const auto data = pattern_bytes(9000, 4);
  hfs_put_data(data, "odd clump");
  CatalogRecord rec;
  ASSERT_EQ(catalog_find(vs, kRootDirId, "odd clump", kRecFile, rec), 1);
  for (std::uint16_t clump : {std::uint16_t{0}, std::uint16_t{700}, std::uint16_t{1}}) {
    put_be16(rec.data.data() + filerec::kClumpSize, clump);
    ASSERT_EQ(catalog_store(vs, kRootDirId, "odd clump", kRecFile, rec.data.data(),
                            kFileRecordSize), 0);
    // The file's own clump and the volume's are tried in all nine pairs. With 0 and 0 neither
    // gives a usable size, yet the copy must still move all 9000 bytes. The volume's value is
    // changed only in the MDB held in memory.
    for (std::uint32_t volume_clump : {0u, 100u, 2048u}) {
      put_be32(vs.mdb.data() + mdb::kClumpSize, volume_clump);
      ASSERT_EQ(get("odd clump", "odd.bin"), RESULT_OK) << clump << " " << volume_clump;
      EXPECT_EQ(read_dos("odd.bin"), data) << clump << " " << volume_clump;
    }
  }
}

TEST_F(CopyToDos, NamesThatWouldLeaveTheDosFolderAreRefused) {
  // The Mac file exists, so a failure below comes from the DOS name and not from a missing source.
  hfs_put_data(bytes("payload"), "victim");
  const std::string outside = scratch.file("escaped");
  for (const char* name : {"", ".", "..", "../escaped", "..\\escaped", "a/b", "sub\\x", "C:x",
                           "D:\\escaped"}) {
    EXPECT_EQ(get("victim", name), ERR_TRANSFER) << name;
    EXPECT_EQ(get("victim", name, 2), ERR_TRANSFER) << name;
  }
  EXPECT_FALSE(file_exists(outside));
  // Refusing "a/b" must not leave a folder "a" behind either.
  EXPECT_FALSE(file_exists(dos_file("a")));
}

TEST_F(CopyToDos, MissingFileOrDirectoryFails) {
  CommandResult r = hfs("hmkdir :folder");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(get("nothing", "x.bin"), ERR_TRANSFER);
  // A directory's name counts as missing, since only a file record will do.
  EXPECT_EQ(get("folder", "x.bin"), ERR_TRANSFER);
  EXPECT_EQ(get("nothing", "x.m~f", 2), ERR_TRANSFER);
  // The failed lookups must leave no empty DOS file behind.
  EXPECT_FALSE(file_exists(dos_file("x.bin")));
  EXPECT_EQ(get("nothing", "x.bin", 3), RESULT_OK);  // selectors that move nothing
  EXPECT_EQ(get("nothing", "x.bin", 9), RESULT_OK);
}

TEST_F(CopyToDos, FileInASubdirectoryIsFoundByItsDirectoryId) {
  CommandResult r = hfs("hmkdir :Docs && echo inside > " + shell_quote(scratch.file("t")) +
                        " && hcopy -r " + shell_quote(scratch.file("t")) + " :Docs:note");
  ASSERT_TRUE(r.ok()) << r.output;
  CatalogRecord docs;
  ASSERT_EQ(catalog_find(vs, kRootDirId, "Docs", kRecDirectory, docs), 1);
  const std::uint32_t id = be32(docs.data.data() + dirrec::kDirId);
  // The lookup covers just the directory whose ID is given: a file inside Docs is not found from
  // the root.
  EXPECT_EQ(get("note", "note.txt", 1, 'p', kRootDirId), ERR_TRANSFER);
  ASSERT_EQ(get("note", "note.txt", 1, 'p', id), RESULT_OK);
  // The line feed that echo added is still there, as neither hcopy -r nor the letter p converts
  // line ends.
  EXPECT_EQ(read_dos("note.txt"), bytes("inside\n"));
}

}  // namespace
}  // namespace ferry::test

// ferry ls -l, ls -R, attr, mv, label and cat, and the locked file's refusals, on
// diskette images made by hformat, with hfsutils (hls -l, hattrib, hcopy, hvol) as the
// peer that wrote what ferry reads and reads what ferry wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "btree/check.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/test_volume.h"

namespace ferry::test {
namespace {

// Copies character for character with no line-end translation, so the '\r' in "alpha\r" goes into
// the Mac file as the single byte 0x0D and counts in its size.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

using test::ferry_binary;

// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t nl = text.find('\n', from);
    // A last line without a line feed still counts. After a final line feed, from equals the size
    // and the loop ends, so "a\nb\n" gives two lines and not a third empty one; an empty text
    // gives none.
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return out;
}

// Splits at each tab and keeps empty fields, so "a\t\tb" gives three. There is at least one field
// even for an empty line, which makes index 0 valid; tests check the size before they use higher
// indexes, or rely on the nine columns of a long listing.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

// "2026-12-24T10:15:00" as hls -l writes a date: "Dec 24 10:15" for one of this half
// year, "Jan  1  1904" with the year for an old one (before 2001 in these tests).
std::string hls_date(const std::string& iso) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = std::stoi(iso.substr(5, 2));
  const int day = std::stoi(iso.substr(8, 2));
  // The year alone picks the form: 2000 and earlier print the year, later ones the time of day. A
  // date in 2001 therefore can't be compared through this helper once hls prints its year.
  const bool old = std::stoi(iso.substr(0, 4)) <= 2000;
  char text[32];
  // The space put before the year pads it to the five characters of "10:15", so the columns line
  // up: "Jan", " 1" and " 1904" give "Jan  1  1904". The temporary strings behind c_str() live
  // until the snprintf call is over.
  std::snprintf(text, sizeof text, "%s %2d %s", kMonths[month - 1], day,
                old ? (" " + iso.substr(0, 4)).c_str() : iso.substr(11, 5).c_str());
  return text;
}

// Each test gets its own directory and a fresh image named by image_. ferry() and hfs() both work
// on that image, so a test can change it with one tool and read it with the other. hfs_data()
// checks contents, expect_clean() the structure of the volume, and err() what ferry said last.
class WholeDiskVerbs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test has to ask for hfsutils
    // itself.
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    image_ = dir_.file("mac.img");
    ::mkdir(dir_.file("config").c_str(), 0755);
    std::string error;
    // A fatal failure here stops the test before its body, which would otherwise run against an
    // image that was not made.
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Whole", &error)) << error;
  }
  void TearDown() override {
    // HasFailure() counts EXPECT as well as ASSERT failures. TearDown runs before the fixture's
    // members are destroyed, so dir_ can still be told to keep the image and stderr for a look
    // afterwards.
    if (HasFailure()) dir_.keep();
  }

  CommandResult ferry(const std::string& args) {
    // args goes to the shell unquoted, so a test can pass its own quotes or a pipe; host paths in
    // it need shell_quote. With a pipe, as in "cat big | cksum", the redirection at the end and
    // the exit status belong to the last command. XDG_CONFIG_HOME keeps ferry away from the
    // configuration of the user who runs the tests.
    return run_command("cd " + shell_quote(dir_.path()) + " && XDG_CONFIG_HOME=" +
                       shell_quote(dir_.file("config")) + " " + shell_quote(ferry_binary()) +
                       " " + shell_quote(image_) + " " + args + " 2>" +
                       shell_quote(dir_.file("stderr")));
  }
  // Standard error of the last ferry run.
  std::string err() const {
    // The shell truncates this file at each run, so the text has to be read before the next
    // ferry() call. In "ASSERT_TRUE(ferry(...).ok()) << err()" the order is right: the message is
    // built after the command, and only on failure.
    const auto e = read_file(dir_.file("stderr"));
    return std::string(e.begin(), e.end());
  }
  // Runs hfsutils commands on the current image; several can be joined with &&. A failure is
  // recorded with EXPECT, so the caller goes on and still gets the output.
  CommandResult hfs(const std::string& commands) {
    CommandResult r = run_hfs_on(image_, commands);
    EXPECT_TRUE(r.ok()) << commands << ": " << r.output;
    return r;
  }
  // A Mac file made by hcopy -m, in `dir` ("" for the root, else ":Dir").
  void hfs_put(const std::string& dir, const MacFile& f) {
    const std::string in = dir_.file("in.bin");
    // ASSERT in a helper leaves only the helper. If the write fails, hcopy is skipped and the test
    // is marked failed, but its body continues.
    ASSERT_TRUE(write_file(in, macbinary_encode(f)));
    // The colon joins both forms of dir: "" and "top" give ":top", ":Docs" and "a.txt" give
    // ":Docs:a.txt".
    hfs("hcopy -m " + shell_quote(in) + " " + shell_quote(dir + ":" + f.name));
  }
  // Reads a data fork back through hfsutils. mac_path is counted from the root without a leading
  // colon, as in "Old:a.txt". The raw mode of hcopy leaves "\r" as it is, so the result can be
  // compared byte for byte with what was put in.
  std::vector<std::uint8_t> hfs_data(const std::string& mac_path) {
    const std::string out = dir_.file("hcopy.out");
    // Without this, a failing hcopy would leave the bytes of an earlier call in place and they
    // would be taken for the new answer.
    std::remove(out.c_str());
    hfs("hcopy -r " + shell_quote(":" + mac_path) + " " + shell_quote(out));
    return read_file(out);
  }
  void expect_clean() {
    // Works on the bytes read from the image file, after the tool that wrote them has ended, so it
    // judges what reached the file and not what a running program held in memory.
    TestVolume v(read_file(image_));
    // The command mounts the volume, and volume_check needs that state in v.vs. A volume that does
    // not mount ends the check here.
    ASSERT_EQ(v.command('f'), 0);
    const std::vector<std::string> problems = volume_check(v.vs);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }
  // A small tree: Docs (a.txt TEXT/ttxt, Inner (b, invisible and locked)), Old, top.
  void make_tree() {
    // Directories come first because hcopy needs them to exist. The tests count on the sizes and
    // numbers made here: a.txt has 6 bytes, b has 5 and a resource fork of 8, top has 10; the root
    // holds three entries, Docs two, Inner one and Old none.
    hfs("hmkdir :Docs && hmkdir :Docs:Inner && hmkdir :Old");
    hfs_put(":Docs", MacFile{"a.txt", "TEXT", "ttxt", bytes("alpha\r"), {}});
    hfs_put(":Docs:Inner", MacFile{"b", "APPL", "bbbb", bytes("bravo"), bytes("resource")});
    hfs_put("", MacFile{"top", "TEXT", "R*ch", bytes("at the top"), {}});
    // Set last, once b is there to take the attributes. Tests that need b unlocked or visible undo
    // this themselves.
    hfs("hattrib +i +l :Docs:Inner:b");
  }

  TempDir dir_;
  // Both tools take the image from here, so assigning another path turns ferry(), hfs() and
  // expect_clean() to that image.
  std::string image_;
};

TEST_F(WholeDiskVerbs, LongListingAgreesWithHls) {
  make_tree();
  CommandResult r = ferry("ls -l Docs:Inner");
  ASSERT_TRUE(r.ok()) << err();
  const std::vector<std::string> listed = lines(r.output);
  ASSERT_EQ(listed.size(), 1u) << r.output;
  std::vector<std::string> f = fields(listed[0]);
  // The columns are kind, data size, resource size, type, creator, flags, created, modified and
  // name.
  ASSERT_EQ(f.size(), 9u) << listed[0];
  EXPECT_EQ(f[0], "f");
  EXPECT_EQ(f[1], "5");
  EXPECT_EQ(f[2], "8");
  EXPECT_EQ(f[3], "APPL");
  EXPECT_EQ(f[4], "bbbb");
  EXPECT_EQ(f[5], "il");
  EXPECT_EQ(f[8], "b");
  // hls -l shows a locked file as F (and i when invisible), its type and creator, forks
  // and modification date (none in the MacBinary file: 1904).
  EXPECT_EQ(f[7], "1904-01-01T00:00:00");
  CommandResult h = hfs("hls -la :Docs:Inner");
  // hls puts the resource fork before the data fork, so 8 stands before 5 here while ferry gives 5
  // and then 8. The -a is needed because b is invisible.
  EXPECT_NE(h.output.find("Fi APPL/bbbb         8         5 " + hls_date(f[7]) + " b"),
            std::string::npos)
      << h.output << " against " << listed[0];

  r = ferry("ls -l");
  ASSERT_TRUE(r.ok()) << err();
  ASSERT_EQ(lines(r.output).size(), 3u) << r.output;
  f = fields(lines(r.output)[0]);
  ASSERT_EQ(f.size(), 9u);
  // For a directory the second column is its number of entries, 2 for a.txt and Inner, and the
  // third is 0. Type, creator and flags are "-", so the line keeps its nine fields.
  EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 6),
            (std::vector<std::string>{"d", "2", "0", "-", "-", "-"}));
  EXPECT_EQ(f[8], "Docs");
  h = hfs("hls -l");
  EXPECT_NE(h.output.find("d          2 items               " + hls_date(f[7]) + " Docs"),
            std::string::npos)
      << h.output << " against " << r.output;
  // Entries come in name order, Docs, Old, top, so the file is the third line.
  EXPECT_EQ(fields(lines(r.output)[2])[4], "R*ch");
}

TEST_F(WholeDiskVerbs, RecursiveListingNamesPathsFromTheDirectory) {
  make_tree();
  CommandResult r = ferry("ls -R");
  ASSERT_TRUE(r.ok()) << err();
  // A directory's line comes directly before its contents, and only direct entries are counted:
  // Docs shows 2 although b lies below it too. The invisible b is listed without any option.
  EXPECT_EQ(r.output,
            "d\t2\t0\tDocs\n"
            "f\t6\t0\tDocs:a.txt\n"
            "d\t1\t0\tDocs:Inner\n"
            "f\t5\t8\tDocs:Inner:b\n"
            "d\t0\t0\tOld\n"
            "f\t10\t0\ttop\n");
  r = ferry("ls -R -l Docs");
  ASSERT_TRUE(r.ok()) << err();
  const std::vector<std::string> listed = lines(r.output);
  ASSERT_EQ(listed.size(), 3u) << r.output;
  // Names start below the directory asked for: b is "Inner:b" here, but "Docs:Inner:b" in the
  // listing from the root above.
  EXPECT_EQ(fields(listed[0])[8], "a.txt");
  EXPECT_EQ(fields(listed[1])[8], "Inner");
  EXPECT_EQ(fields(listed[2])[8], "Inner:b");
  EXPECT_EQ(fields(listed[2])[3], "APPL");
  // The plain listing is as it was.
  r = ferry("ls Docs");
  EXPECT_EQ(r.output, "f\t6\t0\ta.txt\nd\t1\t0\tInner\n");
}

TEST_F(WholeDiskVerbs, RecursiveListingStopsWhereTheCatalogLoops) {
  hfs("hmkdir :Sub && hmkdir :Sub:Loop");
  // The record of Sub:Loop made to name directory Sub itself: entering Loop enters Sub.
  std::vector<std::uint8_t> image = read_file(image_);
  // The start of a catalog key as it lies on disk: parent ID 2 (the root) in four big-endian
  // bytes, the name's length 3, then the name. The explicit length 8 is needed because the text
  // begins with zero bytes.
  const std::string sub_key("\x00\x00\x00\x02\x03Sub", 8);
  const auto sub = std::search(image.begin(), image.end(), sub_key.begin(), sub_key.end());
  ASSERT_NE(sub, image.end());
  // The match begins at the parent ID, two bytes into the record, after the key length and a
  // reserved byte. The whole key takes 1 + 1 + 4 + 1 + 3 = 10 bytes, already even, so the data
  // starts 10 bytes after the record does.
  const std::size_t sub_data = static_cast<std::size_t>(sub - image.begin()) - 2 + 10;
  // The thread record of Sub holds the same parent ID and name in its data, so the search could
  // match there. Type 1 shows that the directory record was found.
  ASSERT_EQ(image[sub_data], 1) << "a directory record";
  // The directory's own ID is the four bytes at offset 6 of its record. It is the parent ID in the
  // key of Loop, and the value written into Loop's record below.
  const std::string sub_id(image.begin() + sub_data + 6, image.begin() + sub_data + 10);
  const std::string loop_key = sub_id + std::string("\x04Loop", 5);
  const auto loop = std::search(image.begin(), image.end(), loop_key.begin(), loop_key.end());
  ASSERT_NE(loop, image.end());
  // This key takes 1 + 1 + 4 + 1 + 4 = 11 bytes and is padded to 12, since record data starts at
  // an even offset.
  const std::size_t loop_data = static_cast<std::size_t>(loop - image.begin()) - 2 + 12;
  ASSERT_EQ(image[loop_data], 1) << "a directory record";
  // Only the ID changes, four bytes for four, so keys, record offsets and the count in Loop's
  // record stay as they were. That count is why Loop is still listed with 0 entries.
  std::copy(sub_id.begin(), sub_id.end(), image.begin() + loop_data + 6);
  ASSERT_TRUE(write_file(image_, image));

  CommandResult r = ferry("ls -R");
  // The entries reached before the loop are still printed; the status and the message tell that
  // the listing is not whole. No expect_clean() follows, since the catalog is damaged on purpose.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "d\t1\t0\tSub\nd\t0\t0\tSub:Loop\n");
  EXPECT_NE(err().find("Sub:Loop: the catalog names a directory inside itself"), std::string::npos) << err();
}

TEST_F(WholeDiskVerbs, CodesWithControlOrNonAsciiBytesAreEscaped) {
  // The lengths are given so that both codes are exactly four bytes: a, tab, b, 0x01 and 0xA9, x,
  // backslash, y.
  hfs_put("", MacFile{"odd", std::string("a\tb\x01", 4), std::string("\xA9x\\y", 4), bytes("x"), {}});
  CommandResult r = ferry("ls -l");
  ASSERT_TRUE(r.ok()) << err();
  const std::vector<std::string> f = fields(lines(r.output).at(0));
  ASSERT_EQ(f.size(), 9u) << r.output;
  // A raw tab in the type would split the line into ten fields. Escaped as \t it keeps the columns
  // whole, and the backslash is doubled so that it can't be taken for the start of an escape.
  EXPECT_EQ(f[3], "a\\tb\\x01");
  EXPECT_EQ(f[4], "\\xA9x\\\\y");
  // Typed back with the same escapes, attr sets the same bytes.
  ASSERT_TRUE(ferry("attr --type 'Z\\x00\\x00Z' --creator 'A\\\\BC' odd").ok()) << err();
  r = ferry("attr odd");
  EXPECT_EQ(fields(lines(r.output).at(0))[3], "Z\\x00\\x00Z");
  EXPECT_EQ(fields(lines(r.output).at(0))[4], "A\\\\BC");
  // hls prints the creator unescaped. One backslash here shows that the doubled one typed to attr
  // was stored as a single byte, which keeps the code at four.
  CommandResult h = hfs("hls -l");
  EXPECT_NE(h.output.find("/A\\BC"), std::string::npos) << h.output;
}

TEST_F(WholeDiskVerbs, AttrSetsWhatHfsutilsSees) {
  make_tree();
  ASSERT_TRUE(ferry("attr --type APPL --creator ttxt --locked --modified 2001-02-03T04:05:06 "
                    "--created 2000-01-01 top")
                  .ok())
      << err();
  CommandResult r = ferry("attr top");
  ASSERT_TRUE(r.ok()) << err();
  // A date given without a time means midnight, as the created column shows. The sizes 10 and 0
  // are those of make_tree, so setting attributes left the forks' lengths alone.
  EXPECT_EQ(r.output, "f\t10\t0\tAPPL\tttxt\tl\t2000-01-01T00:00:00\t2001-02-03T04:05:06\ttop\n");
  // The attr line of a path is the ls -l line with the path as its name.
  CommandResult ls = ferry("ls -l Docs");
  r = ferry("attr Docs:Inner:b Docs:a.txt");
  ASSERT_TRUE(r.ok()) << err();
  EXPECT_EQ(fields(lines(r.output).at(0))[8], "Docs:Inner:b");
  // The dates of a.txt are taken from the ls -l line and not written out, so the test compares the
  // two verbs with each other. a.txt is the first line of Docs because it sorts before Inner.
  EXPECT_EQ(lines(r.output).at(1), "f\t6\t0\tTEXT\tttxt\t-\t" + fields(lines(ls.output).at(0))[6] +
                                       "\t" + fields(lines(ls.output).at(0))[7] + "\tDocs:a.txt");
  CommandResult h = hfs("hls -l");
  // The date is spelled out because hls_date would turn a date in 2001 into the form with the
  // time.
  EXPECT_NE(h.output.find("F  APPL/ttxt         0        10 Feb  3  2001 top"), std::string::npos)
      << h.output;

  // Flags in and out; a directory takes flags and dates.
  ASSERT_TRUE(ferry("attr --flags -il+b Docs:Inner:b").ok()) << err();
  ASSERT_TRUE(ferry("attr --flags +i --modified '1999-12-31 23:59:59' Old").ok()) << err();
  r = ferry("attr Docs:Inner:b Old");
  // A sign holds for the letters after it until the next sign: -il+b takes away both flags set by
  // make_tree and adds b, so b alone is left.
  EXPECT_EQ(fields(lines(r.output).at(0))[5], "b");
  EXPECT_EQ(fields(lines(r.output).at(1))[5], "i");
  EXPECT_EQ(fields(lines(r.output).at(1))[7], "1999-12-31T23:59:59");
  h = hfs("hls -l :Docs:Inner && hls");
  EXPECT_NE(h.output.find("f  APPL/bbbb"), std::string::npos) << h.output;  // visible, unlocked
  EXPECT_EQ(h.output.find("Old"), std::string::npos) << h.output;          // invisible
  // Old has to be made visible again before hls lists it; only then can the date that ferry set be
  // compared.
  h = hfs("hattrib -i :Old && hls -l");
  EXPECT_NE(h.output.find("Dec 31  1999 Old"), std::string::npos) << h.output;
  expect_clean();

  struct Refusal {
    const char* args;
    int status;
  };
  // Status 2 is for arguments wrong in themselves, whatever is on the disk: a type of seven
  // characters, an unknown flag, 30 February, two opposite options, or 2041, since HFS dates count
  // 32 bits of seconds from 1904 and end in 2040. Status 1 is for requests the volume can't meet:
  // a file attribute on a directory, or a name that is not there.
  const Refusal refusals[] = {
      {"attr --type TOOLONG top", 2},  {"attr --flags +q top", 2},
      {"attr --created 2041-01-01 top", 2}, {"attr --modified 2001-02-30 top", 2},
      {"attr --locked Old", 1},        {"attr --type TEXT Docs", 1},
      {"attr --flags +i nothing", 1},  {"attr --locked --unlocked top", 2},
  };
  const std::vector<std::uint8_t> before = read_file(image_);
  for (const Refusal& c : refusals) {
    r = ferry(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << err();
  }
  // Compares the whole image, so a refused command may not touch even a date or a counter on the
  // volume.
  EXPECT_EQ(read_file(image_), before);
}

TEST_F(WholeDiskVerbs, MvRenamesAndMovesReadBackByHcopy) {
  make_tree();
  ASSERT_TRUE(ferry("mv Docs:a.txt Old:").ok()) << err();
  expect_clean();
  // "Old:" with its colon names a directory to move into, and the file keeps its name. Below, a
  // target that does not exist yet gives the new name, so one mv can both move and rename.
  EXPECT_EQ(hfs_data("Old:a.txt"), bytes("alpha\r"));
  ASSERT_TRUE(ferry("mv Old:a.txt Old:renamed.txt").ok()) << err();
  ASSERT_TRUE(ferry("mv Old:renamed.txt Docs:again").ok()) << err();
  EXPECT_EQ(hfs_data("Docs:again"), bytes("alpha\r"));
  // A directory with its contents, into an existing directory named without ':'.
  ASSERT_TRUE(ferry("mv Docs Old").ok()) << err();
  expect_clean();
  // b is still locked here: the lock stops a move of the file itself, but not of a directory above
  // it.
  EXPECT_EQ(hfs_data("Old:Docs:Inner:b"), bytes("bravo"));
  EXPECT_EQ(hfs_data("Old:Docs:again"), bytes("alpha\r"));
  // A change of case renames.
  ASSERT_TRUE(ferry("mv top TOP").ok()) << err();
  CommandResult r = ferry("ls -R");
  EXPECT_EQ(r.output,
            "d\t1\t0\tOld\n"
            "d\t2\t0\tOld:Docs\n"
            "f\t6\t0\tOld:Docs:again\n"
            "d\t1\t0\tOld:Docs:Inner\n"
            "f\t5\t8\tOld:Docs:Inner:b\n"
            "f\t10\t0\tTOP\n");
  // Without -a hls leaves out the invisible b, so the check is for the heading of its directory.
  CommandResult h = hfs("hls -R");
  EXPECT_NE(h.output.find(":Old:Docs:Inner:"), std::string::npos) << h.output;
  expect_clean();
}

TEST_F(WholeDiskVerbs, MvLeavesTheTreeHrenameLeaves) {
  make_tree();
  hfs("hattrib -l :Docs:Inner:b");
  const std::string twin = dir_.file("twin.img");
  // Copied after the tree is complete, so both images start with the same bytes and later
  // differences come from the moves alone.
  ASSERT_TRUE(write_file(twin, read_file(image_)));
  struct Move {
    const char* ferry;
    const char* hrename;
  };
  // The moves build on each other: each starts from the tree the one before left, so their order
  // matters. "Renamed", for example, must exist before top can be moved into it.
  const Move moves[] = {
      {"mv Docs:a.txt Old:", "hrename :Docs:a.txt :Old:"},
      {"mv Old:a.txt Old:b.txt", "hrename :Old:a.txt :Old:b.txt"},
      {"mv Docs:Inner Old:", "hrename :Docs:Inner :Old:"},
      {"mv Old:Inner Renamed", "hrename :Old:Inner :Renamed"},
      {"mv top Renamed:top", "hrename :top :Renamed:top"},
  };
  for (const Move& m : moves) {
    ASSERT_TRUE(ferry(m.ferry).ok()) << m.ferry << ": " << err();
    CommandResult r = run_hfs_on(twin, m.hrename);
    ASSERT_TRUE(r.ok()) << m.hrename << ": " << r.output;
    // Both trees as hls lists them (hfsutils' own dates of the moved entries may differ).
    const std::string listing = "hls -aR1";
    CommandResult ours = run_hfs_on(image_, listing);
    CommandResult theirs = run_hfs_on(twin, listing);
    EXPECT_EQ(ours.output, theirs.output) << m.ferry;
    expect_clean();
  }
  // What hrename left reads back through ferry the same.
  const std::string ours = ferry("ls -R").output;
  image_ = twin;
  EXPECT_EQ(ferry("ls -R").output, ours);
  expect_clean();
}

TEST_F(WholeDiskVerbs, MvRefusesWhatTheFinderRefuses) {
  make_tree();
  // Gives Old an a.txt with other contents, so that moving Docs:a.txt there meets a name in use,
  // and a later read tells which of the two files is left.
  hfs_put(":Old", MacFile{"a.txt", "TEXT", "ttxt", bytes("old one"), {}});
  struct Refusal {
    const char* args;
    const char* message;
  };
  // The -f rows show its limits: it neither puts a directory in place of a file nor moves a locked
  // file.
  const Refusal refusals[] = {
      {"mv Docs Docs:", "a directory cannot be moved into itself"},
      {"mv Docs Docs:Inner:", "a directory cannot be moved into itself"},
      {"mv Docs:a.txt Old:", "the name is in use"},
      {"mv Docs Old:a.txt", "the name is in use"},
      {"mv -f Docs Old:a.txt", "the name is in use"},
      {"mv Docs:Inner:b Old:", "file is locked"},
      {"mv -f Docs:Inner:b Old:", "file is locked"},
      {"mv Docs:nothing Old:", "no such file or directory"},
      {"mv Docs:a.txt Missing:", "Change directory error."},
  };
  const std::vector<std::uint8_t> before = read_file(image_);
  for (const Refusal& c : refusals) {
    CommandResult r = ferry(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(err().find(c.message), std::string::npos) << c.args << ": " << err();
  }
  EXPECT_EQ(read_file(image_), before);
  // -f replaces a file of the name.
  ASSERT_TRUE(ferry("mv -f Docs:a.txt Old:").ok()) << err();
  // "alpha\r" and not "old one" shows that the moved file took the place of the one there.
  EXPECT_EQ(hfs_data("Old:a.txt"), bytes("alpha\r"));
  expect_clean();
}

TEST_F(WholeDiskVerbs, LockedFileRefusesRmAndPutUnlessForced) {
  make_tree();
  hfs("hattrib +l :top");
  // put takes the Mac name from the host file, so it must be called top to meet the locked file.
  const std::string host_file = dir_.file("top");
  ASSERT_TRUE(write_file(host_file, std::string("replacement")));
  const std::vector<std::uint8_t> before = read_file(image_);
  CommandResult r = ferry("rm top");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(err().find("top: file is locked"), std::string::npos) << err();
  r = ferry("put " + shell_quote(host_file));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(err().find("file is locked"), std::string::npos) << err();
  EXPECT_EQ(read_file(image_), before);

  ASSERT_TRUE(ferry("put -f " + shell_quote(host_file)).ok()) << err();
  EXPECT_EQ(hfs_data("top"), bytes("replacement"));
  ASSERT_TRUE(ferry("rm -f top Docs:Inner:b").ok()) << err();
  // With -a the listing would show b although it is invisible, so its absence means that it was
  // removed and not just hidden.
  CommandResult h = hfs("hls -aR");
  EXPECT_EQ(h.output.find("top"), std::string::npos) << h.output;
  EXPECT_EQ(h.output.find(" b\n"), std::string::npos) << h.output;
  expect_clean();
}

// A locked file anywhere in a tree refuses rm -r of the tree and put -r over it before
// anything changes; -f goes ahead.
TEST_F(WholeDiskVerbs, LockedFileInATreeRefusesRmRAndPutRUnlessForced) {
  make_tree();
  const std::string host_tree = dir_.file("Docs");
  ASSERT_EQ(::mkdir(host_tree.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((host_tree + "/Inner").c_str(), 0755), 0);
  // Only b exists on both sides, two levels down, so put -r has to look through the whole tree to
  // meet the locked file.
  ASSERT_TRUE(write_file(host_tree + "/Inner/b", std::string("new b")));
  const std::vector<std::uint8_t> before = read_file(image_);
  CommandResult r = ferry("rm -r Docs");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(err().find("Docs:Inner:b: file is locked"), std::string::npos) << err();
  // The unlocked a.txt sorts before Inner. An rm that deleted as it went would have removed it
  // before it reached b, and the images would differ.
  EXPECT_EQ(read_file(image_), before);
  r = ferry("put -r " + shell_quote(host_tree));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(err().find("file is locked"), std::string::npos) << err();
  EXPECT_EQ(read_file(image_), before);

  ASSERT_TRUE(ferry("put -r -f " + shell_quote(host_tree)).ok()) << err();
  EXPECT_EQ(hfs_data("Docs:Inner:b"), bytes("new b"));
  // Locks the file that put -f has just written, so that rm -r -f is certain to meet a locked one.
  ASSERT_TRUE(ferry("attr --locked Docs:Inner:b").ok()) << err();
  ASSERT_TRUE(ferry("rm -r -f Docs").ok()) << err();
  CommandResult h = hfs("hls");
  EXPECT_EQ(h.output.find("Docs"), std::string::npos) << h.output;
  expect_clean();
}

TEST_F(WholeDiskVerbs, LabelPrintsAndSetsTheVolumeName) {
  CommandResult r = ferry("label");
  ASSERT_TRUE(r.ok()) << err();
  EXPECT_EQ(r.output, "Whole\n");
  ASSERT_TRUE(ferry("label 'Caf\xC3\xA9 Disk'").ok()) << err();
  r = ferry("label");
  EXPECT_EQ(r.output, "Caf\xC3\xA9 Disk\n");
  r = ferry("info");
  // rfind with position 0 can match only at the start, so the label must be the first column of
  // info.
  EXPECT_EQ(r.output.rfind("Caf\xC3\xA9 Disk\t", 0), 0u) << r.output;
  CommandResult h = hfs("hvol && hmkdir :After && hls");
  // ferry takes and prints UTF-8, while the volume holds Mac OS Roman: the two bytes C3 A9 are
  // stored as the one byte 8E. The hmkdir shows that hfsutils can still write to the renamed
  // volume.
  EXPECT_NE(h.output.find("Volume name is \"Caf\x8E Disk\""), std::string::npos) << h.output;
  EXPECT_NE(h.output.find("After"), std::string::npos) << h.output;
  expect_clean();

  const std::vector<std::uint8_t> before = read_file(image_);
  // An empty name, a name with the path separator, and one of 28 characters. The limit for a
  // volume name is 27, which the label set below has exactly.
  for (const char* bad : {"''", "a:b", "0123456789012345678901234567"}) {
    r = ferry(std::string("label ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
  }
  EXPECT_EQ(read_file(image_), before);
  ASSERT_TRUE(ferry("label 012345678901234567890123456").ok()) << err();
  EXPECT_EQ(ferry("label").output, "012345678901234567890123456\n");
  expect_clean();
}

TEST_F(WholeDiskVerbs, CatWritesAForkAndChangesNothing) {
  make_tree();
  const std::vector<std::uint8_t> big = pattern_bytes(300000, 3);
  hfs_put("", MacFile{"big", "BINA", "????", big, {}});
  struct stat st {};
  // Taken after the last hcopy, so that a later change of the time can come only from the cat
  // runs.
  ASSERT_EQ(::stat(image_.c_str(), &st), 0);
  const std::vector<std::uint8_t> before = read_file(image_);
  CommandResult r = ferry("cat Docs:Inner:b");
  ASSERT_TRUE(r.ok()) << err();
  EXPECT_EQ(r.output, "bravo");
  r = ferry("cat --rsrc Docs:Inner:b");
  EXPECT_EQ(r.output, "resource");
  // top has no resource fork: that is an empty output with success, unlike a directory or a
  // missing name, which give status 1.
  r = ferry("cat --rsrc top");
  ASSERT_TRUE(r.ok()) << err();
  EXPECT_EQ(r.output, "");
  // A fork longer than one transfer, through a pipe.
  r = ferry("cat big | cksum");
  const std::string host = dir_.file("big.host");
  ASSERT_TRUE(write_file(host, big));
  // cksum reads standard input on both sides, so no file name is printed and the lines can be
  // compared whole. They hold a checksum and the length, so lost or repeated bytes would show.
  EXPECT_EQ(r.output, run_command("cksum < " + shell_quote(host)).output);
  EXPECT_EQ(ferry("cat Docs").status, 1);
  EXPECT_EQ(ferry("cat nothing").status, 1);
  struct stat after {};
  ASSERT_EQ(::stat(image_.c_str(), &after), 0);
  EXPECT_EQ(read_file(image_), before);
  // Equal bytes alone would also pass if cat wrote the same contents back; the modification time,
  // down to the nanosecond, shows a write as well.
  EXPECT_EQ(after.st_mtim.tv_sec, st.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
}

TEST_F(WholeDiskVerbs, HelpDescribesTheNewVerbs) {
  // Run without ferry(), which would put the image path before the arguments.
  CommandResult r = run_command(shell_quote(ferry_binary()) + " --help");
  ASSERT_TRUE(r.ok()) << r.output;
  // The two spaces in front look for the verb as an indented entry, so "cat" inside a longer word
  // does not count.
  for (const char* verb : {"cat", "label", "attr", "mv"})
    EXPECT_NE(r.output.find(std::string("  ") + verb), std::string::npos) << verb << r.output;
  r = run_command(shell_quote(ferry_binary()) + " " + shell_quote(image_) + " ls --help");
  EXPECT_NE(r.output.find("-l"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("-R"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace ferry::test

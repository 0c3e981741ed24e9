// ferry get, put, mkdir, rmdir and rm on diskette images made by hformat, with hfsutils
// as the peer that reads what ferry wrote and writes what ferry reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "btree/check.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/test_volume.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"

namespace ferry::test {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The words of `text` (split at spaces and line ends), in their order.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text + " ") {
    if (c != ' ' && c != '\n') {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

using test::ferry_binary;

class FerryGetPut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    image_ = dir_.file("mac.img");
    host_ = dir_.file("host");
    ::mkdir(host_.c_str(), 0755);
    ::mkdir(dir_.file("config").c_str(), 0755);
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }

  // ferry IMAGE ARGS, run in the host folder with an options folder of its own.
  CommandResult ferry(const std::string& args) {
    return run_command("cd " + shell_quote(host_) + " && XDG_CONFIG_HOME=" +
                       shell_quote(dir_.file("config")) + " " + shell_quote(ferry_binary()) +
                       " " + shell_quote(image_) + " " + args);
  }
  CommandResult hfs(const std::string& commands) { return run_hfs_on(image_, commands); }
  // The checker's findings on the image as ferry left it.
  std::vector<std::string> check_image() {
    TestVolume v(read_file(image_));
    if (v.command('f') != 0) return {"the image does not mount"};
    return volume_check(v.vs);
  }
  void expect_clean() {
    const std::vector<std::string> problems = check_image();
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }
  std::string host(const std::string& name) const { return host_ + "/" + name; }
  std::vector<std::uint8_t> hfs_data(const std::string& mac_path) {
    const std::string out = dir_.file("hcopy.out");
    std::remove(out.c_str());
    CommandResult r = hfs("hcopy -r " + shell_quote(":" + mac_path) + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return read_file(out);
  }
  std::optional<MacFile> hfs_file(const std::string& mac_path) {
    const std::string out = dir_.file("hcopy.bin");
    std::remove(out.c_str());
    CommandResult r = hfs("hcopy -m " + shell_quote(":" + mac_path) + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return macbinary_decode(read_file(out));
  }
  void hfs_put(const MacFile& f) {
    const std::string in = dir_.file("in.bin");
    ASSERT_TRUE(write_file(in, macbinary_encode(f)));
    CommandResult r = hfs("hcopy -m " + shell_quote(in) + " " + shell_quote(":" + f.name));
    ASSERT_TRUE(r.ok()) << r.output;
  }

  TempDir dir_;
  std::string image_;
  std::string host_;
};

TEST_F(FerryGetPut, PutFilesOfEverySizeReadBackByHfsutils) {
  const std::vector<std::size_t> sizes = {0, 1, 511, 512, 513, 2048, 2049, 8192, 100000};
  std::string args = "put";
  for (std::size_t n : sizes) {
    const std::string name = "f" + std::to_string(n) + ".bin";
    ASSERT_TRUE(write_file(host(name), pattern_bytes(n, static_cast<unsigned>(n))));
    args += " " + name;
  }
  CommandResult r = ferry(args);
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "");  // nothing is printed on success
  expect_clean();
  for (std::size_t n : sizes) {
    const std::string name = "f" + std::to_string(n) + ".bin";
    EXPECT_EQ(hfs_data(name), pattern_bytes(n, static_cast<unsigned>(n))) << name;
  }
  // New files take the type and creator of their extension.
  auto f = hfs_file("f513.bin");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, "BINA");
  EXPECT_EQ(f->creator, "hDmp");
}

// put reads its host paths from the command line itself, around the options wherever
// they stand: the files copied, in their order, are those the grammar names.
TEST_F(FerryGetPut, PutTakesItsHostPathsWhereverTheOptionsStand) {
  for (const char* name : {"a", "b", "-5", "--to"}) ASSERT_TRUE(write_file(host(name), bytes(name)));
  struct Case {
    const char* args;
    int status;
    const char* copied;  // the host paths put -v reports, in order
    const char* folder;  // where they went
  };
  const Case cases[] = {
      {"put -v a b --to Docs", 0, "a b", "Docs"},
      {"put --to Docs -v a b", 0, "a b", "Docs"},
      {"put -v a --to Docs b", 0, "a b", "Docs"},
      {"put -v --to=Docs a b", 0, "a b", "Docs"},
      {"put -v a --raw-names b", 0, "a b", ""},
      {"put -v --type TEXT --creator ttxt a b", 0, "a b", ""},
      // A word of a leading '-' and a digit is a path; so is a flag's rest of one.
      {"put -v a -5 b", 0, "a -5 b", ""},
      {"put -v a -r5 b", 0, "a -5 b", ""},
      // "--" before any path makes every word after it a path.
      {"put -v -- --to a", 0, "--to a", ""},
      {"put -v -- -5 -v", 2, "", ""},
      {"put -v -r- --to a", 0, "--to a", ""},
      {"put -v a b --", 0, "a b", ""},
      // After a path, "--" and "++" end put's words: what follows is not expected.
      {"put -v a -- b", 2, "", ""},
      {"put -v a ++ b", 2, "", ""},
      {"put -v a b --to", 2, "", ""},
      {"put --to Docs", 2, "", ""},
      {"put -v a --bogus b", 2, "", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
    const CommandResult made = ferry("mkdir Docs");
    ASSERT_TRUE(made.ok()) << made.output;
    const CommandResult r = ferry(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
    const std::vector<std::string> paths = words(c.copied);
    std::string expected;
    for (const std::string& path : paths) expected += "copied\t" + path + "\t" + path + "\n";
    if (c.status == 0) {
      EXPECT_EQ(r.output, expected) << c.args;
    } else {
      EXPECT_EQ(r.output.find("copied"), std::string::npos) << c.args << ": " << r.output;
    }
    // hfsutils finds them there, and nothing else.
    const CommandResult ls = hfs(std::string("hls -1a :") + c.folder);
    ASSERT_TRUE(ls.ok()) << ls.output;
    std::vector<std::string> want = paths;
    if (std::string(c.folder).empty()) want.push_back("Docs");
    std::vector<std::string> got = words(ls.output);
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << c.args;
  }
}

// put -r keeps the paths below the folders it walks in buffers of its own: a tree whose
// paths fill several of them arrives whole, each file from its own path (here each of
// a distinct size, as hfsutils lists it).
TEST_F(FerryGetPut, PutRecursiveOfAFolderOfManyLongPathsCopiesEachFile) {
  const std::string deep = "deep/" + std::string(31, 'a') + "/" + std::string(31, 'b');
  ASSERT_TRUE(run_command("mkdir -p " + shell_quote(host(deep))).ok());
  constexpr int kFiles = 700;  // about 100 bytes of path each: more than 64 KiB in all
  auto name_of = [](int i) { return "file " + std::to_string(i) + " " + std::string(20, 'x'); };
  for (int i = 0; i < kFiles; ++i)
    ASSERT_TRUE(write_file(host(deep + "/" + name_of(i)), std::string(static_cast<std::size_t>(i + 1), 'z')));
  const CommandResult r = ferry("put -r deep");
  ASSERT_TRUE(r.ok()) << r.output;
  const CommandResult ls = hfs("hls -l " + shell_quote(":deep:" + std::string(31, 'a') + ":" + std::string(31, 'b')));
  ASSERT_TRUE(ls.ok()) << ls.output;
  std::map<std::string, std::string> sizes;  // name -> data fork size, as hls -l shows them
  std::istringstream lines(ls.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, codes, rsrc, data, month, day, time;
    fields >> kind >> codes >> rsrc >> data >> month >> day >> time;
    std::string name;
    std::getline(fields, name);
    sizes[name.substr(name.find_first_not_of(' '))] = data;
  }
  ASSERT_EQ(sizes.size(), std::size_t{kFiles});
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(sizes[name_of(i)], std::to_string(i + 1)) << name_of(i);
}

// A host file's modification time beyond the last date HFS can hold (here in the year
// 2286, beyond what nanoseconds in 64 bits reach) gives the last Mac date.
TEST_F(FerryGetPut, PutGivesAFileFromBeyondTheMacDatesTheLastOne) {
  ASSERT_TRUE(write_file(host("far"), bytes("far")));
  const struct timespec times[2] = {{10000000000, 0}, {10000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, host("far").c_str(), times, 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(host("far").c_str(), &st), 0);
  if (st.st_mtim.tv_sec != 10000000000) GTEST_SKIP() << "the host file system cannot hold the time";
  ASSERT_TRUE(ferry("put far").ok());
  const CommandResult listed = ferry("ls -l");
  ASSERT_TRUE(listed.ok()) << listed.output;
  EXPECT_NE(listed.output.find("\t2040-02-06T06:28:15\tfar\n"), std::string::npos) << listed.output;
}

TEST_F(FerryGetPut, PutIntoADirectoryWithTypeCreatorAndText) {
  ASSERT_TRUE(ferry("mkdir Docs").ok());
  ASSERT_TRUE(ferry("mkdir Docs:Old").ok());
  ASSERT_TRUE(write_file(host("note.txt"), bytes("line one\r\nline two\r\n\x1a")));
  CommandResult r = ferry("put --dos-text --type ttro --creator ttxt note.txt --to Docs:Old");
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  EXPECT_EQ(hfs_data("Docs:Old:note.txt"), bytes("line one\rline two\r"));
  auto f = hfs_file("Docs:Old:note.txt");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->type, "ttro");
  EXPECT_EQ(f->creator, "ttxt");
  EXPECT_EQ(ferry("put --type abc --creator abcd note.txt").status, 2);
  EXPECT_EQ(ferry("put --type abcd note.txt").status, 2);
  EXPECT_EQ(ferry("put --to Missing note.txt").status, 1);
}

// A Unix text file keeps its lines: each LF becomes a CR, as hcopy reads it back and as
// ferry's own text get gives it again with DOS line ends.
TEST_F(FerryGetPut, UnixTextKeepsItsLines) {
  ASSERT_TRUE(write_file(host("unix.txt"), bytes("one\ntwo\n\nfour\x1a" "five\n")));
  CommandResult r = ferry("put --dos-text unix.txt");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(hfs_data("unix.txt"), bytes("one\rtwo\r\rfour\x1a" "five\r"));
  r = ferry("get --dos-text -o back.txt unix.txt");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("back.txt")), bytes("one\r\ntwo\r\n\r\nfour\x1a" "five\r\n\x1a"));
}

TEST_F(FerryGetPut, HfsutilsFileTravelsThroughSideFilesAndBackUnchanged) {
  MacFile original{"Both Forks", "APPL", "abcd", pattern_bytes(70000, 1), pattern_bytes(31920, 2)};
  hfs_put(original);
  CommandResult r = ferry("get -f --dos-names " + shell_quote("Both Forks") + " .");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("BothFork.m~")), original.data);
  EXPECT_EQ(read_file(host("BothFork.m~r")), original.resource);
  EXPECT_EQ(read_file(host("BothFork.m~f")), bytes("APPLabcd"));

  // Back onto a fresh volume, the Finder side file named first: the order given does
  // not matter.
  std::string error;
  ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
  r = ferry("put BothFork.m~f BothFork.m~r BothFork.m~");
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  auto back = hfs_file("BothFork");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, original.data);
  EXPECT_EQ(back->resource, original.resource);
  EXPECT_EQ(back->type, "APPL");
  EXPECT_EQ(back->creator, "abcd");
}

// An empty fork makes an empty host file in place of what the host held: a stale side
// file of an earlier copy never goes back into the Mac file as one of its parts.
TEST_F(FerryGetPut, EmptyForksReplaceWhatTheHostHeld) {
  hfs_put(MacFile{"Empty", "TEXT", "ttxt", {}, {}});
  const MacFile data_only{"Data Only", "TEXT", "ttxt", bytes("only data"), {}};
  hfs_put(data_only);
  ASSERT_TRUE(write_file(host("Empty"), bytes("older bytes")));
  ASSERT_TRUE(write_file(host("DataOnly.m~r"), bytes("another file's resources")));
  CommandResult r = ferry("get Empty");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("Empty")), bytes(""));
  r = ferry("get -f --dos-names 'Data Only'");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("DataOnly.m~")), data_only.data);
  EXPECT_EQ(read_file(host("DataOnly.m~r")), bytes(""));
  EXPECT_EQ(read_file(host("DataOnly.m~f")), bytes("TEXTttxt"));

  // Back onto a fresh volume, the file has no resource fork.
  std::string error;
  ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
  r = ferry("put DataOnly.m~ DataOnly.m~r DataOnly.m~f");
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  r = hfs("hls -l");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("TEXT/ttxt"), std::string::npos) << r.output;
  auto back = hfs_file("DataOnly");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, data_only.data);
  EXPECT_TRUE(back->resource.empty());
}

// A file without type and creator (all eight bytes zero) gets all three side files, the
// Finder one with its eight zero bytes: an older one of the name is replaced, and the copy
// back gives the file no type and creator again. One with them gets all three, under a
// base name from -o too.
TEST_F(FerryGetPut, FullCopyOfAFileWithoutTypeAndCreatorHasAZeroFinderSideFile) {
  hfs_put(MacFile{"Blank", "TEXT", "ttxt", bytes("blank data"), bytes("blank rsrc")});
  CommandResult r = ferry("attr --type '\\x00\\x00\\x00\\x00' --creator '\\x00\\x00\\x00\\x00' Blank");
  ASSERT_TRUE(r.ok()) << r.output;
  ASSERT_TRUE(write_file(host("Blank.m~f"), bytes("APPLold!")));  // from an earlier copy
  r = ferry("get -f Blank");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("Blank.m~")), bytes("blank data"));
  EXPECT_EQ(read_file(host("Blank.m~r")), bytes("blank rsrc"));
  EXPECT_EQ(read_file(host("Blank.m~f")), std::vector<std::uint8_t>(8, 0));
  r = ferry("rm Blank");
  ASSERT_TRUE(r.ok()) << r.output;
  r = ferry("put Blank.m~ Blank.m~r Blank.m~f");
  ASSERT_TRUE(r.ok()) << r.output;
  auto back = hfs_file("Blank");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, bytes("blank data"));
  EXPECT_EQ(back->resource, bytes("blank rsrc"));
  EXPECT_EQ(back->type, std::string(4, '\0'));
  EXPECT_EQ(back->creator, std::string(4, '\0'));

  hfs_put(MacFile{"Typed", "APPL", "abcd", bytes("typed"), {}});
  r = ferry("get -f -o Other Typed");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("Other.m~")), bytes("typed"));
  EXPECT_EQ(read_file(host("Other.m~r")), bytes(""));
  EXPECT_EQ(read_file(host("Other.m~f")), bytes("APPLabcd"));
}

// A side file the host cannot take (a folder stands at its name) fails with its message
// and status 1; the other side files are written all the same. Text mode converts the
// data fork only.
TEST_F(FerryGetPut, FullCopyWritesTheOtherSideFilesWhenOneCannotBeWritten) {
  hfs_put(MacFile{"Note", "TEXT", "ttxt", bytes("one\rtwo\r"), bytes("r\rr")});
  ASSERT_EQ(::mkdir(host("Note.m~").c_str(), 0755), 0);
  CommandResult r = ferry("get -f -t Note");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Note.m~: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("File transfer error."), std::string::npos) << r.output;
  EXPECT_EQ(read_file(host("Note.m~r")), bytes("r\rr"));
  EXPECT_EQ(read_file(host("Note.m~f")), bytes("TEXTttxt"));

  ASSERT_EQ(::rmdir(host("Note.m~").c_str()), 0);
  for (const char* side : {"Note.m~r", "Note.m~f"}) ASSERT_EQ(::remove(host(side).c_str()), 0);
  ASSERT_EQ(::mkdir(host("Note.m~r").c_str(), 0755), 0);
  r = ferry("get -f -t Note");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Note.m~r: "), std::string::npos) << r.output;
  EXPECT_EQ(read_file(host("Note.m~")), bytes("one\ntwo\n"));
  EXPECT_EQ(read_file(host("Note.m~f")), bytes("TEXTttxt"));
}

// Side files go back to the Mac file named by everything before their suffix, dots
// included: two files whose names differ only after a dot stay two files.
TEST_F(FerryGetPut, SideFilesWithDotsInTheirStemGoBackToTwoFiles) {
  const MacFile cdv{"HardPressed.CDV", "CDEV", "HPrs", pattern_bytes(3000, 1), pattern_bytes(700, 2)};
  const MacFile fxt{"HardPressed.FXT", "FXTn", "HPrs", pattern_bytes(5000, 3), pattern_bytes(900, 4)};
  std::string names;
  for (const MacFile* f : {&cdv, &fxt}) {
    ASSERT_TRUE(write_file(host(f->name + ".m~"), f->data));
    ASSERT_TRUE(write_file(host(f->name + ".m~r"), f->resource));
    ASSERT_TRUE(write_file(host(f->name + ".m~f"), bytes(f->type + f->creator)));
    for (const char* suffix : {".m~f", ".m~", ".m~r"}) names += " " + f->name + suffix;
  }
  CommandResult r = ferry("put" + names);
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  r = hfs("hls -l");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("CDEV/HPrs"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("FXTn/HPrs"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("HardPressed\n"), std::string::npos) << r.output;
  for (const MacFile* f : {&cdv, &fxt}) {
    auto back = hfs_file(f->name);
    ASSERT_TRUE(back) << f->name;
    EXPECT_EQ(back->data, f->data) << f->name;
    EXPECT_EQ(back->resource, f->resource) << f->name;
    EXPECT_EQ(back->type + back->creator, f->type + f->creator) << f->name;
  }
  // An 8.3 name goes back as it always did.
  ASSERT_TRUE(write_file(host("README.M~R"), bytes("rsrc")));
  ASSERT_TRUE(ferry("put README.M~R").ok());
  EXPECT_NE(ferry("ls").output.find("\t0\t4\tREADME\n"), std::string::npos);
}

TEST_F(FerryGetPut, GetWithDosNamesNamesFilesAsTheWindowDoes) {
  const std::string src = dir_.file("src");
  ASSERT_TRUE(write_file(src, bytes("mac\rtext")));
  CommandResult r = hfs("hcopy -r " + shell_quote(src) + " ':Read Me.txt' && hcopy -r " +
                        shell_quote(src) + " ':letter to bob' && hcopy -r " + shell_quote(src) +
                        " ':report.final.doc'");
  ASSERT_TRUE(r.ok()) << r.output;
  r = ferry("get --dos-names 'Read Me.txt' 'letter to bob' report.final.doc");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("ReadMe.txt")), bytes("mac\rtext"));
  EXPECT_EQ(read_file(host("letterto.bob")), bytes("mac\rtext"));
  EXPECT_EQ(read_file(host("report.fin")), bytes("mac\rtext"));
  r = ferry("get --dos-text -o 'exact name.txt' 'read me.txt'");  // the catalog's case is ignored
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("exact name.txt")), bytes("mac\r\ntext\x1a"));
  ::mkdir(host("out").c_str(), 0755);
  r = ferry("get -o out/sub.bin 'letter to bob'");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("out/sub.bin")), bytes("mac\rtext"));
  EXPECT_EQ(ferry("get -o x 'letter to bob' report.final.doc").status, 2);
  EXPECT_EQ(ferry("get -o .. 'letter to bob'").status, 2);
}

// Every file of a get is found and named before the first is written: a destination
// folder that does not exist, or a path that names nothing, writes nothing anywhere.
// A put keeps each plain host file open from its check to its copy, as many as the
// descriptor limit leaves room for, and opens the others again for their copies: under a
// limit that holds a few of them, none, or all, every file of the batch arrives whole in
// its own Mac file, an AppleDouble pair and the side files of a full Mac copy among them
// (the folder's "._" file keeps the pair's probe although the folder gives many files).
TEST_F(FerryGetPut, APutOfMoreFilesThanItCanHoldOpenCopiesEveryFile) {
  constexpr int kPlainFiles = 60;
  const MacFile pair{"Pair", "APPL", "pair", pattern_bytes(3000, 7), pattern_bytes(700, 8)};
  const MacFile sides{"Sides", "TEXT", "side", pattern_bytes(2500, 9), pattern_bytes(900, 10)};
  hfs_put(pair);
  hfs_put(sides);
  ::mkdir(host("many").c_str(), 0755);
  ASSERT_TRUE(ferry("get -d Pair many").ok());
  ASSERT_TRUE(ferry("get -f Sides many").ok());
  struct stat st {};
  ASSERT_EQ(::stat(host("many/._Pair").c_str(), &st), 0);
  ASSERT_EQ(::stat(host("many/Sides.m~f").c_str(), &st), 0);
  for (int i = 0; i < kPlainFiles; ++i)
    ASSERT_TRUE(write_file(host("many/f" + std::to_string(i)), pattern_bytes(100 + 37 * i, 20 + i)));
  // The window is the limit less the descriptors open and a reserve of 64.
  for (const std::string limit : {"ulimit -n 72 && ", "ulimit -n 40 && ", ""}) {
    SCOPED_TRACE(limit);
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
    const CommandResult r = run_command("cd " + shell_quote(host_) + " && " + limit + "XDG_CONFIG_HOME=" +
                                        shell_quote(dir_.file("config")) + " " + shell_quote(ferry_binary()) +
                                        " " + shell_quote(image_) + " put many/*");
    ASSERT_TRUE(r.ok()) << r.output;
    expect_clean();
    for (int i = 0; i < kPlainFiles; ++i)
      EXPECT_EQ(hfs_data("f" + std::to_string(i)), pattern_bytes(100 + 37 * i, 20 + i)) << i;
    for (const MacFile* want : {&pair, &sides}) {
      const std::optional<MacFile> got = hfs_file(want->name);
      ASSERT_TRUE(got) << want->name;
      EXPECT_EQ(got->data, want->data) << want->name;
      EXPECT_EQ(got->resource, want->resource) << want->name;
      EXPECT_EQ(got->type + got->creator, want->type + want->creator) << want->name;
    }
    const CommandResult listed = hfs("hls -a");
    EXPECT_EQ(listed.output.find("._Pair"), std::string::npos) << listed.output;
  }
}

// Among many files from one folder (which the put lists once) a symbolic link is
// followed and a folder is refused, as when they are named alone; with -r a link to a
// folder is a folder.
TEST_F(FerryGetPut, LinksAndFoldersAmongManyFilesAreTakenAsAlone) {
  ::mkdir(host("many").c_str(), 0755);
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(write_file(host("many/f" + std::to_string(i)), pattern_bytes(50 + i, 40 + i)));
  ASSERT_EQ(::symlink("f3", host("many/link").c_str()), 0);
  for (const std::string args : {"put many/link", "put many/*"}) {
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
    const CommandResult r = ferry(args);
    ASSERT_TRUE(r.ok()) << args << ": " << r.output;
    EXPECT_EQ(hfs_data("link"), pattern_bytes(53, 43)) << args;
  }
  EXPECT_EQ(hfs_data("f11"), pattern_bytes(61, 51));
  ::mkdir(host("many/sub").c_str(), 0755);
  for (const std::string args : {"put many/sub", "put many/*"}) {
    const CommandResult r = ferry(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.output;
    EXPECT_NE(r.output.find("many/sub: not a file"), std::string::npos) << args << ": " << r.output;
  }
  expect_clean();
  // With -r the walk's own listing: the link to a file is followed, the folder and a link
  // to it become Mac folders.
  ASSERT_TRUE(write_file(host("many/sub/inner"), bytes("inside")));
  ASSERT_EQ(::symlink("sub", host("many/sublink").c_str()), 0);
  std::string error;
  ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
  const CommandResult r = ferry("put -r many/");
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  EXPECT_EQ(hfs_data("link"), pattern_bytes(53, 43));
  EXPECT_EQ(hfs_data("f11"), pattern_bytes(61, 51));
  EXPECT_EQ(hfs_data("sub:inner"), bytes("inside"));
  EXPECT_EQ(hfs_data("sublink:inner"), bytes("inside"));
}

TEST_F(FerryGetPut, AMissingDestinationFolderWritesNothing) {
  const std::string src = dir_.file("src");
  ASSERT_TRUE(write_file(src, bytes("text")));
  ASSERT_TRUE(hfs("hcopy -r " + shell_quote(src) + " :one && hcopy -r " + shell_quote(src) + " :two").ok());
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"get one two missing", "missing: no such folder on the host, nor file on the volume"},
      {"get one missing/", "missing/: no such folder on the host, nor file on the volume"},
      {"get -f one two out/missing", "out/missing: no such folder on the host"},
      {"get -m one two missing", "missing: no such folder on the host"},
      {"get one nothing two", "nothing: no such file on the volume"},
  };
  for (const auto& c : cases) {
    CommandResult r = ferry(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    CommandResult listed = run_command("ls -A " + shell_quote(host_));
    EXPECT_EQ(listed.output, "") << c.args;
  }
  // The last path is a Mac file when the volume has it and the host has no such folder.
  CommandResult r = ferry("get one two");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("two")), bytes("text"));
}

// Two different Mac files that would go to one host name refuse the whole batch, named
// both, before anything is written: the 8.3 mapping, names equal but for ASCII case (the
// DOS side finds either under the other), the same name in two folders with -m (whose
// names are taken exactly).
TEST_F(FerryGetPut, TwoMacFilesForOneHostNameRefuseTheBatch) {
  const std::string src = dir_.file("src");
  ASSERT_TRUE(write_file(src, bytes("text")));
  CommandResult r = hfs("hmkdir :A && hmkdir :B && hcopy -r " + shell_quote(src) + " ':Letter to Bob' && hcopy -r " +
                        shell_quote(src) + " ':Letter to Bobby' && hcopy -r " + shell_quote(src) +
                        " :A:notes && hcopy -r " + shell_quote(src) + " :B:NOTES && hcopy -r " +
                        shell_quote(src) + " :A:same && hcopy -r " + shell_quote(src) + " :B:same");
  ASSERT_TRUE(r.ok()) << r.output;
  ASSERT_TRUE(write_file(host("letterto.bob"), bytes("the host's own")));
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"get --dos-names 'Letter to Bob' 'Letter to Bobby'",
       "\"Letter to Bob\" and \"Letter to Bobby\" would both be copied to Letterto.Bob"},
      {"get --dos-names -t A:notes B:NOTES",
       "\"A:notes\" and \"B:NOTES\" would both be copied to NOTES"},
      {"get --dos-names -f A:notes B:NOTES",
       "\"A:notes\" and \"B:NOTES\" would both be copied to NOTES"},
      {"get A:same B:same", "\"A:same\" and \"B:same\" would both be copied to same"},
      {"get -m A:same B:same", "\"A:same\" and \"B:same\" would both be copied to same.bin"},
  };
  for (const auto& c : cases) {
    r = ferry(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    CommandResult listed = run_command("ls -A " + shell_quote(host_));
    EXPECT_EQ(listed.output, "letterto.bob\n") << c.args;
    EXPECT_EQ(read_file(host("letterto.bob")), bytes("the host's own")) << c.args;
  }
  // One file named twice is no clash.
  r = ferry("get A:notes a:NOTES");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("notes")), bytes("text"));
}

TEST_F(FerryGetPut, FailuresPrintTheErrorReportAndExitOne) {
  CommandResult r = ferry("get nothing");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("nothing"), std::string::npos) << r.output;
  ASSERT_TRUE(ferry("mkdir Full").ok());
  ASSERT_TRUE(write_file(host("a"), bytes("a")));
  ASSERT_TRUE(ferry("put a --to Full").ok());
  r = ferry("rmdir Full");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Can not delete non-empty directory."), std::string::npos) << r.output;
  r = ferry("rm Full");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Can not delete file."), std::string::npos) << r.output;
  EXPECT_EQ(ferry("mkdir Full").status, 1);
  r = ferry("get Full");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Can not process on directory Full."), std::string::npos) << r.output;
  ASSERT_TRUE(ferry("rm Full:a").ok());
  ASSERT_TRUE(ferry("rmdir Full").ok());
  expect_clean();
  r = hfs("hls -a");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "");
}

TEST_F(FerryGetPut, FullVolumeStopsWithInsufficientDiskSpace) {
  std::string args = "put";
  for (int i = 0; i < 20; ++i) {
    const std::string name = "big" + std::to_string(100 + i);
    ASSERT_TRUE(write_file(host(name), pattern_bytes(100 * 1024, i)));
    args += " " + name;
  }
  const std::vector<std::uint8_t> before = read_file(image_);
  CommandResult r = ferry(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Insufficient disk space."), std::string::npos) << r.output;
  // The batch is refused before anything is written.
  EXPECT_NE(r.output.find("nothing was copied"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image_), before);
}

// The free blocks of the image, as ferry info gives them (free sectors; a diskette's
// allocation blocks are 512 bytes), and a filler to leave about so many free.
class FerryPutFit : public FerryGetPut {
 protected:
  int free_blocks() {
    CommandResult r = ferry("info");
    EXPECT_TRUE(r.ok()) << r.output;
    const std::size_t tab = r.output.rfind('\t');
    return tab == std::string::npos ? -1 : std::atoi(r.output.c_str() + tab + 1);
  }
  // Fills the diskette through hfsutils until about `left` blocks are free.
  void fill_to(int left) {
    const int free = free_blocks();
    ASSERT_GT(free, left);
    ASSERT_TRUE(write_file(dir_.file("filler"), pattern_bytes(static_cast<std::size_t>(free - left) * 512, 5)));
    CommandResult r = hfs("hcopy -r " + shell_quote(dir_.file("filler")) + " :filler");
    ASSERT_TRUE(r.ok()) << r.output;
  }
};

// Sixty small files and one of 50,000 bytes add up to less than the bytes free, but
// each small file takes a whole block and the catalog must grow for them.
TEST_F(FerryPutFit, SmallFilesAreCountedInWholeBlocks) {
  fill_to(150);
  const int free = free_blocks();
  ASSERT_GE(free, 120);
  ASSERT_LT(free, 175);
  std::string small;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "s" + std::to_string(i);
    ASSERT_TRUE(write_file(host(name), pattern_bytes(40, i)));
    small += " " + name;
  }
  ASSERT_TRUE(write_file(host("last"), pattern_bytes(50000, 9)));
  ASSERT_LT(60 * 40 + 50000, free * 512);
  const std::vector<std::uint8_t> before = read_file(image_);
  CommandResult r = ferry("put" + small + " last");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Insufficient disk space."), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image_), before) << "the refused batch changed the volume";
  // Without the big one the batch fits.
  r = ferry("put" + small);
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  for (int i : {0, 31, 59}) EXPECT_EQ(hfs_data("s" + std::to_string(i)), pattern_bytes(40, i)) << i;
}

// A MacBinary file counts both its forks.
TEST_F(FerryPutFit, AMacBinaryFileThatDoesNotFitIsRefusedBeforeAnythingChanges) {
  fill_to(100);
  const int free = free_blocks();
  ASSERT_LT(free, 110);
  const MacFile both{"Both", "APPL", "abcd", pattern_bytes(30000, 1), pattern_bytes(30000, 2)};
  ASSERT_LT(both.data.size(), static_cast<std::size_t>(free) * 512);
  ASSERT_TRUE(write_file(host("both.bin"), macbinary_encode(both)));
  const std::vector<std::uint8_t> before = read_file(image_);
  CommandResult r = ferry("put -m both.bin");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Insufficient disk space."), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image_), before);
}

// A folder tree is one batch: its files in every folder (one name in three folders is
// three files), and the folders it makes, are counted together before the first folder
// is made, plainly and as MacBinary files.
TEST_F(FerryPutFit, AFolderTreeThatDoesNotFitIsRefusedWholeBeforeAnyFolderIsMade) {
  fill_to(120);
  const int free = free_blocks();
  ASSERT_LT(free, 130);
  // Each file fits alone; together they do not.
  const std::size_t third = static_cast<std::size_t>(free / 3 + 5) * 512;
  const std::vector<std::uint8_t> a = pattern_bytes(third, 1), b = pattern_bytes(third, 2),
                                  c = pattern_bytes(third, 3);
  for (const char* folder : {"tree", "tree/sub", "tree/sub/deep", "bins", "bins/sub"})
    ASSERT_EQ(::mkdir(host(folder).c_str(), 0755), 0) << folder;
  ASSERT_TRUE(write_file(host("tree/f"), a));
  ASSERT_TRUE(write_file(host("tree/sub/f"), b));
  ASSERT_TRUE(write_file(host("tree/sub/deep/f"), c));
  ASSERT_TRUE(write_file(host("bins/f.bin"), macbinary_encode(MacFile{"f", "TEXT", "ttxt", a, {}})));
  ASSERT_TRUE(write_file(host("bins/sub/f.bin"), macbinary_encode(MacFile{"f", "TEXT", "ttxt", b, c})));
  const std::vector<std::uint8_t> before = read_file(image_);
  for (const char* args : {"put -r tree", "put -r -m bins"}) {
    SCOPED_TRACE(args);
    CommandResult r = ferry(args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Insufficient disk space."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("nothing was copied"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(image_), before) << "the refused tree changed the volume";
  }
  // Without its deepest file the tree fits, folders and all.
  ASSERT_EQ(std::remove(host("tree/sub/deep/f").c_str()), 0);
  CommandResult r = ferry("put -r tree");
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  EXPECT_EQ(hfs_data("tree:f"), a);
  EXPECT_EQ(hfs_data("tree:sub:f"), b);
  r = hfs("hls :tree:sub:deep");
  EXPECT_TRUE(r.ok()) << r.output;
}

// A file is replaced by writing its new fork beside the old one, which goes only once
// the new one is whole: a replacement needs room for both, and the blocks it gives back
// serve the files after it in the batch.
TEST_F(FerryPutFit, AReplacementNeedsRoomBesideTheOldFileAndFreesItForTheFilesAfter) {
  fill_to(300);
  ASSERT_TRUE(write_file(host("a"), pattern_bytes(100 * 512, 1)));
  ASSERT_TRUE(ferry("put a").ok());
  const int free = free_blocks();
  ASSERT_GE(free, 180);
  // The new a fits, and b fits only in the room a gives back.
  ASSERT_TRUE(write_file(host("a"), pattern_bytes(100 * 512, 2)));
  ASSERT_TRUE(write_file(host("b"), pattern_bytes(static_cast<std::size_t>(free - 50) * 512, 3)));
  const std::vector<std::uint8_t> before = read_file(image_);
  CommandResult r = ferry("put b a");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Insufficient disk space. a and the files before it"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image_), before);
  EXPECT_EQ(hfs_data("a"), pattern_bytes(100 * 512, 1));
  r = ferry("put a b");
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean();
  EXPECT_EQ(hfs_data("a"), pattern_bytes(100 * 512, 2));
  EXPECT_EQ(hfs_data("b"), pattern_bytes(static_cast<std::size_t>(free - 50) * 512, 3));
  // A replacement of b, which fits in b's place but not beside it, keeps b whole.
  const int left = free_blocks();
  ASSERT_LT(left, free - 50);
  ASSERT_TRUE(write_file(host("b"), pattern_bytes(static_cast<std::size_t>(free - 60) * 512, 4)));
  const std::vector<std::uint8_t> with_b = read_file(image_);
  r = ferry("put b");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(read_file(image_), with_b);
  EXPECT_EQ(hfs_data("b"), pattern_bytes(static_cast<std::size_t>(free - 50) * 512, 3));
}

// An AppleDouble pair brings two forks to the count: a refusal still names the host file
// whose fork the room runs out at, before the pair, in it, or after it.
TEST_F(FerryPutFit, ARefusalNamesTheFileAnAppleDoublePairIsCountedBeside) {
  fill_to(300);
  const int free = free_blocks();
  ASSERT_GE(free, 180);
  // ._pair: an AppleDouble header file with one entry, a resource fork of `blocks` blocks.
  const auto write_pair = [&](int blocks) {
    const std::size_t length = static_cast<std::size_t>(blocks) * 512;
    std::vector<std::uint8_t> ad(38 + length, 0x5A);
    const std::uint32_t words[] = {0x00051607, 0x00020000, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i)
      for (int b = 0; b < 4; ++b) ad[i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * b));
    ad[24] = 0;
    ad[25] = 1;  // one entry: the resource fork, from byte 38 on
    const std::uint32_t entry[] = {2, 38, static_cast<std::uint32_t>(length)};
    for (std::size_t i = 0; i < 3; ++i)
      for (int b = 0; b < 4; ++b) ad[26 + i * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(entry[i] >> (24 - 8 * b));
    ASSERT_TRUE(write_file(host("pair"), pattern_bytes(512, 1)));
    ASSERT_TRUE(write_file(host("._pair"), ad));
  };
  ASSERT_TRUE(write_file(host("small"), pattern_bytes(512, 2)));
  ASSERT_TRUE(write_file(host("big"), pattern_bytes(static_cast<std::size_t>(free - 40) * 512, 3)));
  struct Case {
    int rsrc_blocks;
    const char* args;
    const char* named;
  };
  ASSERT_TRUE(write_file(host("medium"), pattern_bytes(30 * 512, 4)));
  // Every case leaves 10 blocks or more to spare for the catalog's growth either way.
  for (const Case& c : {Case{free - 20, "put small pair big", "big"}, Case{free + 10, "put small pair big", "pair"},
                        Case{20, "put pair big medium", "medium"}, Case{60, "put big pair", "pair"},
                        Case{20, "put big medium pair", "pair"}}) {
    write_pair(c.rsrc_blocks);
    const std::vector<std::uint8_t> before = read_file(image_);
    CommandResult r = ferry(c.args);
    EXPECT_EQ(r.status, 1) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(std::string("Insufficient disk space. ") + c.named + " and the files before it"),
              std::string::npos) << c.args << ": " << r.output;
    EXPECT_EQ(read_file(image_), before) << c.args;
  }
}

// The catalog takes "RÉSUMÉ" and "résumé" for one name, as it does "A" and "a": rm and
// put find the file under either spelling, and so do get and get -m.
TEST_F(FerryGetPut, GetFindsAFileUnderItsNameInAnotherCaseOfAccentedLetters) {
  ASSERT_TRUE(write_file(host("r\xC3\xA9sum\xC3\xA9"), bytes("cv")));
  ASSERT_TRUE(ferry("put " + shell_quote("r\xC3\xA9sum\xC3\xA9")).ok());
  for (const char* typed : {"R\xC3\x89SUM\xC3\x89", "r\xC3\x89sum\xC3\xA9"}) {
    CommandResult r = ferry("get -o got " + shell_quote(typed));
    ASSERT_TRUE(r.ok()) << typed << ": " << r.output;
    EXPECT_EQ(read_file(host("got")), bytes("cv")) << typed;
    r = ferry("get -m " + shell_quote(typed) + " -o got.bin");
    ASSERT_TRUE(r.ok()) << typed << ": " << r.output;
    auto f = macbinary_decode(read_file(host("got.bin")));
    ASSERT_TRUE(f) << typed;
    EXPECT_EQ(f->data, bytes("cv")) << typed;
  }
  // Accents still count: "resume" is another name.
  EXPECT_EQ(ferry("get -o got RESUME").status, 1);
}

// A file put under the name of an existing one in another case replaces it; the Mac
// file keeps its name, and the -v line names it so.
TEST_F(FerryGetPut, PutOverANameInAnotherCaseReplacesTheFileUnderItsOwnName) {
  ::mkdir(host("second").c_str(), 0755);
  ASSERT_TRUE(write_file(host("Notes.txt"), bytes("old")));
  ASSERT_TRUE(write_file(host("second/NOTES.TXT"), bytes("newer")));
  ASSERT_TRUE(ferry("put Notes.txt").ok());
  CommandResult r = ferry("put -v second/NOTES.TXT");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "copied\tsecond/NOTES.TXT\tNotes.txt\n");
  r = ferry("ls");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "f\t5\t0\tNotes.txt\n");
  EXPECT_EQ(hfs_data("Notes.txt"), bytes("newer"));
  expect_clean();
}

// rmdir refuses a missing name, a file and a directory with entries, each with its own
// message, and leaves the image as it was.
TEST_F(FerryGetPut, RmdirSaysWhyItRefuses) {
  ASSERT_TRUE(write_file(host("f"), bytes("f")));
  ASSERT_TRUE(ferry("put f").ok());
  ASSERT_TRUE(ferry("mkdir Full").ok());
  ASSERT_TRUE(ferry("put f --to Full").ok());
  const std::vector<std::uint8_t> before = read_file(image_);
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"Missing", "Missing: no such directory on the volume"},
      {"Full:Missing", "Full:Missing: no such directory on the volume"},
      {"f", "f: not a directory"},
      {"Full", "Can not delete non-empty directory."},
  };
  for (const auto& c : cases) {
    CommandResult r = ferry(std::string("rmdir ") + c.path);
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.path << ": " << r.output;
  }
  EXPECT_EQ(read_file(image_), before);
}

// A name the volume cannot hold whole (more than 31 characters, or a NUL) is refused
// with a message before anything is written: mkdir, put (also of a side file, and with a
// good file before it in the batch), and the names that find a file (rm of a longer
// name must not delete the file its first 31 characters name).
TEST_F(FerryGetPut, OverlongAndNulNamesAreRefusedWithTheVolumeUnchanged) {
  const std::string fits(31, 'n');
  const std::string longer = fits + "x";
  ASSERT_TRUE(write_file(host(fits), bytes("kept")));
  ASSERT_TRUE(ferry("put " + fits).ok());
  ASSERT_TRUE(write_file(host("ok.txt"), bytes("ok")));
  ASSERT_TRUE(write_file(host(longer), bytes("long")));
  ASSERT_TRUE(write_file(host(longer + ".m~r"), bytes("rsrc")));
  const std::vector<std::uint8_t> before = read_file(image_);
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
      {"mkdir " + longer, "31 characters"},
      {"mkdir " + fits + "x:Sub", "31 characters"},
      {"mkdir 'nul\\x00name'", "NUL"},
      {"put ok.txt " + longer, "31 characters"},
      {"put " + shell_quote(longer + ".m~r"), "31 characters"},
      {"put ok.txt --to " + longer, "31 characters"},
      {"rm " + longer, "31 characters"},
      {"get " + longer + " -o got", "31 characters"},
  };
  for (const auto& c : cases) {
    CommandResult r = ferry(c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
  EXPECT_EQ(read_file(image_), before);
  EXPECT_FALSE(file_exists(host("got")));
  EXPECT_EQ(hfs_data(fits), bytes("kept"));
  // 31 Mac Roman characters fit, however many UTF-8 bytes they take.
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "\xC3\xA9";
  ASSERT_TRUE(write_file(host(accented), bytes("e")));
  CommandResult r = ferry("put " + accented);
  ASSERT_TRUE(r.ok()) << r.output;
  ASSERT_TRUE(ferry("mkdir " + accented + "x").status == 2);
  EXPECT_EQ(hfs_data(std::string(31, '\x8E')), bytes("e"));
  expect_clean();
}

// A name typed decomposed (a letter, then its combining accent, as macOS writes names)
// names the same file as the composed one; a host file named so replaces it.
TEST_F(FerryGetPut, DecomposedNamesFindTheComposedFile) {
  const std::string composed = "r\xC3\xA9sum\xC3\xA9";      // résumé
  const std::string decomposed = "re\xCC\x81sume\xCC\x81";  // re + U+0301 ...
  ASSERT_TRUE(write_file(host(composed), bytes("cv")));
  ASSERT_TRUE(ferry("put " + composed).ok());
  CommandResult r = ferry("get -o got " + decomposed);
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("got")), bytes("cv"));
  ::mkdir(host("nfd").c_str(), 0755);
  ASSERT_TRUE(write_file(host("nfd/" + decomposed), bytes("new cv")));
  r = ferry("put nfd/" + decomposed);
  ASSERT_TRUE(r.ok()) << r.output;
  r = ferry("ls");
  EXPECT_EQ(r.output, "f\t6\t0\t" + composed + "\n");
  EXPECT_EQ(hfs_data("r\x8Esum\x8E"), bytes("new cv"));
}

TEST_F(FerryGetPut, ReadOnlyImageRefusesEveryChange) {
  ASSERT_TRUE(write_file(host("a"), bytes("a")));
  ASSERT_TRUE(ferry("put a").ok());
  ASSERT_TRUE(ferry("mkdir D").ok());
  ASSERT_EQ(::chmod(image_.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::vector<std::uint8_t> before = read_file(image_);
  // As root every file is writable: run as nobody, for whom the image is read-only.
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  auto as_nobody = [&](const std::string& args) {
    return run_command("cd / && XDG_CONFIG_HOME=/nonexistent " + nobody +
                       shell_quote(ferry_binary()) + " " + shell_quote(image_) + " " + args);
  };
  for (const std::string& args : std::vector<std::string>{"mkdir New", "rmdir D", "rm a", "put " + shell_quote(host("a"))}) {
    CommandResult r = as_nobody(args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.output;
    EXPECT_NE(r.output.find("The diskette in drive A: is write protected"), std::string::npos)
        << args << ": " << r.output;
  }
  EXPECT_EQ(read_file(image_), before);
  ::chmod(image_.c_str(), 0644);
}


// A diskette whose free space lies in 1 KB holes, made by hfsutils (filled with 1 KB files
// by hcopy, then every other one deleted by hdel): each hole is two allocation blocks,
// and the catalog, grown by hfsutils while it filled, has used its master block extents.
class FerryFragmented : public FerryGetPut {
 protected:
  void SetUp() override {
    FerryGetPut::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(fragment_in_kilobyte_holes(image_, &error)) << error;
    free_at_start_ = free_blocks();
    ASSERT_GT(free_at_start_, 1000u);
    ASSERT_EQ(be16(image_bytes(kMasterBlockSector * 512 + 0x96 + 10, 2).data()), 22u)
        << "the catalog's three master block extents are in use";
  }

  // Free allocation blocks as ferry info reports them (a diskette block is one sector).
  std::uint32_t free_blocks() {
    CommandResult r = ferry("info");
    EXPECT_TRUE(r.ok()) << r.output;
    return static_cast<std::uint32_t>(std::stoul(r.output.substr(r.output.rfind('\t') + 1)));
  }
  std::vector<std::uint8_t> image_bytes(std::size_t at, std::size_t n) {
    const std::vector<std::uint8_t> all = read_file(image_);
    if (all.size() < at + n) return std::vector<std::uint8_t>(n, 0);
    return {all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + n)};
  }
  static std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
  static std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
  static constexpr std::size_t kMasterBlockSector = 2;
  // The volume bitmap: sector 3 on, one bit per block.
  std::vector<std::uint8_t> bitmap() { return image_bytes(3 * 512, (2874 + 7) / 8); }
  std::uint32_t catalog_size() { return be32(image_bytes(kMasterBlockSector * 512 + 0x92, 4).data()); }
  // Leaf records of the extents tree (its header node's count).
  std::uint32_t overflow_records() {
    TestVolume v(read_file(image_));
    if (v.command('f') != 0) return 0xFFFFFFFF;
    std::vector<std::uint8_t> node(512);
    if (cache_read(v.vs, kTreeExtents, 0, node.data()) != 0) return 0xFFFFFFFF;
    return be32(node.data() + header::kLeafRecords);
  }
  // hls -laR succeeds and names every file of `names`.
  void expect_listed(const std::vector<std::string>& names) {
    CommandResult r = hfs("hls -laR");
    ASSERT_TRUE(r.ok()) << r.output;
    for (const std::string& n : names) EXPECT_NE(r.output.find(n), std::string::npos) << n;
  }

  std::uint32_t free_at_start_ = 0;
};

TEST_F(FerryFragmented, OneBytePutAndAFileLargerThanAnyHole) {
  ASSERT_TRUE(write_file(host("one"), bytes("x")));
  CommandResult r = ferry("put one");
  ASSERT_TRUE(r.ok()) << r.output;
  // 100 KB over 2-block holes: 100 runs, three in the catalog record, the others in
  // overflow records of three.
  const std::vector<std::uint8_t> big = pattern_bytes(100 * 1024, 7);
  ASSERT_TRUE(write_file(host("big"), big));
  const std::uint32_t overflow_before = overflow_records();
  r = ferry("put big");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(overflow_records(), overflow_before + 33);
  expect_clean();
  expect_listed({"one", "big"});
  EXPECT_EQ(hfs_data("one"), bytes("x"));
  EXPECT_EQ(hfs_data("big"), big);
  // ferry's own reader follows the overflow records too.
  ::mkdir(host("back").c_str(), 0755);
  r = ferry("get big back");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(read_file(host("back/big")), big);
  EXPECT_EQ(free_blocks(), free_at_start_ - 1 - 200);
}

TEST_F(FerryFragmented, ManyPutsGrowTheCatalogOverHoles) {
  ASSERT_TRUE(ferry("mkdir Many").ok());
  const std::uint32_t catalog_before = catalog_size();
  const std::uint32_t overflow_before = overflow_records();
  // Names of 31 characters: three records a leaf, more than the catalog's free nodes hold.
  std::string args = "put --to Many";
  std::vector<std::string> names;
  for (int i = 0; i < 900; ++i) {
    names.push_back("a-name-of-thirty-one-chars-" + std::to_string(1000 + i));
    ASSERT_TRUE(write_file(host(names.back()), pattern_bytes(1 + i % 512, i)));
    args += " " + names.back();
  }
  CommandResult r = ferry(args);
  ASSERT_TRUE(r.ok()) << r.output;
  // The catalog grew, its new runs recorded in overflow records of the extents tree.
  EXPECT_GT(catalog_size(), catalog_before);
  EXPECT_GT(overflow_records(), overflow_before);
  expect_clean();
  expect_listed({names.front(), names.back()});
  for (int i : {0, 450, 899})
    EXPECT_EQ(hfs_data("Many:" + names[i]), pattern_bytes(1 + i % 512, i)) << names[i];
}

TEST_F(FerryFragmented, DeletingAManyRunFileGivesBackItsBlocksAndOverflowRecords) {
  const std::vector<std::uint8_t> bitmap_before = bitmap();
  const std::uint32_t overflow_before = overflow_records();
  ASSERT_TRUE(write_file(host("spread"), pattern_bytes(60 * 1024, 3)));
  ASSERT_TRUE(ferry("put spread").ok());
  ASSERT_GT(overflow_records(), overflow_before);
  ASSERT_TRUE(ferry("rm spread").ok());
  expect_clean();
  EXPECT_EQ(overflow_records(), overflow_before);
  EXPECT_EQ(free_blocks(), free_at_start_);
  EXPECT_EQ(bitmap(), bitmap_before);
}

// A file of exactly the free space fits, on a fresh diskette and on the fragmented one;
// one block more is refused before anything changes.
TEST_F(FerryFragmented, AFileOfExactlyTheFreeSpaceFitsAndOneBlockMoreDoesNot) {
  const std::string fragmented = dir_.file("fragmented.img");
  ASSERT_TRUE(write_file(fragmented, read_file(image_)));
  const std::string fresh = dir_.file("fresh.img");
  std::string error;
  ASSERT_TRUE(make_hfs_image(fresh, 2880, "Fresh", &error)) << error;
  for (const std::string& base : {fresh, fragmented}) {
    SCOPED_TRACE(base);
    ASSERT_TRUE(write_file(image_, read_file(base)));
    const std::uint32_t free = free_blocks();
    const std::vector<std::uint8_t> exact = pattern_bytes(std::size_t{free} * 512, free);
    ASSERT_TRUE(write_file(host("exact"), exact));
    CommandResult r = ferry("put exact");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(free_blocks(), 0u);
    expect_clean();
    expect_listed({"exact"});
    EXPECT_EQ(hfs_data("exact"), exact);

    ASSERT_TRUE(write_file(image_, read_file(base)));
    ASSERT_TRUE(write_file(host("over"), pattern_bytes(std::size_t{free} * 512 + 1, free)));
    r = ferry("put over");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Insufficient disk space."), std::string::npos) << r.output;
    EXPECT_TRUE(read_file(image_) == read_file(base)) << "the refused put changed the image";
    expect_clean();
  }
}

}  // namespace
}  // namespace ferry::test

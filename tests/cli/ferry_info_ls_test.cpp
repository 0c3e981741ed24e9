// ferry info and ferry ls, run as the built program: the fixtures' volumes, volumes
// hfsutils writes (partitions, accented names), read-only use, exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/mount.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"

namespace ferry {
namespace {

using test::shell_quote;

// Runs the built ferry program through the shell and compares its stdout, stderr and exit status
// with what each test expects. Images are fixtures copied into a temporary directory by
// FixtureCopy, or volumes made by hfsutils in the tests that begin with REQUIRE_HFSUTILS. ferry()
// turns one command line into one FerryRun, and info_line() works out the line info should print
// from the image's own bytes, so that expectation does not pass through ferry.
struct FerryRun {
  int status = -1;
  std::string out;
  std::string err;
};

using test::ferry_binary;

// Runs ferry with `args` (already quoted for the shell), stdout and stderr apart.
FerryRun ferry(const std::string& args) {
  test::TempDir dir;
  const std::string err = dir.file("stderr");
  // run_command() gives back one output string, so stderr goes to a file of its own and is read
  // afterwards. The arguments are pasted in as they stand, which lets a caller pass several words
  // or its own quotes.
  test::CommandResult r =
      test::run_command(shell_quote(ferry_binary()) + " " + args + " 2>" + shell_quote(err));
  const auto e = test::read_file(err);
  return FerryRun{r.status, r.output, std::string(e.begin(), e.end())};
}

std::string fixture(const std::string& name) { return std::string(FERRY_FIXTURES_DIR) + "/" + name; }

// A copy of a fixture, so that nothing can touch the original.
class FixtureCopy {
 public:
  explicit FixtureCopy(const std::string& name) : path_(dir_.file(name)) {
    // Fatal gtest assertions cannot be used in a constructor, so the result is kept for the tests
    // to ask through ok().
    ok_ = test::write_file(path_, test::read_file(fixture(name)));
  }
  bool ok() const { return ok_; }
  std::string arg() const { return shell_quote(path_); }
  const std::string& path() const { return path_; }

 private:
  // Declared before path_, because members are initialised in this order and path_ is made from
  // dir_.
  test::TempDir dir_;
  std::string path_;
  bool ok_ = false;
};

// "NAME\tTOTAL\tFREE\n" from the master block at volume sector `start`.
std::string info_line(const std::string& path, std::uint32_t start = 0) {
  const auto image = test::read_file(path);
  const std::uint8_t* m = image.data() + (std::size_t{start} + kMasterBlockSector) * kSectorSize;
  // The master block counts allocation blocks while info prints 512-byte sectors: with blocks of
  // 2048 bytes spb is 4, and 1000 blocks come out as 4000.
  const std::uint32_t spb = be32(m + mdb::kBlockSize) / 512;
  // The name is a length byte followed by that many characters. The bytes are not converted, so an
  // accented name would differ from ferry's UTF-8 output.
  const std::string name(reinterpret_cast<const char*>(m + mdb::kVolumeName + 1), m[mdb::kVolumeName]);
  return name + "\t" + std::to_string(be16(m + mdb::kTotalBlocks) * spb) + "\t" +
         std::to_string(be16(m + mdb::kFreeBlocks) * spb) + "\n";
}

// One row of the table; expected is the whole of stdout, so a missing, extra or reordered line
// fails.
struct FixtureListing {
  const char* image;
  const char* args;   // after IMAGE
  const char* expected;
};

// The first number is a file's data length (L513 shows 513) or a folder's count of entries:
// SubSubDir shows 1, and its own listing has one file.
TEST(FerryFixtures, ListAsTheirReadmeDescribes) {
  // A path may have colons at both ends, as :SubDir: does. An empty folder prints nothing and
  // still exits 0. L131072 comes before L2 because names are ordered by character, not by number.
  const FixtureListing cases[] = {
      {"opf-hello-world.img", "ls", "f\t19\t0\thelloworld.txt\n"},
      {"cp2-simple-linux.po", "ls SubDir:SubSubDir", "f\t17\t0\tsub-sub-dir-file\n"},
      {"cp2-simple-linux.po", "ls :SubDir:", "f\t13\t0\tsub-dir-file\nd\t1\t0\tSubSubDir\n"},
      {"cp2-simple-gsos.po", "ls Sub-Folder",
       "f\t42\t0\tFinder.Data\nf\t0\t31920\tHardPressed.CDV\n"},
      {"cp2-simple-gsos.po", "ls 'Empty Folder'", ""},
      {"cp2-simple-gsos.po", "ls SIZES",
       "f\t0\t0\tL0\nf\t1\t0\tL1\nf\t131072\t0\tL131072\nf\t131073\t0\tL131073\nf\t2\t0\tL2\n"
       "f\t511\t0\tL511\nf\t512\t0\tL512\nf\t513\t0\tL513\nf\t8192\t0\tL8192\n"},
      {"cp2-apm-prodos-hfs.iso", "ls", "f\t0\t31920\tHardPressed.CDV\n"},
  };
  for (const FixtureListing& c : cases) {
    FixtureCopy copy(c.image);
    ASSERT_TRUE(copy.ok()) << c.image;
    FerryRun r = ferry(copy.arg() + " " + c.args);
    EXPECT_EQ(r.status, 0) << c.image << " " << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.expected) << c.image << " " << c.args;
  }
}

TEST(FerryFixtures, InfoReportsNameAndSectors) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"opf-hello-world.img", 0}, {"opf-JW_disk9_hfstest_9.img", 0}, {"cp2-simple-gsos.po", 0},
      {"cp2-apm-prodos-hfs.iso", 1604}};
  for (const auto& [name, start] : cases) {
    FixtureCopy copy(name);
    ASSERT_TRUE(copy.ok());
    FerryRun r = ferry(copy.arg() + " info");
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, info_line(copy.path(), start)) << name;
  }
  // The apm volume's free space as hfsutils reports it: 771584 bytes.
  FixtureCopy apm("cp2-apm-prodos-hfs.iso");
  // 771584 / 512 = 1507 sectors. The figure does not come from info_line(), so it also catches a
  // mistake shared with ferry. The tab and newline pin it to the last field.
  EXPECT_NE(ferry(apm.arg() + " info").out.find("\t1507\n"), std::string::npos);
}

TEST(FerryFixtures, DesktopFilesOnlyWithDashA) {
  FixtureCopy copy("opf-JW_disk9_hfstest_9.img");
  ASSERT_TRUE(copy.ok());
  FerryRun plain = ferry(copy.arg() + " ls");
  FerryRun all = ferry(copy.arg() + " ls -a");
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(all.status, 0);
  EXPECT_EQ(plain.out.find("Desktop"), std::string::npos);
  EXPECT_NE(all.out.find("f\t0\t14174\tDesktop\n"), std::string::npos);
  // 18 lines against 19: -a adds the Desktop line and nothing else.
  EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 18);
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 19);
}

TEST(FerryFixtures, MfsVolumeIsRefusedWithAMessage) {
  FixtureCopy copy("cp2-MCUS-mfs-dc42.img.bin");
  ASSERT_TRUE(copy.ok());
  for (const char* verb : {"info", "ls"}) {
    FerryRun r = ferry(copy.arg() + " " + verb);
    EXPECT_EQ(r.status, 1) << verb;
    EXPECT_TRUE(r.out.empty()) << verb;
    EXPECT_EQ(r.err,
              "This is an MFS volume (the flat Macintosh File System of the first Macs' 400K "
              "diskettes), not HFS; ferry reads HFS volumes only\n")
        << verb;
  }
}

TEST(FerryReadOnly, InfoAndLsLeaveTheImageUntouched) {
  FixtureCopy copy("cp2-simple-linux.po");
  ASSERT_TRUE(copy.ok());
  // An old modification time, so that any write would show.
  ASSERT_TRUE(test::run_command("touch -d 2001-01-01 " + copy.arg()).ok());
  struct stat before {};
  ASSERT_EQ(stat(copy.path().c_str(), &before), 0);
  // Reading may move the access time, so only modification time and content are compared.
  const auto bytes = test::read_file(copy.path());
  for (const char* args : {"info", "ls", "ls SubDir", "ls Nowhere"}) ferry(copy.arg() + " " + args);
  struct stat after {};
  ASSERT_EQ(stat(copy.path().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(test::read_file(copy.path()), bytes);
}

TEST(FerryUsage, ErrorsExitTwoWithUsageAndHelpNamesEveryVerb) {
  FixtureCopy copy("opf-hello-world.img");
  // In turn: nothing at all, an image without a verb, an unknown verb, an unknown option, one
  // argument too many, and partition 0, where numbers start at 1.
  for (const std::string& args : {std::string(""), copy.arg(), copy.arg() + " frobnicate",
                                  copy.arg() + " ls --bogus", copy.arg() + " ls a b",
                                  "--partition 0 " + copy.arg() + " ls"}) {
    FerryRun r = ferry(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Usage: ferry"), std::string::npos) << args;
    EXPECT_TRUE(r.out.empty()) << args;
  }
  // A word in the verb's place that is no verb is named as such.
  for (const std::string& args : {copy.arg() + " frobnicate", "--partition 1 " + copy.arg() + " frobnicate x"})
    EXPECT_EQ(ferry(args).err.rfind("ferry: unknown verb \"frobnicate\"\n", 0), 0u) << args;
  FerryRun help = ferry("--help");
  EXPECT_EQ(help.status, 0);
  // The verbs are read from the source header itself, so one added there but absent from the help
  // text fails without a change here.
  std::ifstream list(std::string(FERRY_TEST_DATA_DIR) + "/../../cli/verb_list.h");
  std::string line;
  int verbs = 0;
  while (std::getline(list, line)) {
    if (line.rfind("FERRY_VERB(", 0) != 0) continue;
    // 11 is the length of FERRY_VERB with its opening bracket. In FERRY_VERB(ls) the closing
    // bracket is at 13, so 13 - 11 = 2 characters are taken.
    const std::string verb = line.substr(11, line.find(')') - 11);
    ++verbs;
    // The newline and the spaces tie the verb to the start of a help row; a bare ls could match
    // inside another word.
    EXPECT_NE(help.out.find("\n  " + verb + " "), std::string::npos) << verb;
  }
  // If the header could not be opened, the loop would check nothing and pass; this makes that a
  // failure.
  EXPECT_GE(verbs, 2);
}

TEST(FerryErrors, EngineFailuresExitOneWithTheErrorReport) {
  FixtureCopy copy("cp2-simple-linux.po");
  FerryRun file_as_dir = ferry(copy.arg() + " ls chunks.cpp");
  EXPECT_EQ(file_as_dir.status, 1);
  EXPECT_EQ(file_as_dir.err, "Change directory error.\n");
  FerryRun missing = ferry(shell_quote(copy.path() + ".missing") + " ls");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos);
}

// --- volumes hfsutils writes --------------------------------------------------------

// The Mac Roman names used here, and their UTF-8 spellings.
const std::pair<std::string, std::string> kNames[] = {
    {"Caf\x8e", "Caf\xc3\xa9"},
    {"\x83" "cole", "\xc3\x89" "cole"},
    {"Stra\xa7" "e", "Stra\xc3\x9f" "e"},
    {"\x80rger", "\xc3\x84rger"},
    {"plain", "plain"},
};

TEST(FerryHfsutils, AccentedNamesShowInUtf8AndTypeInUtf8) {
  REQUIRE_HFSUTILS();
  test::TempDir dir;
  const std::string img = dir.file("acc.img");
  // Names go to hfsutils as Mac Roman bytes, where 8e is e acute, so ferry has to convert names it
  // did not write.
  std::string script = "hmkdir " + shell_quote(":R\x8esum\x8es") + " && ";
  for (const auto& n : kNames)
    script += "hcopy " + shell_quote(test::small_file()) + " " + shell_quote(":R\x8esum\x8es:" + n.first) + " && ";
  // Each command above ends in &&, so the chain needs a last command that succeeds.
  script += "true";
  auto image = test::hfs_image(img, 2880, "Acc\x8ents", script);
  ASSERT_FALSE(image.empty());

  FerryRun info = ferry(shell_quote(img) + " info");
  EXPECT_EQ(info.out.substr(0, info.out.find('\t')), "Acc\xc3\xa9nts");

  FerryRun r = ferry(shell_quote(img) + " ls " + shell_quote("R\xc3\xa9sum\xc3\xa9s"));
  ASSERT_EQ(r.status, 0) << r.err;
  FerryRun raw = ferry("--raw-names " + shell_quote(img) + " ls " + shell_quote("R\x8esum\x8es"));
  ASSERT_EQ(raw.status, 0) << raw.err;

  // Both list the entries in the catalog's leaf order, each in its own spelling.
  std::vector<std::string> utf8_lines, raw_lines;
  std::istringstream a(r.out), b(raw.out);
  for (std::string l; std::getline(a, l);) utf8_lines.push_back(l.substr(l.rfind('\t') + 1));
  for (std::string l; std::getline(b, l);) raw_lines.push_back(l.substr(l.rfind('\t') + 1));
  ASSERT_EQ(raw_lines.size(), std::size(kNames));
  // Both sizes are asserted first because the loop below uses one index for both lists.
  ASSERT_EQ(utf8_lines.size(), std::size(kNames));
  test::TestVolume v(image);
  ASSERT_EQ(v.enter("R\x8esum\x8es"), 0);
  EXPECT_EQ(raw_lines, test::leaf_order(image, current_dir_id(v.vs)));
  for (std::size_t i = 0; i < raw_lines.size(); ++i) {
    // Leaf order need not be the order of kNames, so the raw name finds its pair, and the UTF-8
    // name in the same row must be that pair's other half.
    for (const auto& n : kNames) {
      if (n.first == raw_lines[i]) {
        EXPECT_EQ(utf8_lines[i], n.second);
      }
    }
  }
  // A name Mac Roman cannot hold is a usage error.
  FerryRun bad = ferry(shell_quote(img) + " ls " + shell_quote("\xe2\x98\x83"));
  EXPECT_EQ(bad.status, 2);
}

TEST(FerryHfsutils, ControlCharactersAndBackslashesAreEscapedBothWays) {
  REQUIRE_HFSUTILS();
  test::TempDir dir;
  const std::string img = dir.file("ctl.img");
  const std::string small = shell_quote(test::small_file());
  auto image = test::hfs_image(
      img, 2880, "Ctl",
      "hmkdir " + shell_quote(":Tab\there") + " && hcopy " + small + " " + shell_quote(":Tab\there:Icon\r") +
          " && hcopy " + small + " " + shell_quote(":Tab\there:back\\slash") + " && hcopy " + small + " " +
          shell_quote(":Tab\there:two\nlines"));
  ASSERT_FALSE(image.empty());
  FerryRun root = ferry(shell_quote(img) + " ls");
  // The three copied files make the count 3. The tab in the name is printed as a backslash and a
  // t, so the line keeps its four fields.
  EXPECT_EQ(root.out, "d\t3\t0\tTab\\there\n") << root.err;
  FerryRun inside = ferry(shell_quote(img) + " ls " + shell_quote("Tab\\there"));
  ASSERT_EQ(inside.status, 0) << inside.err;
  std::vector<std::string> names;
  std::istringstream lines(inside.out);
  // With control characters escaped, one line is one entry and the name is what follows the last
  // tab.
  for (std::string l; std::getline(lines, l);) names.push_back(l.substr(l.rfind('\t') + 1));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Icon\\r", "back\\\\slash", "two\\nlines"}));
  // The raw bytes pass unchanged.
  FerryRun raw = ferry("--raw-names " + shell_quote(img) + " ls");
  // Here the name brings a tab of its own, so the line cannot be split at tabs and is compared
  // whole.
  EXPECT_EQ(raw.out, "d\t3\t0\tTab\there\n");
}

// Writes an Apple partition map with two HFS partitions into a blank image.
void write_two_partition_map(const std::string& path, std::uint32_t sectors) {
  // sectors has to be above 4064, or the unsigned size of the last partition wraps round. With
  // 12000 it is 12000 - 4064 = 7936.
  std::vector<std::uint8_t> image(std::size_t{sectors} * kSectorSize, 0);
  put_be16(image.data(), apm::kSignatureDriver);
  const struct {
    const char* type;
    std::uint32_t start, size;
  } entries[] = {{"Apple_partition_map", 1, 63}, {"Apple_HFS", 64, 4000}, {"Apple_HFS", 4064, sectors - 4064}};
  for (int i = 0; i < 3; ++i) {
    std::uint8_t* s = image.data() + (i + 1) * kSectorSize;
    put_be16(s, apm::kSignatureMap);
    put_be32(s + apm::kMapEntries, 3);
    put_be32(s + apm::kStart, entries[i].start);
    put_be32(s + apm::kSize, entries[i].size);
    // The image is zero-filled, and the longest text, 19 characters, fits the map's 32-byte fields
    // with its closing zero.
    std::strcpy(reinterpret_cast<char*>(s + apm::kName), entries[i].type);
    std::strcpy(reinterpret_cast<char*>(s + apm::kType), entries[i].type);
  }
  test::write_file(path, image);
}

TEST(FerryHfsutils, PartitionedImageListsEachPartition) {
  REQUIRE_HFSUTILS();
  test::TempDir dir;
  const std::string img = dir.file("cart.img");
  write_two_partition_map(img, 12000);
  // Partition numbers count the HFS entries alone: 1 is the volume at sector 64 and 2 the one at
  // 4064, though they are the second and third entries of the map.
  ASSERT_TRUE(test::hformat_image(img, "First", 1));
  ASSERT_TRUE(test::hformat_image(img, "Second", 2));
  ASSERT_TRUE(test::run_hfs_on(img, "hmkdir :One", 1).ok());
  ASSERT_TRUE(test::run_hfs_on(img, "hcopy " + shell_quote(test::small_file()) + " :Two", 2).ok());

  FerryRun one = ferry(shell_quote(img) + " ls");
  EXPECT_EQ(one.out, "d\t0\t0\tOne\n") << one.err;
  EXPECT_EQ(ferry(shell_quote(img) + " info").out, info_line(img, 64));
  FerryRun two = ferry("--partition 2 " + shell_quote(img) + " ls");
  EXPECT_EQ(two.out, "f\t11\t0\tTwo\n") << two.err;
  EXPECT_EQ(ferry("--partition 2 " + shell_quote(img) + " info").out, info_line(img, 4064));
  // The map has three entries but two HFS ones, so there is no partition 3. That gives status 1,
  // unlike partition 0, which is a usage error.
  FerryRun three = ferry("--partition 3 " + shell_quote(img) + " ls");
  EXPECT_EQ(three.status, 1);
  EXPECT_TRUE(three.out.empty());
}

TEST(FerryHfsutils, LargeBareVolumeIsACartridgeFromSectorZero) {
  REQUIRE_HFSUTILS();
  test::TempDir dir;
  const std::string img = dir.file("bare.img");
  // 5000 sectors is more than the 2880 of a 1440K diskette, and no partition map says where the
  // volume starts.
  auto image = test::hfs_image(img, 5000, "Bare", "hmkdir :Inside");
  ASSERT_FALSE(image.empty());
  FerryRun r = ferry(shell_quote(img) + " ls");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "d\t0\t0\tInside\n");
}

}  // namespace
}  // namespace ferry

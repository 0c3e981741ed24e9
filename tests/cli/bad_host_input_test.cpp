// Host files and names that do not behave: files that shrink, vanish or grow while they
// are copied, files this user may not read, a host disk that is full, symbolic links in
// the destination folder, names with path separators or control characters on either
// side. Each ends with a clear message, nothing written outside the destination folder,
// and nothing lost on the volume.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "btree/check.h"
#include "files/catalog_record.h"
#include "files/fork_reader.h"
#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/recording_report.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;

using test::ferry_binary;

std::vector<std::uint8_t> pattern(std::size_t n, int seed = 0) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 4096);
  return b;
}

// Every path below `root`, for telling that nothing was written where it should not be.
std::set<std::string> tree_of(const std::string& root) {
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.insert(e.path().string());
  return paths;
}

// A report sink that does something to the host file at the n-th progress step of a copy
// (its start the first).
class MeddlingSink : public RecordingSink {
 public:
  void progress_started() override {
    RecordingSink::progress_started();
    step();
  }
  void progress_fraction(int percent, ProgressOf of) override {
    RecordingSink::progress_fraction(percent, of);
    step();
  }
  int at = 0;
  std::function<void()> meddle;

 private:
  void step() {
    if (++steps_ == at && meddle) meddle();
  }
  int steps_ = 0;
};

// --- the engine: a host file that changes under a copy --------------------------------

class HostFileChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    const std::string one = shell_quote(small_file());
    image = hfs_image(dir.file("v.img"), 4000, "Meddled", "hcopy " + one + " :Before && hmkdir :Kept");
    ASSERT_FALSE(image.empty());
    host = std::make_unique<HostFs>(std::map<char, std::string>{{'C', dir.path()}});
    v = std::make_unique<TestVolume>(image, 0x80);
    v->vs.host = host.get();
    v->report.sink = &sink;
    ASSERT_EQ(v->command('f'), 0);
  }
  // Copies host file `name` into the Mac file of the same name; the sink meddles.
  std::int16_t put(const std::string& name, std::size_t size) {
    v->report.entry_data_length = static_cast<std::uint32_t>(size);
    Call q;
    q.mode = 1;
    std::snprintf(q.name, sizeof q.name, "%s", name.c_str());
    q.source_path = "C:\\" + name;
    return v->command('q', q);
  }
  std::vector<std::uint8_t> mac_data(const std::string& name) {
    ForkReader reader(v->vs);
    std::vector<std::uint8_t> out;
    if (reader.open(kRootDirId, name.c_str(), 1) != 1) return out;
    std::vector<std::uint8_t> chunk(65536);
    for (std::int32_t n; (n = reader.read(chunk.data(), 65536)) > 0;) out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    return out;
  }
  void expect_volume_sound() {
    std::vector<std::string> problems;
    EXPECT_EQ(volume_check(v->vs, problems), 0) << ::testing::PrintToString(problems);
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(v->vs, kRootDirId, "Before", kRecFile, rec), 1);
    EXPECT_EQ(mac_data("Before"), read_file(small_file()));
    EXPECT_EQ(catalog_find(v->vs, kRootDirId, "Kept", kRecDirectory, rec), 1);
  }

  TempDir dir;
  std::vector<std::uint8_t> image;
  std::unique_ptr<HostFs> host;
  MeddlingSink sink;
  std::unique_ptr<TestVolume> v;
};

TEST_F(HostFileChanges, AFileThatShrinksDuringTheCopyGivesWhatWasRead) {
  const std::size_t size = 200 * 1024;
  const std::vector<std::uint8_t> bytes = pattern(size);
  ASSERT_TRUE(write_file(dir.file("shrinks"), bytes));
  sink.at = 3;  // after the second chunk of 8,192 bytes
  sink.meddle = [&] { ::truncate(dir.file("shrinks").c_str(), 100 * 1024); };
  EXPECT_EQ(put("shrinks", size), RESULT_OK);
  // What the copy read: the stream's buffer held the first 64 KiB, the rest is what
  // the shortened file still had.
  const std::vector<std::uint8_t> got = mac_data("shrinks");
  EXPECT_EQ(got, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100 * 1024));
  expect_volume_sound();
}

TEST_F(HostFileChanges, AFileThatVanishesDuringTheCopyIsCopiedAsItWasOpened) {
  const std::size_t size = 150 * 1024;
  ASSERT_TRUE(write_file(dir.file("vanishes"), pattern(size, 3)));
  sink.at = 2;
  sink.meddle = [&] { fs::remove(dir.file("vanishes")); };
  EXPECT_EQ(put("vanishes", size), RESULT_OK);
  EXPECT_EQ(mac_data("vanishes"), pattern(size, 3));
  expect_volume_sound();
}

// The room for a copy is counted from the size the file has when it is opened: a file
// that grows beyond it fails the copy, which then leaves nothing of itself.
TEST_F(HostFileChanges, AFileThatGrowsDuringTheCopyFailsAndLeavesNothing) {
  const std::size_t size = 100 * 1024;
  const auto grow = [&](const std::string& name) {
    return [this, name] {
      const std::vector<std::uint8_t> more = pattern(200 * 1024, 5);
      std::FILE* f = std::fopen(dir.file(name).c_str(), "ab");
      ASSERT_NE(f, nullptr);
      std::fwrite(more.data(), 1, more.size(), f);
      std::fclose(f);
    };
  };
  const std::uint16_t free_before = be16(v->vs.mdb.data() + mdb::kFreeBlocks);
  ASSERT_TRUE(write_file(dir.file("grows"), pattern(size, 1)));
  sink.at = 3;
  sink.meddle = grow("grows");
  EXPECT_EQ(put("grows", size), ERR_TRANSFER);
  CatalogRecord rec;
  EXPECT_EQ(catalog_find(v->vs, kRootDirId, "grows", kRecFile, rec), 0);
  EXPECT_EQ(be16(v->vs.mdb.data() + mdb::kFreeBlocks), free_before);
  // A file it was to replace stays as it was (expect_volume_sound reads "Before").
  ASSERT_TRUE(write_file(dir.file("Before"), pattern(size, 2)));
  sink = MeddlingSink{};
  sink.at = 3;
  sink.meddle = grow("Before");
  EXPECT_EQ(put("Before", size), ERR_TRANSFER);
  EXPECT_EQ(be16(v->vs.mdb.data() + mdb::kFreeBlocks), free_before);
  expect_volume_sound();
}

TEST_F(HostFileChanges, AFileThatIsGoneBeforeItsCopyFailsAndLeavesNoMacFile) {
  EXPECT_EQ(put("never there", 10), ERR_TRANSFER);
  CatalogRecord rec;
  EXPECT_EQ(catalog_find(v->vs, kRootDirId, "never there", kRecFile, rec), 0);
  expect_volume_sound();
}

// --- ferry with bad host input ----------------------------------------------------------

class BadHostInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    if (!file_exists(ferry_binary())) GTEST_SKIP() << "no ferry at " << ferry_binary();
    // Another user must be able to reach everything here.
    ::chmod(dir.path().c_str(), 0777);
    image = dir.file("mac.img");
    host = dir.file("host");
    out = dir.file("out");
    fs::create_directories(host);
    fs::create_directories(out);
    fs::create_directories(dir.file("config"));
    for (const std::string& d : {host, out, dir.file("config")}) ::chmod(d.c_str(), 0777);
    std::string error;
    ASSERT_TRUE(make_hfs_image(image, 2880, "Host", &error)) << error;
    ASSERT_TRUE(run_hfs_on(image, "hcopy " + shell_quote(small_file()) + " :Before && hmkdir :Kept").ok());
    ::chmod(image.c_str(), 0666);
  }
  void TearDown() override {
    if (HasFailure()) dir.keep();
  }
  // ferry IMAGE ARGS in the host folder; `as_nobody` runs it as user 65534.
  CommandResult ferry(const std::string& args, bool as_nobody = false) {
    const std::string who = as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    return run_command("cd " + shell_quote(host) + " && XDG_CONFIG_HOME=" + shell_quote(dir.file("config")) +
                       " " + who + shell_quote(ferry_binary()) + " " + shell_quote(image) + " " + args);
  }
  // The volume still holds what it held, and checks clean.
  void expect_volume_sound() {
    TestVolume v(read_file(image));
    ASSERT_EQ(v.command('f'), 0);
    std::vector<std::string> problems;
    EXPECT_EQ(volume_check(v.vs, problems), 0) << ::testing::PrintToString(problems);
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(v.vs, kRootDirId, "Kept", kRecDirectory, rec), 1);
    ForkReader reader(v.vs);
    ASSERT_EQ(reader.open(kRootDirId, "Before", 1), 1);
    std::vector<std::uint8_t> got(100);
    got.resize(static_cast<std::size_t>(std::max(0, reader.read(got.data(), 100))));
    EXPECT_EQ(got, read_file(small_file()));
  }
  bool can_switch_user() {
    return ::geteuid() == 0 && run_command("setpriv --reuid=65534 --regid=65534 --clear-groups true").ok();
  }

  TempDir dir;
  std::string image, host, out;
};

TEST_F(BadHostInput, AnUnreadableFileIsRefusedBeforeTheVolumeChanges) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  ASSERT_TRUE(write_file(host + "/first", std::string("readable\n")));
  ASSERT_TRUE(write_file(host + "/secret", std::string("not for you\n")));
  ::chmod((host + "/first").c_str(), 0644);
  ::chmod((host + "/secret").c_str(), 0600);
  const std::vector<std::uint8_t> before = read_file(image);
  const CommandResult r = ferry("put first secret", true);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("secret: Permission denied"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image), before) << "the volume changed";
}

TEST_F(BadHostInput, AFolderThatCannotBeWrittenStopsTheGet) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  const std::string locked = dir.file("locked");
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0555);
  const std::vector<std::uint8_t> before = read_file(image);
  const CommandResult r = ferry("get Before " + shell_quote(locked), true);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("File transfer error."), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_EQ(read_file(image), before);
}

// An image without write permission bits is write-protected, also for root, who could
// write it: a verb that writes refuses as on any protected image and leaves it as it was.
TEST_F(BadHostInput, AnImageWithoutWriteBitsIsWriteProtectedEvenForRoot) {
  ASSERT_TRUE(write_file(host + "/six", std::string("6bytes")));
  ::chmod(image.c_str(), 0444);
  const std::vector<std::uint8_t> before = read_file(image);
  for (const char* args : {"put six", "mkdir New"}) {
    const CommandResult r = ferry(args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.output;
    EXPECT_NE(r.output.find("The diskette in drive A: is write protected"), std::string::npos) << r.output;
  }
  EXPECT_EQ(read_file(image), before);
  ::chmod(image.c_str(), 0666);
  expect_volume_sound();
}

TEST_F(BadHostInput, AFullHostDiskFailsTheGetWithTheTransferError) {
  const CommandResult r = ferry("get Before -o /dev/full");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("File transfer error."), std::string::npos) << r.output;
  expect_volume_sound();
}

// A get that the host stops part way, with a refused write (the file size limit, its
// signal ignored) or by ending the process (the same limit's signal): nothing of the
// file under its name or beside it; a file it was to replace stays as it was (a process
// ended during a replacement may leave the hidden temporary file beside it).
TEST_F(BadHostInput, AGetStoppedPartWayLeavesNoPartOfTheFile) {
  const std::string big = dir.file("big.bin");
  ASSERT_TRUE(write_file(big, pattern(40000)));
  ASSERT_TRUE(run_hfs_on(image, "hcopy -r " + shell_quote(big) + " :Big").ok());
  const std::vector<std::uint8_t> older = {'o', 'l', 'd', 'e', 'r'};
  struct Case {
    const char* signal;  // the shell's setting of SIGXFSZ
    bool replaces;
  };
  for (const Case& c : {Case{"trap '' XFSZ", false}, Case{"trap - XFSZ", false}, Case{"trap '' XFSZ", true},
                        Case{"trap - XFSZ", true}}) {
    SCOPED_TRACE(std::string(c.signal) + (c.replaces ? ", replacing" : ""));
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.replaces) {
      ASSERT_TRUE(write_file(out + "/Big", older));
    }
    const CommandResult r = run_command(std::string(c.signal) + "; ulimit -f 16; cd " + shell_quote(host) +
                                        " && XDG_CONFIG_HOME=" + shell_quote(dir.file("config")) + " " +
                                        shell_quote(ferry_binary()) + " " + shell_quote(image) +
                                        " get Before Big " + shell_quote(out));
    EXPECT_NE(r.status, 0) << r.output;
    if (std::string(c.signal) == "trap '' XFSZ") {
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(r.output.find("Big: File too large; File transfer error."), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(out + "/Before"), read_file(small_file()));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
    if (c.replaces) {
      EXPECT_EQ(read_file(out + "/Big"), older);
      if (std::string(c.signal) == "trap '' XFSZ") {
        EXPECT_EQ(names, (std::set<std::string>{"Before", "Big"}));
      }
    } else {
      EXPECT_EQ(names, std::set<std::string>{"Before"});
    }
  }
  expect_volume_sound();
}

TEST_F(BadHostInput, ASymbolicLinkInTheDestinationIsNotFollowed) {
  const std::string victim = dir.file("victim");
  ASSERT_TRUE(write_file(victim, std::string("keep me\n")));
  // Under the file's full name, and under its 8.3 name in another case.
  for (const char* c : {"Before", "before"}) {
    const std::string link = out + "/" + c;
    fs::create_symlink(victim, link);
    const std::string flags = std::string(c) == "Before" ? "" : "--dos-names ";
    const CommandResult r = ferry("get " + flags + "Before " + shell_quote(out));
    EXPECT_EQ(r.status, 1) << c << ": " << r.output;
    EXPECT_NE(r.output.find("File transfer error."), std::string::npos) << r.output;
    EXPECT_EQ(read_file(victim), std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'}));
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
  }
}

TEST_F(BadHostInput, AFileThatKeepsGrowingIsReportedAsChanged) {
  const std::string grows = host + "/grows";
  ASSERT_TRUE(write_file(grows, pattern(1000)));
  // A writer that appends until it is stopped.
  const std::string pid_file = dir.file("writer.pid");
  ASSERT_TRUE(run_command("(while :; do echo more >> " + shell_quote(grows) + "; done) >/dev/null 2>&1 & echo $! > " +
                          shell_quote(pid_file))
                  .ok());
  // The writer may get no time while ferry runs on a loaded machine, and then the copy
  // rightly succeeds: try again (from a short file) until a run overlapped the writer.
  CommandResult r;
  for (int attempt = 0; attempt < 20; ++attempt) {
    fs::resize_file(grows, 1000);
    for (int i = 0; i < 500 && fs::file_size(grows) <= 1000; ++i) ::usleep(10000);
    ASSERT_GT(fs::file_size(grows), 1000u);
    r = ferry("put grows");
    if (r.status != 0) break;
  }
  run_command("kill $(cat " + shell_quote(pid_file) + ")");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("grows: the file changed while it was copied"), std::string::npos) << r.output;
  expect_volume_sound();
}

// Mac names that hold what a host path would take apart: each file lands inside the
// destination folder under its full name with '/' as ':' ("." and ".." as "_" and
// "__"), control characters kept (the classic "Icon\r"); with --dos-names under a name
// made safe, or refused with the transfer error.
TEST_F(BadHostInput, MacNamesWithSeparatorsOrControlsStayInTheDestination) {
  const std::string one = shell_quote(small_file());
  ASSERT_TRUE(run_hfs_on(image, "hcopy " + one + " ':a/b' && hcopy " + one + " ':c\\d' && hcopy " + one +
                                    " ':..' && hcopy " + one + " ':ctl" + std::string("\x01") + "x' && hcopy " + one +
                                    " ':nl" + std::string("\n") + "y'")
                  .ok());
  const std::set<std::string> outside = tree_of(dir.path());
  struct Case {
    std::string mac;   // as typed (UTF-8)
    std::string host;  // the full host name made
    std::string dos;   // the 8.3 name made, empty when refused
  };
  const Case cases[] = {{"a/b", "a:b", "ab"},
                        {"c\\d", "c\\d", "cd"},
                        {"..", "__", ""},
                        {"ctl\x01x", "ctl\x01x", "ctlx"},
                        {"nl\ny", "nl\ny", "nly"}};
  for (const Case& c : cases) {
    CommandResult r = ferry("get " + shell_quote(c.mac) + " " + shell_quote(out));
    EXPECT_EQ(r.status, 0) << c.mac << ": " << r.output;
    EXPECT_EQ(read_file(out + "/" + c.host), read_file(small_file())) << c.mac;
    r = ferry("get --dos-names " + shell_quote(c.mac) + " " + shell_quote(out));
    if (c.dos.empty()) {
      EXPECT_EQ(r.status, 1) << c.mac << ": " << r.output;
      EXPECT_NE(r.output.find("File transfer error."), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.status, 0) << c.mac << ": " << r.output;
      EXPECT_EQ(read_file(out + "/" + c.dos), read_file(small_file())) << c.mac;
    }
  }
  // Only new files in the destination folder.
  for (const std::string& path : tree_of(dir.path())) {
    if (!outside.count(path)) {
      EXPECT_EQ(fs::path(path).parent_path().string(), out) << path;
    }
  }
  expect_volume_sound();
}

// Host names with what a Mac path would take apart: a colon becomes the Mac name's '/'
// (as macOS maps it), a backslash and a tab are kept.
TEST_F(BadHostInput, HostNamesWithSeparatorsOrControlsAreMappedOrRefused) {
  ASSERT_TRUE(write_file(host + "/a:b", std::string("colon\n")));
  ASSERT_TRUE(write_file(host + "/tab\tname", std::string("tab\n")));
  ASSERT_TRUE(write_file(host + "/back\\slash", std::string("backslash\n")));
  CommandResult r = ferry("put 'back\\slash' 'a:b' 'tab\tname'");
  EXPECT_EQ(r.status, 0) << r.output;
  const CommandResult listed = run_hfs_on(image, "hls -a");
  ASSERT_TRUE(listed.ok()) << listed.output;
  EXPECT_NE(listed.output.find("a/b"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("back\\slash"), std::string::npos) << listed.output;
  const CommandResult back = run_hfs_on(image, "hcopy -r ':a/b' " + shell_quote(dir.file("a_b.out")));
  ASSERT_TRUE(back.ok()) << back.output;
  EXPECT_EQ(read_file(dir.file("a_b.out")), std::vector<std::uint8_t>({'c', 'o', 'l', 'o', 'n', '\n'}));
  expect_volume_sound();
}

}  // namespace
}  // namespace ferry::test

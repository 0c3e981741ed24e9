// The host side: DOS paths over host folders, lookup without regard to case, attributes,
// listings, changes and file access, files that take their name only when complete.
#include "host/host_fs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "host/staged_file.h"
#include "support/image_tools.h"

namespace ferry {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The exit status of `body` run in a child process that has first become another user
// when it runs as root (root writes anything): 100 when it could not become one.
void exit_status_as_another_user(const std::function<int()>& body, int& exit_status) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  exit_status = WEXITSTATUS(status);
}

class HostFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c_.path() + "/GAMES/Data");
    write_file(c_.path() + "/README.TXT", "read me\r\n");
    write_file(c_.path() + "/GAMES/Data/Level1.DAT", std::string(1000, 'x'));
    write_file(c_.path() + "/.profile", "x");
    fs::create_directories(d_.path() + "/work");
  }
  std::string c_file(const std::string& rel) const { return c_.path() + "/" + rel; }

  TempDir c_;
  TempDir d_;
  HostFs host_{{{'C', c_.path()}, {'d', d_.path()}}};
};

TEST_F(HostFsTest, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* dos;
    const char* host;  // relative to C:'s folder; empty: not found
  };
  const Case cases[] = {
      {"C:\\README.TXT", "README.TXT"},
      {"C:\\readme.txt", "README.TXT"},
      {"readme.txt", "README.TXT"},
      {"c:\\games\\data\\level1.dat", "GAMES/Data/Level1.DAT"},
      {"C:/games/DATA/LEVEL1.dat", "GAMES/Data/Level1.DAT"},
      {"C:\\games\\.\\data\\..\\data\\level1.dat", "GAMES/Data/Level1.DAT"},
      {"C:\\nothing.txt", ""},
      {"C:\\readme.txt\\x", ""},
      {"C:\\..\\README.TXT", ""},  // never above the drive's folder
  };
  for (const Case& c : cases) {
    auto r = host_.resolve(c.dos);
    if (c.host[0] == '\0') {
      EXPECT_FALSE(r.has_value()) << c.dos;
    } else {
      ASSERT_TRUE(r.has_value()) << c.dos;
      EXPECT_EQ(*r, c_file(c.host)) << c.dos;
    }
  }
  auto f = host_.open_read("readme.txt");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(f->read(buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "read me\r\n");
}

TEST_F(HostFsTest, AnExactMatchWinsOverOneThatDiffersInCase) {
  write_file(c_file("readme.txt"), "lower");
  EXPECT_EQ(*host_.resolve("C:\\readme.txt"), c_file("readme.txt"));
  EXPECT_EQ(*host_.resolve("C:\\README.TXT"), c_file("README.TXT"));
  // Neither spelled so: the choice does not depend on the order the host lists them in.
  EXPECT_EQ(*host_.resolve("C:\\ReadMe.Txt"), c_file("README.TXT"));
}

TEST_F(HostFsTest, NewNamesTakeAnExistingEntrysSpelling) {
  EXPECT_EQ(*host_.resolve_new("C:\\readme.txt"), c_file("README.TXT"));
  EXPECT_EQ(*host_.resolve_new("C:\\games\\New.Txt"), c_file("GAMES/New.Txt"));
  EXPECT_FALSE(host_.resolve_new("C:\\nowhere\\new.txt").has_value());
  // A path that names a folder by "." or ".." never becomes a file there.
  EXPECT_FALSE(host_.resolve_new("C:\\games\\data\\..").has_value());
  EXPECT_FALSE(host_.resolve_new("C:\\games\\.").has_value());
  EXPECT_FALSE(host_.resolve_new("C:\\").has_value());
  EXPECT_EQ(host_.create("C:\\games\\data\\.."), nullptr);
  EXPECT_FALSE(test::file_exists(c_file("GAMES/data")));

  auto f = host_.create("c:\\readme.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->write("new", 3), 3);
  EXPECT_EQ(f->size(), 3);
  EXPECT_EQ(f->close(), 0);
  EXPECT_EQ(test::read_file(c_file("README.TXT")).size(), 3u);
  EXPECT_FALSE(test::file_exists(c_file("readme.txt")));
}

TEST_F(HostFsTest, AttributesComeFromMetadata) {
  ASSERT_EQ(::mkfifo(c_file("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/nonexistent/target", c_file("broken").c_str()), 0);
  fs::create_directories(c_file(".hidden_dir"));
  struct Case {
    const char* dos;
    std::uint8_t attributes;
  };
  const Case cases[] = {
      {"C:\\GAMES", kAttrDirectory},
      {"C:\\README.TXT", kAttrArchive},
      {"C:\\.profile", kAttrArchive | kAttrHidden},
      {"C:\\.hidden_dir", kAttrDirectory | kAttrHidden},
      {"C:\\pipe", kAttrSystem},
      {"C:\\broken", kAttrSystem},
      {"C:\\", kAttrDirectory},
  };
  for (const Case& c : cases) {
    auto e = host_.stat(c.dos);
    ASSERT_TRUE(e.has_value()) << c.dos;
    EXPECT_EQ(e->attributes, c.attributes) << c.dos;
  }
  EXPECT_EQ(host_.stat("C:\\GAMES\\DATA\\LEVEL1.DAT")->size, 1000u);
  EXPECT_EQ(host_.stat("C:\\GAMES\\DATA\\LEVEL1.DAT")->name, "Level1.DAT");
}

// A file this process may not write is read-only. Root writes anything, so the check
// runs in a child that has become another user.
TEST_F(HostFsTest, AFileThatCannotBeWrittenIsReadOnly) {
  write_file(c_file("locked.txt"), "x");
  ASSERT_EQ(::chmod(c_file("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(c_.path().c_str(), 0755), 0);
  int status = -1;
  ASSERT_NO_FATAL_FAILURE(exit_status_as_another_user(
      [this] {
        auto locked = host_.stat("C:\\LOCKED.TXT");
        if (!locked) return 101;
        return locked->attributes == (kAttrArchive | kAttrReadOnly) ? 0 : 102;
      },
      status));
  if (status == 100) GTEST_SKIP() << "cannot become another user";
  EXPECT_EQ(status, 0);
}

TEST_F(HostFsTest, ListingsFollowTheAttributeMask) {
  ASSERT_EQ(::mkfifo(c_file("pipe").c_str(), 0600), 0);
  fs::create_directories(c_file(".cache"));
  write_file(c_file("back\\slash"), "unreachable by any DOS path");

  auto names = [](const std::vector<DosDirEntry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.name);
    return out;
  };
  auto plain = host_.list("C:\\", kAttrArchive | kAttrReadOnly | kAttrDirectory);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(names(*plain), (std::vector<std::string>{"GAMES", "README.TXT"}));

  auto files_only = host_.list("C:\\", kAttrArchive);
  EXPECT_EQ(names(*files_only), (std::vector<std::string>{"README.TXT"}));

  auto all = host_.list("c:\\", kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive);
  EXPECT_EQ(names(*all),
            (std::vector<std::string>{".cache", ".profile", "GAMES", "README.TXT", "pipe"}));
  EXPECT_FALSE(host_.list("C:\\missing", kAttrDirectory).has_value());
  EXPECT_FALSE(host_.list("C:\\README.TXT", kAttrDirectory).has_value());
}

TEST_F(HostFsTest, CurrentDirectoriesFollowDosRules) {
  EXPECT_EQ(host_.current_drive(), 'C');
  EXPECT_EQ(host_.current_directory('C'), "\\");
  EXPECT_EQ(host_.change_directory("games"), 0);
  EXPECT_EQ(host_.current_directory(), "\\GAMES");
  EXPECT_EQ(host_.change_directory("DATA"), 0);
  EXPECT_EQ(host_.current_directory(), "\\GAMES\\Data");  // the host's spelling
  EXPECT_EQ(host_.absolute("level1.dat"), "C:\\GAMES\\Data\\level1.dat");
  EXPECT_EQ(host_.absolute("..\\x"), "C:\\GAMES\\x");
  EXPECT_EQ(host_.absolute("\\x"), "C:\\x");
  EXPECT_EQ(host_.absolute("..\\..\\..\\x"), "");
  EXPECT_EQ(host_.change_directory(".."), 0);
  EXPECT_EQ(host_.current_directory(), "\\GAMES");
  EXPECT_NE(host_.change_directory("..\\.."), 0);
  EXPECT_NE(host_.change_directory("README.TXT"), 0);
  EXPECT_NE(host_.change_directory("\\missing"), 0);
  EXPECT_EQ(host_.current_directory(), "\\GAMES");

  // Another drive's directory changes without making it current.
  EXPECT_EQ(host_.change_directory("D:work"), 0);
  EXPECT_EQ(host_.current_drive(), 'C');
  EXPECT_EQ(host_.current_directory('D'), "\\work");
  EXPECT_EQ(host_.absolute("D:x"), "D:\\work\\x");
  EXPECT_EQ(host_.set_drive('d'), 0);
  EXPECT_EQ(host_.current_drive(), 'D');
  EXPECT_EQ(host_.absolute("x"), "D:\\work\\x");
  EXPECT_NE(host_.set_drive('Q'), 0);
  EXPECT_EQ(host_.current_drive(), 'D');
}

TEST_F(HostFsTest, DirectoriesAndFilesAreMadeAndRemoved) {
  EXPECT_EQ(host_.make_directory("C:\\NewDir"), 0);
  EXPECT_TRUE(fs::is_directory(c_file("NewDir")));
  EXPECT_NE(host_.make_directory("C:\\newdir"), 0);  // already there, in another case
  EXPECT_NE(host_.remove_directory("C:\\GAMES"), 0);  // not empty
  EXPECT_NE(host_.remove_directory("C:\\README.TXT"), 0);
  EXPECT_NE(host_.remove_directory("C:\\"), 0);
  EXPECT_EQ(host_.remove_directory("C:\\NEWDIR"), 0);
  EXPECT_FALSE(fs::exists(c_file("NewDir")));

  EXPECT_NE(host_.delete_file("C:\\GAMES"), 0);
  EXPECT_EQ(host_.delete_file("C:\\readme.txt"), 0);
  EXPECT_FALSE(fs::exists(c_file("README.TXT")));
  EXPECT_NE(host_.delete_file("C:\\readme.txt"), 0);

  EXPECT_EQ(host_.open_read("C:\\GAMES"), nullptr);
  EXPECT_EQ(host_.create("C:\\GAMES"), nullptr);
}

// The entries of a host folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A staged file stands beside its destination under a hidden name of its own until the
// commit renames it over the destination, which keeps its spelling and its access.
TEST_F(HostFsTest, AStagedFileTakesItsNameOnlyWhenCommitted) {
  ASSERT_EQ(::chmod(c_file("README.TXT").c_str(), 0640), 0);
  auto f = host_.create_staged("c:\\readme.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->write("new", 3), 3);
  const std::string temporary = fs::path(f->temporary_path()).filename().string();
  EXPECT_EQ(temporary.rfind(".README.TXT.ferry-", 0), 0u) << temporary;
  EXPECT_EQ(fs::path(f->temporary_path()).parent_path(), fs::path(c_.path()));
  EXPECT_EQ(test::read_file(c_file("README.TXT")).size(), 9u);  // the old file, as it was
  EXPECT_EQ(f->commit(), 0);
  EXPECT_EQ(f->commit(), -1);
  EXPECT_EQ(test::read_file(c_file("README.TXT")), std::vector<std::uint8_t>({'n', 'e', 'w'}));
  struct stat st {};
  ASSERT_EQ(::stat(c_file("README.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names_in(c_.path()), (std::vector<std::string>{".profile", "GAMES", "README.TXT"}));

  // A new name in a folder below.
  f = host_.create_staged("C:\\games\\new.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->commit(), 0);
  EXPECT_TRUE(fs::is_regular_file(c_file("GAMES/new.bin")));
  EXPECT_EQ(fs::file_size(c_file("GAMES/new.bin")), 0u);
}

TEST_F(HostFsTest, AStagedFileGivenUpLeavesNothingAndTheOldFileAsItWas) {
  {
    auto f = host_.create_staged("C:\\README.TXT");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write("partial", 7), 7);
    EXPECT_TRUE(fs::exists(f->temporary_path()));
  }
  {
    auto f = host_.create_staged("C:\\fresh.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->write("partial", 7), 7);
  }
  EXPECT_EQ(test::read_file(c_file("README.TXT")).size(), 9u);
  EXPECT_EQ(names_in(c_.path()), (std::vector<std::string>{".profile", "GAMES", "README.TXT"}));
}

// Only a regular file is replaced: a directory, a pipe, a device or a symbolic link at
// the destination refuses the file before anything is written.
TEST_F(HostFsTest, AStagedFileReplacesNothingButARegularFile) {
  ASSERT_EQ(::mkfifo(c_file("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(c_file("README.TXT").c_str(), c_file("link").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/target", c_file("broken").c_str()), 0);
  const std::vector<std::string> before = names_in(c_.path());
  for (const char* dos : {"C:\\GAMES", "C:\\pipe", "C:\\link", "C:\\broken", "C:\\", "C:\\nowhere\\x"})
    EXPECT_EQ(host_.create_staged(dos), nullptr) << dos;
  HostFs dev({{'C', "/dev"}});
  EXPECT_EQ(dev.create_staged("C:\\null"), nullptr);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(names_in(c_.path()), before);
  EXPECT_TRUE(fs::is_symlink(c_file("link")));
  EXPECT_EQ(test::read_file(c_file("README.TXT")).size(), 9u);
}

// A file this process may not write is not replaced through its folder either. Root
// writes anything, so the check runs in a child that has become another user.
TEST_F(HostFsTest, AStagedFileDoesNotReplaceAFileThatCannotBeWritten) {
  write_file(c_file("locked.txt"), "x");
  ASSERT_EQ(::chmod(c_file("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(c_.path().c_str(), 0777), 0);
  int status = -1;
  ASSERT_NO_FATAL_FAILURE(exit_status_as_another_user(
      [this] {
        if (host_.create_staged("C:\\LOCKED.TXT") != nullptr) return 101;
        auto other = host_.create_staged("C:\\other.txt");
        if (other == nullptr || other->commit() != 0) return 102;
        return 0;
      },
      status));
  if (status == 100) GTEST_SKIP() << "cannot become another user";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(c_file("locked.txt")), std::vector<std::uint8_t>({'x'}));
  EXPECT_TRUE(fs::exists(c_file("other.txt")));
}

// The modification time of host path `path`, seconds since 1970.
std::int64_t modified_at(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// A file for a new name, made either way (without a name, or under a temporary one when
// the host refuses files without names), stands nowhere in the folder under the wanted
// name until its commit, which gives it its bytes and date together with the name; one
// given up leaves nothing of itself.
TEST_F(HostFsTest, AStagedFileForANewNameAppearsWholeAndDatedAtItsCommit) {
  const std::int64_t when = 1000000000;  // 2001-09-09
  for (const Staging staging : {Staging::unnamed_first, Staging::unnamed_through_proc, Staging::unnamed_refused}) {
    SCOPED_TRACE(staging == Staging::unnamed_first          ? "unnamed first"
                 : staging == Staging::unnamed_through_proc ? "linked through /proc"
                                                            : "unnamed refused");
    const std::vector<std::string> before = names_in(c_.path());
    auto f = StagedFile::create(c_file("new.bin"), staging);
    ASSERT_NE(f, nullptr);
    // Small writes and one of more than a stream buffer, in their order.
    std::string bytes = "head:";
    EXPECT_EQ(f->write(bytes.data(), bytes.size()), 5);
    const std::string big(kHostStreamBuffer + 7, 'b');
    EXPECT_EQ(f->write(big.data(), big.size()), static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(f->write(":tail", 5), 5);
    bytes += big + ":tail";
    EXPECT_FALSE(fs::exists(c_file("new.bin")));
    if (staging != Staging::unnamed_refused) {
      EXPECT_TRUE(f->temporary_path().empty()) << f->temporary_path();
      EXPECT_EQ(names_in(c_.path()), before);
    } else {
      EXPECT_EQ(fs::path(f->temporary_path()).filename().string().rfind(".new.bin.ferry-", 0), 0u);
    }
    EXPECT_EQ(f->commit(&when), 0);
    EXPECT_EQ(f->commit(&when), -1);
    EXPECT_EQ(test::read_file(c_file("new.bin")), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(modified_at(c_file("new.bin")), when);
    std::vector<std::string> after = before;
    after.push_back("new.bin");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(names_in(c_.path()), after);
    ASSERT_EQ(::unlink(c_file("new.bin").c_str()), 0);

    {
      auto given_up = StagedFile::create(c_file("new.bin"), staging);
      ASSERT_NE(given_up, nullptr);
      EXPECT_EQ(given_up->write("partial", 7), 7);
    }
    EXPECT_EQ(names_in(c_.path()), before);
  }
}

// A replaced file takes the new bytes and the date given to the commit.
TEST_F(HostFsTest, AStagedReplacementTakesTheDateOfItsCommit) {
  const std::int64_t when = 1234567890;
  auto f = host_.create_staged("C:\\README.TXT");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->write("new", 3), 3);
  EXPECT_EQ(f->commit(&when), 0);
  EXPECT_EQ(test::read_file(c_file("README.TXT")), std::vector<std::uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(modified_at(c_file("README.TXT")), when);
  EXPECT_EQ(names_in(c_.path()), (std::vector<std::string>{".profile", "GAMES", "README.TXT"}));
}

// What appears under a new name while its file is written (another program's file, a
// symbolic link) stays as it is: the file without a name is not linked over it, and
// goes.
TEST_F(HostFsTest, AStagedFileForANewNameDoesNotReplaceWhatAppearedMeanwhile) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a symbolic link" : "a file");
    auto f = StagedFile::create(c_file("late.txt"), link ? Staging::unnamed_through_proc : Staging::unnamed_first);
    ASSERT_NE(f, nullptr);
    if (!f->temporary_path().empty()) GTEST_SKIP() << "this folder takes no files without names";
    EXPECT_EQ(f->write("mine", 4), 4);
    if (link) {
      ASSERT_EQ(::symlink(c_file("README.TXT").c_str(), c_file("late.txt").c_str()), 0);
    } else {
      write_file(c_file("late.txt"), "theirs");
    }
    errno = 0;
    EXPECT_EQ(f->commit(), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(test::read_file(c_file("README.TXT")).size(), 9u);
    if (link) {
      EXPECT_TRUE(fs::is_symlink(c_file("late.txt")));
    } else {
      EXPECT_EQ(test::read_file(c_file("late.txt")), std::vector<std::uint8_t>({'t', 'h', 'e', 'i', 'r', 's'}));
    }
    EXPECT_EQ(names_in(c_.path()), (std::vector<std::string>{".profile", "GAMES", "README.TXT", "late.txt"}));
    ASSERT_EQ(::unlink(c_file("late.txt").c_str()), 0);
  }
}

// A write the host refuses part way (here the file size limit of the process) fails the
// file: nothing under its name, no temporary file, an older file of the name as it was.
// In a child process, whose limit goes with it.
TEST_F(HostFsTest, AStagedFileWhoseWriteFailsLeavesNothing) {
  struct Case {
    const char* name;
    Staging staging;
  };
  for (const Case& c : {Case{"fresh.txt", Staging::unnamed_first}, Case{"fresh.txt", Staging::unnamed_refused},
                        Case{"README.TXT", Staging::unnamed_first}}) {
    SCOPED_TRACE(std::string(c.name) + (c.staging == Staging::unnamed_first ? "" : ", unnamed refused"));
    const std::vector<std::string> before = names_in(c_.path());
    const std::string destination = c_file(c.name);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
      auto f = StagedFile::create(destination, c.staging);
      if (f == nullptr) ::_exit(101);
      const std::string bytes(3000, 'x');
      bool failed = false;
      for (int i = 0; i < 40 && !failed; ++i) failed = f->write(bytes.data(), bytes.size()) < 0;
      errno = 0;
      const bool committed = f->commit() == 0;
      ::_exit(committed ? 102 : errno == EFBIG ? 0 : 103);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names_in(c_.path()), before);
    if (std::string(c.name) == "README.TXT") {
      EXPECT_EQ(test::read_file(destination).size(), 9u);
    }
  }
}

// DOS paths were limited by the old platform's buffers; here a deep path stays whole.
TEST_F(HostFsTest, PathsLongerThanTheOldLimitStayWhole) {
  std::string dos = "C:";
  std::string host = c_.path();
  for (int i = 0; i < 12; ++i) {
    std::string name = "directory_number_" + std::to_string(i);
    dos += "\\" + name;
    host += "/" + name;
  }
  fs::create_directories(host);
  write_file(host + "/deep.txt", "deep");
  ASSERT_GT(dos.size(), 200u);
  EXPECT_EQ(host_.change_directory(dos), 0);
  EXPECT_EQ("C:" + host_.current_directory(), dos);
  EXPECT_EQ(*host_.resolve("DEEP.TXT"), host + "/deep.txt");
  EXPECT_EQ(host_.absolute("deep.txt"), dos + "\\deep.txt");
}

TEST_F(HostFsTest, DriveFacts) {
  EXPECT_TRUE(host_.has_drive('c'));
  EXPECT_TRUE(host_.has_drive('D'));
  EXPECT_FALSE(host_.has_drive('E'));
  EXPECT_GT(host_.free_space('C'), 0u);
  EXPECT_EQ(host_.free_space('E'), 0u);
  std::string last = fs::path(c_.path()).filename().string();
  std::string label;
  for (char ch : last.substr(0, 11)) label += static_cast<char>(std::toupper(ch));
  EXPECT_EQ(host_.volume_label('C'), label);
}

TEST(HostFsDefaults, DriveCIsTheHostRootAndStartsInTheWorkingDirectory) {
  HostFs host;
  EXPECT_EQ(host.drives().at('C'), "/");
  char buf[PATH_MAX];
  ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
  std::string expected = buf;
  std::replace(expected.begin(), expected.end(), '/', '\\');
  if (expected.find('\\', 0) == 0 && expected.size() > 1) {
    EXPECT_EQ(host.current_directory('C'), expected);
  }
  EXPECT_EQ(*host.resolve("C:\\"), "/");
}

TEST(HostFile, ReadsWritesAndCloses) {
  TempDir dir;
  HostFs host({{'C', dir.path()}});
  auto out = host.create("C:\\data.bin");
  ASSERT_NE(out, nullptr);
  std::vector<std::uint8_t> bytes(20000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(out->write(bytes.data(), bytes.size()), 20000);
  EXPECT_EQ(out->close(), 0);
  EXPECT_EQ(out->close(), -1);
  EXPECT_EQ(out->write(bytes.data(), 1), -1);

  auto in = host.open_read("c:\\DATA.BIN");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->size(), 20000);
  std::vector<std::uint8_t> back(8192);
  EXPECT_EQ(in->read(back.data(), 8192), 8192);
  EXPECT_EQ(in->read(back.data(), 8192), 8192);
  EXPECT_EQ(in->read(back.data(), 8192), 20000 - 2 * 8192);
  EXPECT_EQ(in->read(back.data(), 8192), 0);
  EXPECT_EQ(back[0], bytes[16384]);
}

}  // namespace
}  // namespace ferry

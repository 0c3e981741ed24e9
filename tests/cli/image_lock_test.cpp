// One writer at a time: ferry locks the image for its whole run as hfsutils locks it, so
// that two ferry runs, or ferry and an hfsutils command, never change one image at once;
// and an image replaced or rewritten under a running ferry gets nothing more written.
//
// A ferry that holds the image while a test acts is made without timing: its standard
// output is a pipe of one page that the test does not read, and `put -v` prints more than
// that, one flushed line per file copied; once the first line is there, ferry holds the
// lock, and it cannot end before the test drains the pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "btree/check.h"
#include "support/image_tools.h"
#include "support/test_volume.h"

extern char** environ;

namespace ferry::test {
namespace {

constexpr int kHeldFiles = 150;  // each "copied" line is over 60 bytes: well past one page
constexpr std::uint32_t kCartridgeSectors = 20000;

using test::ferry_binary;

// A ferry running in the background: standard output into a one-page pipe (or a file),
// standard error into a file.
struct Running {
  pid_t pid = -1;
  int out = -1;  // the pipe's read end, or -1
  std::string err_path;
};

Running spawn(const std::vector<std::string>& args, const std::string& err_path, bool piped) {
  Running r;
  r.err_path = err_path;
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (piped) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&r.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (piped) {
    ::close(fds[1]);
    r.out = fds[0];
  }
  return r;
}

// Waits until the ferry has printed its first line (it then holds the image).
bool first_output(const Running& r) {
  pollfd p{r.out, POLLIN, 0};
  return ::poll(&p, 1, -1) == 1 && (p.revents & POLLIN) != 0;
}

// Waits until the ferry is blocked writing to its full pipe, between two files: then no
// write of it to the image is under way. False when the system does not tell (no
// /proc/PID/wchan) or the ferry ended.
bool blocked_on_output(const Running& r) {
  const std::string wchan = "/proc/" + std::to_string(r.pid) + "/wchan";
  for (int i = 0; i < 60000; ++i) {
    const std::vector<std::uint8_t> text = read_file(wchan);
    if (text.empty()) return false;
    if (std::string(text.begin(), text.end()).find("pipe_write") != std::string::npos) return true;
    ::usleep(500);
  }
  return false;
}

// Drains its output, waits for its end; the exit status, or -1.
int finish(Running& r, std::string* err = nullptr) {
  if (r.out >= 0) {
    char buf[4096];
    while (::read(r.out, buf, sizeof buf) > 0) {
    }
    ::close(r.out);
    r.out = -1;
  }
  int status = 0;
  if (r.pid < 0 || ::waitpid(r.pid, &status, 0) != r.pid) return -1;
  if (err) {
    const std::vector<std::uint8_t> text = read_file(r.err_path);
    err->assign(text.begin(), text.end());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process holding a classic record lock on the whole file, as an hfsutils command does
// (F_SETLK; F_WRLCK for a command that writes, F_RDLCK for one that reads), until release().
class HfsutilsStyleLock {
 public:
  HfsutilsStyleLock(const std::string& path, short type) {
    int ready[2], go[2];
    // Close-on-exec: no ferry the test starts may keep the release pipe open.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
      struct flock fl{};
      fl.l_type = type;
      fl.l_whence = SEEK_SET;
      const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      (void)::read(go[0], &c, 1);
      _exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char ok = 'n';
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~HfsutilsStyleLock() { release(); }
  bool held() const { return held_; }
  void release() {
    if (go_ >= 0) {
      ::close(go_);
      go_ = -1;
    }
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

class ImageLockCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    if (!file_exists(ferry_binary())) GTEST_SKIP() << "no ferry at " << ferry_binary();
    image_ = dir_.file("mac.img");
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Locked", &error)) << error;
    ::mkdir(dir_.file("host").c_str(), 0755);
    ::mkdir(dir_.file("config").c_str(), 0755);
    ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    for (int i = 0; i < kHeldFiles; ++i) {
      // Long names make long "copied" lines.
      char name[64];
      std::snprintf(name, sizeof name, "host/a_rather_long_file_name_%03d", i);
      ASSERT_TRUE(write_file(dir_.file(name), std::string(1, static_cast<char>('a' + i % 26))));
      files_.push_back(dir_.file(name));
    }
    ASSERT_TRUE(write_file(dir_.file("host/extra"), std::string("extra")));
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }

  // A ferry put -v of every file of the host folder, holding the image.
  Running hold_with_put(const std::string& image) {
    std::vector<std::string> args = {ferry_binary(), image, "put", "-v"};
    args.insert(args.end(), files_.begin(), files_.end());
    return spawn(args, dir_.file("held.err"), true);
  }
  CommandResult ferry(const std::string& args) {
    return run_command(shell_quote(ferry_binary()) + " " + shell_quote(image_) + " " + args);
  }
  std::vector<std::string> mac_names() {
    std::vector<std::string> names;
    TestVolume v(read_file(image_));
    if (v.command('f') != 0) return names;
    const auto entries = v.list();
    if (!entries) return names;
    for (const ListedEntry& e : *entries) names.push_back(e.name);
    return names;
  }
  void expect_clean() {
    TestVolume v(read_file(image_));
    ASSERT_EQ(v.command('f'), 0);
    const std::vector<std::string> problems = volume_check(v.vs);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    const CommandResult check = ferry("check");
    EXPECT_EQ(check.status, 0) << check.output;
    const CommandResult hls = run_hfs_on(image_, "hls -a");
    EXPECT_TRUE(hls.ok()) << hls.output;
  }
  std::string in_use() const { return image_ + " is in use by another program"; }

  TempDir dir_;
  std::string image_;
  std::vector<std::string> files_;
};

// Two ferry runs writing one image: the second is refused at once and writes nothing,
// or with --wait waits for the first and then does its work; hfsutils is kept out too.
TEST_F(ImageLockCli, ASecondWriterIsRefusedOrWaits) {
  Running held = hold_with_put(image_);
  ASSERT_GT(held.pid, 0);
  ASSERT_TRUE(first_output(held));

  const CommandResult second = ferry("put " + shell_quote(dir_.file("host/extra")));
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find(in_use()), std::string::npos) << second.output;
  // A verb that only reads is kept out of an image being written as well.
  const CommandResult reader = ferry("ls");
  EXPECT_EQ(reader.status, 1) << reader.output;
  EXPECT_NE(reader.output.find(in_use()), std::string::npos) << reader.output;
  // And so are hfsutils' commands.
  const CommandResult hcopy = run_hfs_on(image_, "hcopy " + shell_quote(dir_.file("host/extra")) + " :peer");
  EXPECT_FALSE(hcopy.ok()) << hcopy.output;
  EXPECT_NE(hcopy.output.find("lock"), std::string::npos) << hcopy.output;

  Running waiting = spawn({ferry_binary(), "--wait", image_, "put", dir_.file("host/extra")},
                          dir_.file("waiting.err"), false);
  ASSERT_GT(waiting.pid, 0);
  std::string err;
  EXPECT_EQ(finish(held, &err), 0) << err;
  EXPECT_EQ(finish(waiting, &err), 0) << err;

  const std::vector<std::string> names = mac_names();
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kHeldFiles) + 1) << ::testing::PrintToString(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "extra"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "peer"), names.end());
  expect_clean();
}

// While ferry only reads, other readers share the image and writers are kept out.
TEST_F(ImageLockCli, ReadersShareTheImage) {
  // A listing longer than the pipe and ferry's own output buffer together: 300 lines.
  const std::string host = shell_quote(dir_.file("host"));
  const CommandResult filled = run_command(
      "for i in $(seq 150 299); do echo $i > " + host + "/a_rather_long_file_name_$i; done && " +
      shell_quote(ferry_binary()) + " " + shell_quote(image_) + " put " + host + "/a_rather_long_file_name_*");
  ASSERT_TRUE(filled.ok()) << filled.output;
  const std::vector<std::uint8_t> before = read_file(image_);

  Running lister = spawn({ferry_binary(), image_, "ls"}, dir_.file("ls.err"), true);
  ASSERT_GT(lister.pid, 0);
  ASSERT_TRUE(first_output(lister));

  const CommandResult info = ferry("info");
  EXPECT_EQ(info.status, 0) << info.output;
  const CommandResult hls = run_hfs_on(image_, "hls");
  EXPECT_TRUE(hls.ok()) << hls.output;
  const CommandResult put = ferry("put " + shell_quote(dir_.file("host/extra")));
  EXPECT_EQ(put.status, 1) << put.output;
  EXPECT_NE(put.output.find(in_use()), std::string::npos) << put.output;
  const CommandResult hcopy = run_hfs_on(image_, "hcopy " + shell_quote(dir_.file("host/extra")) + " :peer");
  EXPECT_FALSE(hcopy.ok()) << hcopy.output;
  EXPECT_EQ(read_file(image_), before);

  std::string err;
  EXPECT_EQ(finish(lister, &err), 0) << err;
  EXPECT_EQ(read_file(image_), before);
}

// An image held the way hfsutils holds it (a classic record lock of another process):
// refused with nothing written, or waited for with --wait.
TEST_F(ImageLockCli, AnImageHfsutilsHoldsIsRefusedOrWaitedFor) {
  struct Case {
    short type;
    const char* verb;
    int status;
  } cases[] = {
      {F_WRLCK, "ls", 1},
      {F_WRLCK, "put", 1},
      {F_RDLCK, "ls", 0},
      {F_RDLCK, "put", 1},
      {F_RDLCK, "format", 1},
      {F_RDLCK, "mkdir New", 1},
  };
  const std::string extra = shell_quote(dir_.file("host/extra"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type == F_WRLCK ? "write lock, " : "read lock, ") + c.verb);
    const std::vector<std::uint8_t> before = read_file(image_);
    HfsutilsStyleLock lock(image_, c.type);
    ASSERT_TRUE(lock.held());
    const CommandResult r = ferry(c.verb + (std::string(c.verb) == "put" ? " " + extra : std::string()));
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status != 0) {
      EXPECT_NE(r.output.find(in_use()), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(image_), before);
  }

  // With --wait, ferry does its work once the other program lets go.
  HfsutilsStyleLock lock(image_, F_WRLCK);
  ASSERT_TRUE(lock.held());
  Running waiting = spawn({ferry_binary(), "--wait", image_, "put", dir_.file("host/extra")},
                          dir_.file("waiting.err"), false);
  ASSERT_GT(waiting.pid, 0);
  lock.release();
  std::string err;
  EXPECT_EQ(finish(waiting, &err), 0) << err;
  const std::vector<std::string> names = mac_names();
  EXPECT_EQ(names, std::vector<std::string>{"extra"});
  expect_clean();
}

// A replaced image mid-run: ferry stops with a clear message, and the file now under
// the name is left exactly as the other program made it, diskette and cartridge alike.
TEST_F(ImageLockCli, AnImageReplacedDuringARunGetsNothingMoreWritten) {
  struct Case {
    const char* label;
    std::uint32_t sectors;
    bool in_place;  // rewritten into the same file rather than renamed over it
  } cases[] = {
      {"diskette, renamed over", 2880, false},
      {"diskette, rewritten", 2880, true},
      {"cartridge, renamed over", kCartridgeSectors, false},
      {"cartridge, rewritten", kCartridgeSectors, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string image = dir_.file("replaced.img");
    const std::string other = dir_.file("other.img");
    std::string error;
    ASSERT_TRUE(make_hfs_image(image, c.sectors, "Old", &error)) << error;
    ASSERT_TRUE(make_hfs_image(other, c.sectors, "New", &error)) << error;
    const std::vector<std::uint8_t> replacement = read_file(other);

    Running held = hold_with_put(image);
    ASSERT_GT(held.pid, 0);
    ASSERT_TRUE(first_output(held));
    if (!blocked_on_output(held)) {
      finish(held);
      GTEST_SKIP() << "the system does not tell where a process waits";
    }
    if (c.in_place) {
      ASSERT_TRUE(write_file(image, replacement));
      std::filesystem::remove(other);
      // A rewrite is known by its time: one within the clock tick of ferry's own last
      // write, at the same size, looks like that write (only the lock keeps it out), so
      // this one is given a later time.
      struct stat st {};
      ASSERT_EQ(::stat(image.c_str(), &st), 0);
      struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
    } else {
      std::filesystem::rename(other, image);
    }
    std::string err;
    EXPECT_EQ(finish(held, &err), 1) << err;
    EXPECT_NE(err.find("The image " + image +
                       " was replaced or changed by another program; nothing more was written."),
              std::string::npos)
        << err;
    // The failures that follow from it add no misleading report of their own.
    EXPECT_EQ(err.find("disk space"), std::string::npos) << err;
    EXPECT_EQ(err.find("access failed"), std::string::npos) << err;
    EXPECT_TRUE(read_file(image) == replacement);
  }
}

}  // namespace
}  // namespace ferry::test

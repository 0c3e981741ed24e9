// A ferry put of many files killed at random moments: every file that ferry reported as
// copied before the kill (its -v line, printed only once the file is synced into the
// image) reads back whole from the image afterwards, and the image still mounts.
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "btree/check.h"
#include "files/catalog_record.h"
#include "files/fork_reader.h"
#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

extern char** environ;

namespace ferry::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 120;
constexpr int kTrials = 40;
constexpr int kMaxTrials = 200;  // at most, while too few kills land during a copy

using test::ferry_binary;

std::vector<std::uint8_t> content(int i) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(500 + (i * 2654435761u) % 7000));
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(k * 31 + i);
  return b;
}

// A running ferry whose standard output comes through a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start(const std::vector<std::string>& args) {
  int pipe_fds[2];
  Child c;
  if (::pipe(pipe_fds) != 0) return c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  c.out = pipe_fds[0];
  return c;
}

// Everything the child wrote, until it ends or `deadline` passes (then it is killed).
// Returns what it wrote; `killed` tells whether the kill came first.
std::string collect(Child& c, Clock::time_point deadline, bool& killed) {
  std::string text;
  killed = false;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ::kill(c.pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{c.out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  // Lines written before the kill are still in the pipe.
  for (ssize_t n; (n = ::read(c.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(c.out);
  return text;
}

// The Mac names of the "copied" lines.
std::vector<std::string> reported(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("copied\t", 0) != 0) continue;
    names.push_back(line.substr(line.rfind('\t') + 1));
  }
  return names;
}

class Durability : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    if (!file_exists(ferry_binary())) GTEST_SKIP() << "no ferry at " << ferry_binary();
    std::string error;
    ASSERT_TRUE(make_hfs_image(dir.file("blank.img"), 2880, "Durable", &error)) << error;
    blank = read_file(dir.file("blank.img"));
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = dir.file("file" + std::to_string(i));
      ASSERT_TRUE(write_file(path, content(i)));
      files.push_back(path);
    }
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  }
  Child run_put(const std::string& image) {
    std::vector<std::string> args = {ferry_binary(), image, "put", "-v"};
    args.insert(args.end(), files.begin(), files.end());
    return start(args);
  }

  TempDir dir;
  std::vector<std::uint8_t> blank;
  std::vector<std::string> files;
};

TEST_F(Durability, EveryFileReportedBeforeAKillReadsBackWhole) {
  // How long a whole run takes, to spread the kills over it.
  const std::string image = dir.file("mac.img");
  ASSERT_TRUE(write_file(image, blank));
  const auto begin = Clock::now();
  Child whole = run_put(image);
  ASSERT_GT(whole.pid, 0);
  bool killed = true;
  const std::string all = collect(whole, begin + std::chrono::seconds(60), killed);
  ASSERT_FALSE(killed);
  ASSERT_EQ(reported(all).size(), static_cast<std::size_t>(kFiles)) << all;
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();

  // The first run may have been slowed by other work on the machine: a run that ends
  // before its kill shortens the span the kills are spread over, so that most land
  // during a copy whatever the load. Trials go on until enough of them did.
  std::mt19937 rng(11);
  int trials = 0, clean = 0, partial = 0;
  for (; trials < kTrials || (partial < kTrials / 2 && trials < kMaxTrials); ++trials) {
    const int trial = trials;
    ASSERT_TRUE(write_file(image, blank));
    const auto at = Clock::now() + std::chrono::microseconds(rng() % static_cast<std::uint32_t>(span));
    Child c = run_put(image);
    ASSERT_GT(c.pid, 0);
    const std::vector<std::string> names = reported(collect(c, at, killed));
    partial += killed && names.size() < static_cast<std::size_t>(kFiles);
    if (!killed) span = std::max<decltype(span)>(span * 3 / 4, 1000);

    TestVolume v(read_file(image));
    ASSERT_EQ(v.command('f'), 0) << "trial " << trial << ": the image does not mount";
    for (const std::string& name : names) {
      const int i = std::stoi(name.substr(4));
      ForkReader reader(v.vs);
      ASSERT_EQ(reader.open(kRootDirId, name.c_str(), 1), 1)
          << "trial " << trial << ": " << name << " of " << names.size() << " reported is not found; "
          << ::testing::PrintToString(volume_check(v.vs));
      std::vector<std::uint8_t> got(content(i).size() + 1);
      const std::int32_t n = reader.read(got.data(), static_cast<std::uint32_t>(got.size()));
      got.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      EXPECT_EQ(got, content(i)) << "trial " << trial << ": " << name << " of " << names.size();
    }
    std::vector<std::string> problems;
    clean += volume_check(v.vs, problems) == 0;
  }
  std::printf("durability: %d trials, %d killed part way, %d checked clean after the kill\n", trials,
              partial, clean);
  EXPECT_GE(partial, kTrials / 2) << "too few of " << trials << " kills landed during a copy";
}

// One step of a batch: a copy into the root, a new directory, or a deletion.
struct Step {
  char letter;
  int file;  // file number (q, N) or directory number (m)
};

std::string file_name(int i) { return "file" + std::to_string(i); }
std::string dir_name(int i) { return "dir" + std::to_string(i); }

// The same as a crash at every write of a batch of commands: from the k-th write on
// nothing reaches the disk. Every file copied before the command that was cut short,
// and not deleted since, must read back whole; every directory made before must be
// there; the volume must mount.
TEST_F(Durability, ACrashAtAnyWriteKeepsWhatTheCommandsBeforeItDid) {
  constexpr int kCopies = 60, kDirectories = 16, kDeletions = 30;
  std::vector<Step> steps;
  for (int i = 0; i < kCopies; ++i) steps.push_back({'q', i});
  for (int i = 0; i < kDirectories; ++i) steps.push_back({'m', i});
  for (int i = 0; i < kDeletions; ++i) steps.push_back({'N', (i * 7) % kCopies});
  HostFs host(std::map<char, std::string>{{'C', dir.path()}});
  // Runs the steps until one fails; returns how many succeeded.
  auto batch = [&](TestVolume& v) {
    v.vs.host = &host;
    if (v.command('f') != 0) return std::size_t{0};
    for (std::size_t s = 0; s < steps.size(); ++s) {
      Call c;
      const Step& step = steps[s];
      const std::string name = step.letter == 'm' ? dir_name(step.file) : file_name(step.file);
      std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
      c.mode = 1;
      c.id = kRootDirId;
      c.source_path = "C:\\" + file_name(step.file);
      const std::int16_t r = v.command(step.letter, c);
      if (r != (step.letter == 'N' ? 1 : 0)) return s;
    }
    return steps.size();
  };
  TestVolume whole(blank);
  ASSERT_EQ(batch(whole), steps.size());
  const std::size_t writes = whole.disk.count(DiskService::write);
  int lost_runs = 0, clean = 0;
  for (std::size_t k = 2; k <= writes; ++k) {
    TestVolume v(blank);
    v.disk.fail_call(DiskService::write, static_cast<int>(k), 1 << 30);
    const std::size_t done = batch(v);
    TestVolume after(v.bytes());
    ASSERT_EQ(after.command('f'), 0) << "crash at write " << k << " of " << writes << " in step " << done;
    // What the completed steps left, the step cut short excepted.
    std::map<int, bool> files;
    std::vector<int> dirs;
    for (std::size_t s = 0; s < done; ++s) {
      if (steps[s].letter == 'q') files[steps[s].file] = true;
      if (steps[s].letter == 'N') files.erase(steps[s].file);
      if (steps[s].letter == 'm') dirs.push_back(steps[s].file);
    }
    if (done < steps.size()) files.erase(steps[done].file);
    bool lost = false;
    for (const auto& [i, present] : files) {
      ForkReader reader(after.vs);
      std::vector<std::uint8_t> got(content(i).size() + 1);
      std::int32_t n = -1;
      if (reader.open(kRootDirId, file_name(i).c_str(), 1) == 1)
        n = reader.read(got.data(), static_cast<std::uint32_t>(got.size()));
      got.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      if (got != content(i)) {
        ADD_FAILURE() << "crash at write " << k << " of " << writes << " in step " << done << ": "
                      << file_name(i) << " is lost; " << ::testing::PrintToString(volume_check(after.vs));
        lost = true;
      }
    }
    for (int i : dirs) {
      CatalogRecord rec;
      if (catalog_find(after.vs, kRootDirId, dir_name(i).c_str(), kRecDirectory, rec) != 1) {
        ADD_FAILURE() << "crash at write " << k << " in step " << done << ": " << dir_name(i) << " is lost";
        lost = true;
      }
    }
    lost_runs += lost;
    std::vector<std::string> problems;
    clean += volume_check(after.vs, problems) == 0;
  }
  std::printf("crash sweep: %zu crash points, %d lost something made before, %d checked clean\n",
              writes - 1, lost_runs, clean);
}


// A batch of commands written back together, on a cache of two entries per list so that
// it flushes part way many times, cut off at every write: the commands before the batch
// (each flushed on its own) keep every file they copied, unless the batch deleted it;
// whatever file is there reads back whole; the volume mounts.
TEST_F(Durability, ACrashAtAnyWriteOfABatchKeepsWhatCameBeforeIt) {
  constexpr int kBefore = 30, kCopies = 30, kDirectories = 8, kDeletions = 12;
  HostFs host(std::map<char, std::string>{{'C', dir.path()}});
  auto step = [&](TestVolume& v, char letter, int i) {
    Call c;
    const std::string name = letter == 'm' ? dir_name(i) : file_name(i);
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    c.mode = 1;
    c.id = kRootDirId;
    c.source_path = "C:\\" + file_name(i);
    return v.command(letter, c) == (letter == 'N' ? 1 : 0);
  };
  std::vector<std::uint8_t> base;
  {
    TestVolume v(blank);
    v.vs.host = &host;
    ASSERT_EQ(v.command('f'), 0);
    for (int i = 0; i < kBefore; ++i) ASSERT_TRUE(step(v, 'q', i));
    base = v.bytes();
  }
  std::vector<std::pair<char, int>> steps;
  for (int i = 0; i < kCopies; ++i) steps.push_back({'q', kBefore + i});
  for (int i = 0; i < kDirectories; ++i) steps.push_back({'m', i});
  for (int i = 0; i < kDeletions; ++i) steps.push_back({'N', (i * 7) % kBefore});
  for (int i = 0; i < 4; ++i) steps.push_back({'q', kBefore + kCopies + i});  // after deletions
  auto batch = [&](TestVolume& v) {
    v.vs.host = &host;
    v.vs.cache_per_list_limit = 2;
    volume_batch_begin(v.vs);
    bool ok = v.command('f') == 0;
    for (std::size_t s = 0; ok && s < steps.size(); ++s) ok = step(v, steps[s].first, steps[s].second);
    return volume_batch_end(v.vs) == 0 && ok;
  };
  TestVolume whole(base);
  ASSERT_TRUE(batch(whole));
  const std::size_t writes = whole.disk.count(DiskService::write);
  std::map<int, bool> deleted;
  for (const auto& [letter, i] : steps)
    if (letter == 'N') deleted[i] = true;
  int lost_runs = 0, clean = 0;
  for (std::size_t k = 1; k <= writes; ++k) {
    TestVolume v(base);
    v.disk.fail_call(DiskService::write, static_cast<int>(k), 1 << 30);
    EXPECT_FALSE(batch(v)) << "a batch cut off at write " << k << " reports success";
    TestVolume after(v.bytes());
    ASSERT_EQ(after.command('f'), 0) << "crash at write " << k << " of " << writes;
    bool lost = false;
    for (int i = 0; i < kBefore + kCopies + 4; ++i) {
      ForkReader reader(after.vs);
      const int opened = reader.open(kRootDirId, file_name(i).c_str(), 1);
      if (opened != 1) {
        if (i < kBefore && !deleted.count(i)) {
          ADD_FAILURE() << "crash at write " << k << " of " << writes << ": " << file_name(i)
                        << " from before the batch is lost; " << ::testing::PrintToString(volume_check(after.vs));
          lost = true;
        }
        continue;
      }
      std::vector<std::uint8_t> got(content(i).size() + 1);
      const std::int32_t n = reader.read(got.data(), static_cast<std::uint32_t>(got.size()));
      got.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      // A file the batch was copying when it was cut off may be there short; a whole
      // file must be whole.
      if (got != content(i) && (i < kBefore || got.size() == content(i).size())) {
        ADD_FAILURE() << "crash at write " << k << " of " << writes << ": " << file_name(i) << " differs";
        lost = true;
      }
    }
    lost_runs += lost;
    std::vector<std::string> problems;
    clean += volume_check(after.vs, problems) == 0;
  }
  std::printf("batch crash sweep: %zu crash points, %d lost something, %d checked clean\n", writes, lost_runs,
              clean);
}

// A catalog that has used its three master block extents grows into overflow records of
// the extents tree. A crash at any write of the copy that makes it grow leaves a volume
// that mounts, with every file copied before.
TEST_F(Durability, ACrashWhileTheCatalogGrowsIntoOverflowRecordsLeavesAVolumeThatMounts) {
  std::string error;
  const std::string image = dir.file("fragmented.img");
  ASSERT_TRUE(write_file(image, blank));
  ASSERT_TRUE(fragment_in_kilobyte_holes(image, &error)) << error;
  const std::vector<std::uint8_t> base = read_file(image);
  ASSERT_TRUE(write_file(dir.file("one"), std::string("1")));
  HostFs host(std::map<char, std::string>{{'C', dir.path()}});
  // Names of 31 characters fill the catalog's free nodes fastest.
  auto name_of = [](int i) { return "a-name-of-thirty-one-chars-" + std::to_string(1000 + i); };
  auto put = [&](TestVolume& v, int i) {
    Call c;
    std::snprintf(c.name, sizeof c.name, "%s", name_of(i).c_str());
    c.mode = 1;
    c.id = kRootDirId;
    c.source_path = "C:\\one";
    return v.command('q', c);
  };
  auto catalog_size = [](TestVolume& v) { return be32(v.vs.mdb.data() + mdb::kCatalogSize); };
  // The copy that makes the catalog grow, and the writes it makes.
  TestVolume whole(base);
  whole.vs.host = &host;
  ASSERT_EQ(whole.command('f'), 0);
  const std::uint32_t size_before = catalog_size(whole);
  int growth = -1;
  std::size_t first_write = 0, last_write = 0;
  for (int i = 0; i < 2000 && growth < 0; ++i) {
    first_write = whole.disk.count(DiskService::write) + 1;
    ASSERT_EQ(put(whole, i), 0) << name_of(i);
    last_write = whole.disk.count(DiskService::write);
    if (catalog_size(whole) != size_before) growth = i;
  }
  ASSERT_GE(growth, 0) << "the catalog never grew";
  ASSERT_TRUE(volume_check(whole.vs).empty()) << ::testing::PrintToString(volume_check(whole.vs));
  for (std::size_t k = first_write; k <= last_write; ++k) {
    TestVolume v(base);
    v.vs.host = &host;
    v.disk.fail_call(DiskService::write, static_cast<int>(k), 1 << 30);
    ASSERT_EQ(v.command('f'), 0);
    for (int i = 0; i <= growth; ++i) put(v, i);
    TestVolume after(v.bytes());
    ASSERT_EQ(after.command('f'), 0) << "crash at write " << k << " (" << first_write << " to " << last_write
                                     << " made the catalog grow)";
    for (int i = 0; i < growth; ++i) {
      CatalogRecord rec;
      ASSERT_EQ(catalog_find(after.vs, kRootDirId, name_of(i).c_str(), kRecFile, rec), 1)
          << "crash at write " << k << ": " << name_of(i) << " is lost";
    }
  }
}

}  // namespace
}  // namespace ferry::test

// ferry IMAGE mount: the volume served as a host folder through FUSE, for real: trees
// copied in and out with cp, every operation and its errors through the system calls,
// and the volume read back by hfsutils and checked after the unmount. Skipped (with the
// reason) where /dev/fuse or fusermount3 is missing, or ferry was built without FUSE.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "btree/check.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/test_volume.h"

namespace ferry::test {
namespace {

using test::ferry_binary;

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

class FerryMount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not usable here";
    if (!run_command("command -v fusermount3").ok()) GTEST_SKIP() << "fusermount3 is not installed";
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    if (run_command(shell_quote(ferry_binary()) + " x mount --help").output.find("built without") !=
        std::string::npos)
      GTEST_SKIP() << "ferry was built without FUSE";
    image_ = dir_.file("mac.img");
    mnt_ = dir_.file("mnt");
    ::mkdir(mnt_.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
  }
  void TearDown() override {
    if (mounted_) {
      run_command("fusermount3 -u " + shell_quote(mnt_) + " 2>/dev/null || fusermount3 -uz " +
                  shell_quote(mnt_) + " 2>/dev/null");
    }
    if (HasFailure()) dir_.keep();
  }

  CommandResult ferry(const std::string& args) {
    return run_command(shell_quote(ferry_binary()) + " " + shell_quote(image_) + " " + args);
  }
  void mount(const std::string& options = "") {
    CommandResult r = ferry("mount " + options + " " + shell_quote(mnt_));
    ASSERT_TRUE(r.ok()) << r.output;
    mounted_ = true;
  }
  void unmount() {
    CommandResult r = ferry("unmount " + shell_quote(mnt_));
    ASSERT_TRUE(r.ok()) << r.output;
    mounted_ = false;
  }
  std::string in(const std::string& name) const { return mnt_ + "/" + name; }
  void expect_clean() {
    TestVolume v(read_file(image_));
    ASSERT_EQ(v.command('f'), 0) << "the image does not mount";
    const std::vector<std::string> problems = volume_check(v.vs);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    CommandResult r = ferry("check");
    EXPECT_TRUE(r.ok()) << r.output;
  }
  std::vector<std::uint8_t> hfs_data(const std::string& mac_path) {
    const std::string out = dir_.file("hcopy.out");
    std::remove(out.c_str());
    CommandResult r = run_hfs_on(image_, "hcopy -r " + shell_quote(":" + mac_path) + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return read_file(out);
  }

  TempDir dir_;
  std::string image_;
  std::string mnt_;
  bool mounted_ = false;
};

TEST_F(FerryMount, TreeCopiedInAndOutWithCpReadsBackThroughHfsutils) {
  const std::string src = dir_.file("src");
  ASSERT_TRUE(run_command("mkdir -p " + shell_quote(src + "/Docs/Old") + " " + shell_quote(src + "/Empty")).ok());
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"zero", 0}, {"one", 1}, {"Docs/block", 512}, {"Docs/Old/big.bin", 200000},
      {"café.txt", 3000}, {"a:b", 10}};
  unsigned seed = 1;
  for (const auto& [name, size] : files) ASSERT_TRUE(write_file(src + "/" + name, pattern(size, seed++)));
  mount();
  CommandResult cp = run_command("cp -r " + shell_quote(src) + "/. " + shell_quote(mnt_));
  ASSERT_TRUE(cp.ok()) << cp.output;
  CommandResult diff = run_command("diff -r " + shell_quote(src) + " " + shell_quote(mnt_));
  EXPECT_TRUE(diff.ok()) << diff.output;
  const std::string out = dir_.file("out");
  cp = run_command("cp -r " + shell_quote(mnt_) + " " + shell_quote(out));
  ASSERT_TRUE(cp.ok()) << cp.output;
  diff = run_command("diff -r " + shell_quote(src) + " " + shell_quote(out));
  EXPECT_TRUE(diff.ok()) << diff.output;
  // While mounted, the image is held: another mount and a ferry that writes are refused.
  const std::string second = dir_.file("second");
  ::mkdir(second.c_str(), 0755);
  CommandResult again = ferry("mount " + shell_quote(second));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("in use"), std::string::npos) << again.output;
  CommandResult put = ferry("put " + shell_quote(src + "/one"));
  EXPECT_EQ(put.status, 1);
  EXPECT_NE(put.output.find("in use"), std::string::npos) << put.output;
  unmount();

  expect_clean();
  CommandResult ls = run_hfs_on(image_, "hls -R");
  ASSERT_TRUE(ls.ok()) << ls.output;
  EXPECT_NE(ls.output.find("big.bin"), std::string::npos) << ls.output;
  EXPECT_EQ(hfs_data("Docs:Old:big.bin"), pattern(200000, 4));
  EXPECT_EQ(hfs_data("caf\x8e.txt"), pattern(3000, 5));  // é in Mac Roman
  EXPECT_EQ(hfs_data("a/b"), pattern(10, 6));           // ':' on the host is '/' on the Mac
  EXPECT_EQ(hfs_data("zero"), pattern(0, 1));
}

// The mounted volume takes no file without a name (O_TMPFILE is refused there), so a
// ferry get into it stages each file under a temporary name and renames it: the files
// arrive whole and dated as a get into an ordinary folder gives them, an older file is
// replaced, and no temporary file is left.
TEST_F(FerryMount, AGetIntoTheMountedVolumeStagesItsFilesUnderTemporaryNames) {
  const std::string other = dir_.file("other.img");
  std::string error;
  ASSERT_TRUE(make_hfs_image(other, 2880, "Other", &error)) << error;
  const std::string src = dir_.file("src");
  ::mkdir(src.c_str(), 0755);
  ASSERT_TRUE(write_file(src + "/New", pattern(70000, 11)));
  ASSERT_TRUE(write_file(src + "/Old", pattern(300, 12)));
  ASSERT_TRUE(run_hfs_on(other, "hcopy -r " + shell_quote(src + "/New") + " :New && hcopy -r " +
                                    shell_quote(src + "/Old") + " :Old").ok());
  const std::string plain = dir_.file("plain");
  ::mkdir(plain.c_str(), 0755);
  const std::string get = shell_quote(ferry_binary()) + " " + shell_quote(other) + " get New Old ";
  CommandResult r = run_command(get + shell_quote(plain));
  ASSERT_TRUE(r.ok()) << r.output;

  mount();
  const int probe = ::open(mnt_.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe >= 0) {
    ::close(probe);
    GTEST_SKIP() << "the mount takes files without names: nothing here uses temporary names";
  }
  EXPECT_EQ(errno, EOPNOTSUPP);
  ASSERT_TRUE(write_file(in("Old"), std::string("older")));
  r = run_command(get + shell_quote(mnt_));
  ASSERT_TRUE(r.ok()) << r.output;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(mnt_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New", "Old"}));
  for (const char* name : {"New", "Old"}) {
    EXPECT_EQ(read_file(in(name)), read_file(plain + "/" + name)) << name;
    struct stat mounted {}, plain_st {};
    ASSERT_EQ(::stat(in(name).c_str(), &mounted), 0);
    ASSERT_EQ(::stat((plain + "/" + name).c_str(), &plain_st), 0);
    EXPECT_EQ(mounted.st_mtime, plain_st.st_mtime) << name;
  }
  unmount();

  expect_clean();
  EXPECT_EQ(hfs_data("New"), pattern(70000, 11));
  EXPECT_EQ(hfs_data("Old"), pattern(300, 12));
}

// A file written anew write-only (made, or emptied at its opening) passes by the
// kernel's page cache: a descriptor that read the old bytes through the cache, and a
// shared mapping, see the new ones. A file made for reading and writing keeps the
// cache, so that it can be mapped shared and written through the mapping.
TEST_F(FerryMount, AFileWrittenAnewIsSeenNewThroughTheCacheAndOthersMapShared) {
  mount();
  const std::string path = in("seen.bin");
  const std::vector<std::uint8_t> old_bytes = pattern(20000, 1), new_bytes = pattern(30000, 2);
  ASSERT_TRUE(write_file(path, old_bytes));
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::vector<std::uint8_t> got(new_bytes.size() + 1);
  ASSERT_EQ(::pread(reader, got.data(), got.size(), 0), static_cast<ssize_t>(old_bytes.size()));

  const int writer = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, new_bytes.data(), new_bytes.size()), static_cast<ssize_t>(new_bytes.size()));
  ASSERT_EQ(::close(writer), 0);

  struct stat st {};
  ASSERT_EQ(::fstat(reader, &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(new_bytes.size()));
  ASSERT_EQ(::pread(reader, got.data(), got.size(), 0), static_cast<ssize_t>(new_bytes.size()));
  got.resize(new_bytes.size());
  EXPECT_EQ(got, new_bytes);
  void* map = ::mmap(nullptr, new_bytes.size(), PROT_READ, MAP_SHARED, reader, 0);
  ASSERT_NE(map, MAP_FAILED) << std::strerror(errno);
  EXPECT_EQ(std::memcmp(map, new_bytes.data(), new_bytes.size()), 0);
  ::munmap(map, new_bytes.size());
  ::close(reader);

  // Made for reading and writing, then mapped shared through the same descriptor.
  const std::string mapped = in("mapped.bin");
  const int rw = ::open(mapped.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(rw, 0);
  ASSERT_EQ(::write(rw, new_bytes.data(), 4096), 4096);
  void* shared = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, rw, 0);
  ASSERT_NE(shared, MAP_FAILED) << std::strerror(errno);
  std::memcpy(shared, "mapped", 6);
  ASSERT_EQ(::msync(shared, 4096, MS_SYNC), 0);
  ::munmap(shared, 4096);
  ASSERT_EQ(::close(rw), 0);
  unmount();
  EXPECT_EQ(hfs_data("seen.bin"), new_bytes);
  std::vector<std::uint8_t> want(new_bytes.begin(), new_bytes.begin() + 4096);
  std::memcpy(want.data(), "mapped", 6);
  EXPECT_EQ(hfs_data("mapped.bin"), want);
}

// The volume takes names whatever their case: a new file opened again under its name
// in another case, still open and not yet in the catalog, is the same file (both
// writers' bytes in it); a file removed, or its folder renamed, under another case
// while it is open and changed stays removed or moves: its close does not bring it
// back under the old name.
TEST_F(FerryMount, ANameInAnotherCaseIsTheSameFileWhileItIsOpen) {
  mount();
  const int a = ::open(in("Case.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(a, 0);
  const int b = ::open(in("case.TXT").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(b, 0);
  ASSERT_EQ(::write(a, "first writer ", 13), 13);
  ASSERT_EQ(::write(b, "second", 6), 6);
  ASSERT_EQ(::close(a), 0);
  ASSERT_EQ(::close(b), 0);
  const std::vector<std::uint8_t> both = {'s', 'e', 'c', 'o', 'n', 'd', 'w', 'r', 'i', 't', 'e', 'r', ' '};
  EXPECT_EQ(read_file(in("Case.txt")), both);

  ASSERT_TRUE(write_file(in("Gone.txt"), std::string("old")));
  const int gone = ::open(in("Gone.txt").c_str(), O_RDWR);
  ASSERT_GE(gone, 0);
  ASSERT_EQ(::pwrite(gone, "x", 1, 1), 1);
  ASSERT_EQ(::unlink(in("GONE.txt").c_str()), 0);
  ASSERT_EQ(::close(gone), 0);

  ASSERT_EQ(::mkdir(in("Dir").c_str(), 0755), 0);
  const int moved = ::open(in("Dir/moved.txt").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(moved, 0);
  ASSERT_EQ(::write(moved, "abc", 3), 3);
  ASSERT_EQ(::rename(in("dir").c_str(), in("Folder").c_str()), 0);
  ASSERT_EQ(::pwrite(moved, "Z", 1, 1), 1);
  ASSERT_EQ(::close(moved), 0);
  unmount();

  expect_clean();
  EXPECT_EQ(hfs_data("Case.txt"), both);
  CommandResult ls = ferry("ls");
  ASSERT_TRUE(ls.ok()) << ls.output;
  EXPECT_EQ(ls.output.find("Gone"), std::string::npos) << ls.output;
  EXPECT_EQ(ls.output.find("Dir"), std::string::npos) << ls.output;
  EXPECT_EQ(hfs_data("Folder:moved.txt"), std::vector<std::uint8_t>({'a', 'Z', 'c'}));
}

TEST_F(FerryMount, OperationsAndTheirErrors) {
  ASSERT_TRUE(run_hfs_on(image_, "hmkdir :Full && hmkdir :Full:inner && hmkdir :Other").ok());
  mount();
  errno = 0;
  EXPECT_EQ(::mkdir(in("Full").c_str(), 0755), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(::rmdir(in("Full").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(::unlink(in("missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  const std::string long_name(32, 'x');
  EXPECT_EQ(::open(in(long_name).c_str(), O_CREAT | O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(::mkdir(in("\xe6\x97\xa5").c_str(), 0755), -1);  // a letter Mac Roman lacks
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(::rename(in("Full").c_str(), in("Full/inner/deeper").c_str()), -1);
  EXPECT_EQ(errno, EINVAL);
  // 31 characters fit whole.
  ASSERT_TRUE(write_file(in(std::string(31, 'y')), std::string("thirty-one")));

  ASSERT_TRUE(write_file(in("a.txt"), std::string("first")));
  ASSERT_TRUE(write_file(in("b.txt"), std::string("second")));
  ASSERT_EQ(::rename(in("a.txt").c_str(), in("Other/c.txt").c_str()), 0);  // across folders
  ASSERT_EQ(::rename(in("b.txt").c_str(), in("Other/c.txt").c_str()), 0);  // over a file
  EXPECT_EQ(read_file(in("Other/c.txt")), std::vector<std::uint8_t>({'s', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_FALSE(file_exists(in("b.txt")));
  ASSERT_EQ(::rmdir(in("Full/inner").c_str()), 0);
  EXPECT_EQ(::rmdir(in("Other/c.txt").c_str()), -1);
  EXPECT_EQ(errno, ENOTDIR);

  // Removing every write bit locks the file; a locked file refuses changes with EPERM.
  ASSERT_EQ(::chmod(in("Other/c.txt").c_str(), 0444), 0);
  EXPECT_EQ(::open(in("Other/c.txt").c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::unlink(in("Other/c.txt").c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::truncate(in("Other/c.txt").c_str(), 0), -1);
  EXPECT_EQ(errno, EPERM);
  struct stat st {};
  ASSERT_EQ(::stat(in("Other/c.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);

  // The modification date, as the Mac keeps it (local time, whole seconds).
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, in("Full").c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, in("Other/c.txt").c_str(), times, 0), 0);
  ASSERT_EQ(::stat(in("Other/c.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  ASSERT_EQ(::stat(in("Full").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  ASSERT_EQ(::utimensat(AT_FDCWD, mnt_.c_str(), times, 0), 0);  // the root (rsync -a sets it)
  ASSERT_EQ(::stat(mnt_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  unmount();

  expect_clean();
  CommandResult ls = ferry("ls -l Other");
  ASSERT_TRUE(ls.ok()) << ls.output;
  EXPECT_NE(ls.output.find("\tl\t"), std::string::npos) << ls.output;  // the locked flag
  EXPECT_EQ(ferry("ls").output.find("a.txt"), std::string::npos);
  EXPECT_EQ(hfs_data(std::string(31, 'y')), std::vector<std::uint8_t>({'t', 'h', 'i', 'r', 't', 'y', '-', 'o', 'n', 'e'}));

  // Adding a write bit clears the flag again.
  mount();
  ASSERT_EQ(::chmod(in("Other/c.txt").c_str(), 0644), 0);
  EXPECT_EQ(::unlink(in("Other/c.txt").c_str()), 0);
  unmount();
  EXPECT_EQ(ferry("ls Other").output, "");
}

TEST_F(FerryMount, RandomWritesAndTruncatesMatchAHostFileKeptInStep) {
  mount();
  const std::string mac = in("model.bin");
  const std::string host = dir_.file("model.bin");
  std::mt19937 rng(7);
  int fm = ::open(mac.c_str(), O_RDWR | O_CREAT, 0644);
  int fh = ::open(host.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fm, 0);
  ASSERT_GE(fh, 0);
  // Written in order from its first byte, a file goes straight into its fork; a read, a
  // write elsewhere or a truncation then carries on from what reached the volume.
  auto in_order = [&](unsigned seed) {
    off_t at = 0;
    for (std::size_t n : {70000u, 1u, 65536u}) {
      const std::vector<std::uint8_t> data = pattern(n, seed++);
      ASSERT_EQ(::pwrite(fm, data.data(), n, at), static_cast<ssize_t>(n));
      ASSERT_EQ(::pwrite(fh, data.data(), n, at), static_cast<ssize_t>(n));
      at += static_cast<off_t>(n);
    }
    char a[300], b[300];
    ASSERT_EQ(::pread(fm, a, sizeof a, 69900), static_cast<ssize_t>(sizeof a));
    ASSERT_EQ(::pread(fh, b, sizeof b, 69900), static_cast<ssize_t>(sizeof b));
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
  };
  in_order(100);
  for (int step = 0; step < 300; ++step) {
    const unsigned what = rng() % 10;
    const off_t at = static_cast<off_t>(rng() % 120000);
    if (what < 6) {
      const std::vector<std::uint8_t> data = pattern(1 + rng() % 9000, static_cast<unsigned>(step));
      ASSERT_EQ(::pwrite(fm, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
      ASSERT_EQ(::pwrite(fh, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    } else if (what < 8) {
      ASSERT_EQ(::ftruncate(fm, at), 0);
      ASSERT_EQ(::ftruncate(fh, at), 0);
    } else {
      // Closed and opened again: the data goes through the volume.
      ASSERT_EQ(::close(fm), 0) << std::strerror(errno);
      ASSERT_EQ(read_file(mac), read_file(host)) << "step " << step;
      const bool emptied = what == 9;
      fm = ::open(mac.c_str(), O_RDWR | (emptied ? O_TRUNC : 0));
      ASSERT_GE(fm, 0);
      if (emptied) {
        ASSERT_EQ(::ftruncate(fh, 0), 0);
        in_order(static_cast<unsigned>(step) * 7);
      }
    }
  }
  ASSERT_EQ(::close(fm), 0);
  ::close(fh);
  ASSERT_EQ(read_file(mac), read_file(host));
  // Two files written in order at once, turn about.
  const int fa = ::open(in("a").c_str(), O_WRONLY | O_CREAT, 0644);
  const int fb = ::open(in("b").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  const std::vector<std::uint8_t> a = pattern(90000, 11), b = pattern(90000, 12);
  for (std::size_t at = 0; at < a.size(); at += 30000) {
    ASSERT_EQ(::pwrite(fa, a.data() + at, 30000, static_cast<off_t>(at)), 30000);
    ASSERT_EQ(::pwrite(fb, b.data() + at, 30000, static_cast<off_t>(at)), 30000);
  }
  ASSERT_EQ(::close(fa), 0);
  ASSERT_EQ(::close(fb), 0);
  EXPECT_EQ(read_file(in("a")), a);
  EXPECT_EQ(read_file(in("b")), b);
  ASSERT_EQ(::truncate(mac.c_str(), 10), 0);  // by path, the file closed
  ASSERT_EQ(::truncate(host.c_str(), 10), 0);
  unmount();
  expect_clean();
  EXPECT_EQ(hfs_data("model.bin"), read_file(host));
  EXPECT_EQ(hfs_data("a"), a);
  EXPECT_EQ(hfs_data("b"), b);
}

TEST_F(FerryMount, AFullVolumeSaysNoSpaceAndStaysConsistent) {
  mount();
  const std::vector<std::uint8_t> big = pattern(2 * 1024 * 1024, 3);
  const int fd = ::open(in("big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The refusal comes with the write that no longer fits, or at the latest with the close.
  std::size_t done = 0;
  int error = 0;
  while (done < big.size()) {
    const ssize_t n = ::write(fd, big.data() + done, big.size() - done);
    if (n <= 0) {
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  EXPECT_LT(done, big.size());
  EXPECT_EQ(error, ENOSPC);
  ASSERT_EQ(::unlink(in("big").c_str()), 0);
  ASSERT_TRUE(write_file(in("small"), std::string("fits")));
  unmount();
  expect_clean();
  EXPECT_EQ(hfs_data("small"), std::vector<std::uint8_t>({'f', 'i', 't', 's'}));
}

TEST_F(FerryMount, ReadOnlyMountRefusesChangesAndLeavesTheImageAlone) {
  ASSERT_TRUE(run_hfs_on(image_, "hmkdir :Dir").ok());
  struct stat before {};
  ASSERT_EQ(::stat(image_.c_str(), &before), 0);
  mount("--read-only");
  struct stat st {};
  EXPECT_EQ(::stat(in("Dir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(::open(in("new").c_str(), O_CREAT | O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(::rmdir(in("Dir").c_str()), -1);
  EXPECT_EQ(errno, EROFS);
  // A shared lock: a verb that only reads goes ahead, one that writes is refused.
  CommandResult info = ferry("info");
  ASSERT_TRUE(info.ok()) << info.output;
  // df shows the volume's allocation blocks: as many free as info counts free sectors.
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(mnt_.c_str(), &fs), 0);
  const std::string free_sectors = info.output.substr(info.output.rfind('\t') + 1);
  EXPECT_EQ(fs.f_bfree * fs.f_frsize / 512, std::stoul(free_sectors)) << info.output;
  EXPECT_GT(fs.f_blocks, fs.f_bfree);
  EXPECT_EQ(ferry("mkdir X").status, 1);
  unmount();
  struct stat after {};
  ASSERT_EQ(::stat(image_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// The server killed or stopped while a file is still open: what was closed before is
// whole and the volume mounts and checks clean; SIGTERM also commits the open file.
TEST_F(FerryMount, KilledOrStoppedServerLeavesAConsistentVolume) {
  struct Case {
    const char* signal;
    bool open_file_kept;
  };
  for (const Case& c : {Case{"KILL", false}, Case{"TERM", true}}) {
    SCOPED_TRACE(c.signal);
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
    CommandResult started = run_command(shell_quote(ferry_binary()) + " " + shell_quote(image_) +
                                        " mount --foreground " + shell_quote(mnt_) + " >" +
                                        shell_quote(dir_.file("server.log")) + " 2>&1 & echo $!");
    ASSERT_TRUE(started.ok()) << started.output;
    mounted_ = true;
    const std::string pid = started.output.substr(0, started.output.find('\n'));
    // The server is ready once the folder is another file system.
    CommandResult ready = run_command("for i in $(seq 1 200); do mountpoint -q " + shell_quote(mnt_) +
                                      " && exit 0; sleep 0.05; done; exit 1");
    const std::vector<std::uint8_t> log = read_file(dir_.file("server.log"));
    ASSERT_TRUE(ready.ok()) << std::string(log.begin(), log.end());
    const std::vector<std::uint8_t> closed = pattern(150000, 8);
    ASSERT_TRUE(write_file(in("closed.bin"), closed));
    const int fd = ::open(in("open.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> open = pattern(70000, 9);
    ASSERT_EQ(::write(fd, open.data(), open.size()), static_cast<ssize_t>(open.size()));
    ASSERT_TRUE(run_command(std::string("kill -") + c.signal + " " + pid + "; while kill -0 " + pid +
                            " 2>/dev/null; do sleep 0.05; done").ok());
    ::close(fd);
    run_command("fusermount3 -u " + shell_quote(mnt_) + " 2>/dev/null || fusermount3 -uz " +
                shell_quote(mnt_) + " 2>/dev/null");
    mounted_ = false;
    expect_clean();
    EXPECT_EQ(hfs_data("closed.bin"), closed);
    if (c.open_file_kept) {
      EXPECT_EQ(hfs_data("open.bin"), open);
    }
  }
}

// The server killed while cp -r copies a tree in: the volume checks clean and mounts
// again, and every file that reached it is whole, but for the one being written at the
// kill, which may be there empty.
TEST_F(FerryMount, ServerKilledDuringACopyLeavesWholeFiles) {
  std::string error;
  ASSERT_TRUE(make_hfs_image(image_, 40000, "Ferry", &error)) << error;  // 20 MB
  const std::string src = dir_.file("src");
  ::mkdir(src.c_str(), 0755);
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i)
    ASSERT_TRUE(write_file(src + "/f" + std::to_string(i), pattern(40000, static_cast<unsigned>(i))));
  CommandResult started = run_command(shell_quote(ferry_binary()) + " " + shell_quote(image_) +
                                      " mount --foreground " + shell_quote(mnt_) + " >/dev/null 2>&1 & echo $!");
  ASSERT_TRUE(started.ok()) << started.output;
  mounted_ = true;
  const std::string pid = started.output.substr(0, started.output.find('\n'));
  ASSERT_TRUE(run_command("for i in $(seq 1 200); do mountpoint -q " + shell_quote(mnt_) +
                          " && exit 0; sleep 0.05; done; exit 1").ok());
  // The copy runs in the background; the kill comes once a few dozen files are in
  // (waiting up to 30 s for them: a loaded machine under the sanitizers is slow).
  ASSERT_TRUE(run_command("(cp -r " + shell_quote(src) + " " + shell_quote(mnt_ + "/tree") +
                          " >/dev/null 2>&1 &); for i in $(seq 1 3000); do [ $(ls " +
                          shell_quote(mnt_ + "/tree") + " 2>/dev/null | wc -l) -ge 30 ] && break; "
                          "sleep 0.01; done; kill -KILL " + pid + "; while kill -0 " + pid +
                          " 2>/dev/null; do sleep 0.05; done").ok());
  run_command("fusermount3 -u " + shell_quote(mnt_) + " 2>/dev/null || fusermount3 -uz " +
              shell_quote(mnt_) + " 2>/dev/null");
  mounted_ = false;
  {
    // A kill inside a write-back may leave what the crash-safe order allows: blocks
    // marked in the bitmap that no record uses yet, and master block counts that the
    // catalog does not match. Nothing else: no record lost, no block in use but free.
    TestVolume v(read_file(image_));
    ASSERT_EQ(v.command('f'), 0) << "the image does not mount";
    for (const std::string& problem : volume_check(v.vs)) {
      const bool leftover = problem.find("marked in the bitmap but unused") != std::string::npos ||
                            (problem.rfind("master block: ", 0) == 0 &&
                             (problem.find(", the catalog has ") != std::string::npos ||
                              problem.find(" free blocks, the bitmap has ") != std::string::npos));
      EXPECT_TRUE(leftover) << problem;
    }
  }
  mount();
  int whole = 0, empty = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = in("tree/f" + std::to_string(i));
    if (!file_exists(name)) continue;
    const std::vector<std::uint8_t> got = read_file(name);
    if (got.empty()) {
      ++empty;
    } else {
      EXPECT_EQ(got, pattern(40000, static_cast<unsigned>(i))) << name;
      ++whole;
    }
  }
  EXPECT_GE(whole, 20);
  EXPECT_LE(empty, 1);
  unmount();
}

TEST_F(FerryMount, FinderInfoAndResourceForkAsExtendedAttributes) {
  MacFile app{"App", "APPL", "moss", pattern(700, 1), pattern(3000, 2)};
  const std::string bin = dir_.file("app.bin");
  ASSERT_TRUE(write_file(bin, macbinary_encode(app)));
  ASSERT_TRUE(run_hfs_on(image_, "hcopy -m " + shell_quote(bin) + " :App").ok());
  mount();
  char buf[65536];
  // As hfsutils wrote them: type and creator first, the resource fork whole.
  ASSERT_EQ(::getxattr(in("App").c_str(), "user.com.apple.FinderInfo", buf, sizeof buf), 32);
  EXPECT_EQ(std::string(buf, 8), "APPLmoss");
  const ssize_t rsrc = ::getxattr(in("App").c_str(), "user.com.apple.ResourceFork", buf, sizeof buf);
  ASSERT_EQ(rsrc, 3000);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + rsrc), app.resource);

  // Listed only where not empty: a new file has a type and creator but no resource fork.
  ASSERT_TRUE(write_file(in("doc"), std::string("text")));
  ASSERT_EQ(::listxattr(in("doc").c_str(), buf, sizeof buf), 26);
  EXPECT_EQ(std::string(buf), "user.com.apple.FinderInfo");
  EXPECT_EQ(::getxattr(in("doc").c_str(), "user.com.apple.ResourceFork", buf, sizeof buf), -1);
  EXPECT_EQ(errno, ENODATA);
  std::string info = std::string("WDBNMSWD") + std::string(24, '\0');
  ASSERT_EQ(::setxattr(in("doc").c_str(), "user.com.apple.FinderInfo", info.data(), info.size(), 0), 0);
  const std::vector<std::uint8_t> fork = pattern(5000, 3);
  ASSERT_EQ(::setxattr(in("doc").c_str(), "user.com.apple.ResourceFork", fork.data(), fork.size(), 0), 0);
  EXPECT_EQ(::setxattr(in("doc").c_str(), "user.com.apple.FinderInfo", "short", 5, 0), -1);
  EXPECT_EQ(errno, EINVAL);
  // cp -a out of the mount and back in keeps the Finder info, the resource fork and the
  // modification date, as the host folder keeps the attributes.
  const std::string host_copy = dir_.file("App");
  CommandResult cp = run_command("cp -a " + shell_quote(in("App")) + " " + shell_quote(host_copy) +
                                 " && cp -a " + shell_quote(host_copy) + " " + shell_quote(in("Copy")));
  ASSERT_TRUE(cp.ok()) << cp.output;
  struct stat original {}, copied {};
  ASSERT_EQ(::stat(in("App").c_str(), &original), 0);
  ASSERT_EQ(::stat(in("Copy").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
  ASSERT_EQ(::removexattr(in("App").c_str(), "user.com.apple.ResourceFork"), 0);
  EXPECT_EQ(::getxattr(in("App").c_str(), "user.com.apple.ResourceFork", buf, sizeof buf), -1);
  unmount();

  expect_clean();
  CommandResult ls = run_hfs_on(image_, "hls -l");
  ASSERT_TRUE(ls.ok()) << ls.output;
  EXPECT_NE(ls.output.find("WDBN/MSWD"), std::string::npos) << ls.output;
  const std::string out = dir_.file("doc.bin");
  ASSERT_TRUE(run_hfs_on(image_, "hcopy -m :doc " + shell_quote(out)).ok());
  std::optional<MacFile> doc = macbinary_decode(read_file(out));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->type, "WDBN");
  EXPECT_EQ(doc->creator, "MSWD");
  EXPECT_EQ(doc->data, std::vector<std::uint8_t>({'t', 'e', 'x', 't'}));
  EXPECT_EQ(doc->resource, fork);
  const std::string copy_out = dir_.file("copy.bin");
  ASSERT_TRUE(run_hfs_on(image_, "hcopy -m :Copy " + shell_quote(copy_out)).ok());
  std::optional<MacFile> copy = macbinary_decode(read_file(copy_out));
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->type + copy->creator, "APPLmoss");
  EXPECT_EQ(copy->data, app.data);
  EXPECT_EQ(copy->resource, app.resource);
  CommandResult ferry_ls = ferry("ls");
  EXPECT_NE(ferry_ls.output.find("f\t700\t0\tApp"), std::string::npos) << ferry_ls.output;
}

// The FinderInfo attribute is the 32 bytes macOS presents: the extended Finder
// information of files is read and written with the rest, and folders have one too.
TEST_F(FerryMount, FinderInfoOfFilesAndFoldersHoldsAll32Bytes) {
  ASSERT_TRUE(run_hfs_on(image_, "hmkdir :Dir").ok());
  mount();
  ASSERT_TRUE(write_file(in("doc"), std::string("text")));
  std::string file_info = std::string("WDBNMSWD") + std::string(8, '\0');
  for (int i = 0; i < 16; ++i) file_info += static_cast<char>(0x10 + i);  // FXInfo
  std::string folder_info;
  for (int i = 0; i < 32; ++i) folder_info += static_cast<char>(i % 5 == 0 ? 0 : 0x40 + i);
  ASSERT_EQ(::setxattr(in("doc").c_str(), "user.com.apple.FinderInfo", file_info.data(), 32, 0), 0);
  char buf[64];
  // A folder without Finder information lists none.
  EXPECT_EQ(::listxattr(in("Dir").c_str(), buf, sizeof buf), 0);
  EXPECT_EQ(::getxattr(in("Dir").c_str(), "user.com.apple.FinderInfo", buf, sizeof buf), -1);
  EXPECT_EQ(errno, ENODATA);
  ASSERT_EQ(::setxattr(in("Dir").c_str(), "user.com.apple.FinderInfo", folder_info.data(), 32, 0), 0);
  EXPECT_EQ(::setxattr(in("Dir").c_str(), "user.com.apple.ResourceFork", "x", 1, 0), -1);
  EXPECT_EQ(errno, ENOTSUP);
  unmount();
  expect_clean();
  CommandResult ls = run_hfs_on(image_, "hls -l");
  EXPECT_NE(ls.output.find("WDBN/MSWD"), std::string::npos) << ls.output;

  mount();  // read back from the image
  ASSERT_EQ(::getxattr(in("doc").c_str(), "user.com.apple.FinderInfo", buf, sizeof buf), 32);
  EXPECT_EQ(std::string(buf, 32), file_info);
  ASSERT_EQ(::getxattr(in("Dir").c_str(), "user.com.apple.FinderInfo", buf, sizeof buf), 32);
  EXPECT_EQ(std::string(buf, 32), folder_info);
  ASSERT_EQ(::listxattr(in("Dir").c_str(), buf, sizeof buf), 26);
  ASSERT_EQ(::removexattr(in("Dir").c_str(), "user.com.apple.FinderInfo"), 0);
  EXPECT_EQ(::getxattr(in("Dir").c_str(), "user.com.apple.FinderInfo", buf, sizeof buf), -1);
  unmount();
  expect_clean();
}

// A resource fork larger than a Linux attribute holds (64 KiB) is refused as an
// attribute with E2BIG, never cut; the AppleDouble header file carries it whole.
TEST_F(FerryMount, ResourceForkOverAnAttributesSizeComesWholeThroughAppleDouble) {
  MacFile app{"Big", "APPL", "moss", pattern(100, 1), pattern(100000, 2)};
  const std::string bin = dir_.file("big.bin");
  ASSERT_TRUE(write_file(bin, macbinary_encode(app)));
  ASSERT_TRUE(run_hfs_on(image_, "hcopy -m " + shell_quote(bin) + " :Big").ok());
  mount("--appledouble");
  std::vector<char> buf(200000);
  EXPECT_EQ(::getxattr(in("Big").c_str(), "user.com.apple.ResourceFork", buf.data(), buf.size()), -1);
  EXPECT_EQ(errno, E2BIG);
  EXPECT_EQ(::getxattr(in("Big").c_str(), "user.com.apple.ResourceFork", nullptr, 0), -1);
  EXPECT_EQ(errno, E2BIG);
  const std::vector<std::uint8_t> header = read_file(in("._Big"));
  ASSERT_GT(header.size(), app.resource.size());
  EXPECT_TRUE(std::equal(app.resource.begin(), app.resource.end(), header.end() - app.resource.size()));
  unmount();
}

// --appledouble: "._NAME" beside each file with Finder information or a resource fork,
// byte for byte what get -d writes; cp -r to a plain folder and back keeps them, and
// writing a "._NAME" file (before or after its file) sets them.
TEST_F(FerryMount, AppleDoubleFilesCarryTheMetadataThroughAPlainFolder) {
  MacFile app{"App", "APPL", "moss", pattern(700, 1), pattern(3000, 2)};
  const std::string bin = dir_.file("app.bin");
  ASSERT_TRUE(write_file(bin, macbinary_encode(app)));
  ASSERT_TRUE(run_hfs_on(image_, "hmkdir :Dir && hcopy -m " + shell_quote(bin) + " :Dir:App").ok());
  const std::string got = dir_.file("got");
  ::mkdir(got.c_str(), 0755);
  CommandResult get = ferry("get -d Dir:App " + shell_quote(got));
  ASSERT_TRUE(get.ok()) << get.output;

  mount("--appledouble");
  EXPECT_EQ(read_file(in("Dir/._App")), read_file(got + "/._App"));
  struct stat st {};
  ASSERT_EQ(::stat(in("Dir/._App").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), read_file(got + "/._App").size());
  // No header file for a name that has no file, and none for a folder.
  EXPECT_NE(::stat(in("._Dir").c_str(), &st), 0);
  EXPECT_NE(::stat(in("Dir/._None").c_str(), &st), 0);

  const std::string out = dir_.file("out");
  CommandResult cp = run_command("cp -r " + shell_quote(in("Dir")) + " " + shell_quote(out));
  ASSERT_TRUE(cp.ok()) << cp.output;
  EXPECT_EQ(read_file(out + "/App"), app.data);
  EXPECT_EQ(read_file(out + "/._App"), read_file(got + "/._App"));
  // Back in under another folder; and out and in with rsync, which writes each file,
  // the header files too, under a temporary name and renames it into place.
  cp = run_command("cp -r " + shell_quote(out) + " " + shell_quote(in("Back")));
  ASSERT_TRUE(cp.ok()) << cp.output;
  if (run_command("command -v rsync").ok()) {
    const std::string synced = dir_.file("synced");
    CommandResult rs = run_command("rsync -a " + shell_quote(in("Dir/")) + " " + shell_quote(synced + "/") +
                                   " && rsync -a " + shell_quote(synced + "/") + " " + shell_quote(in("Rsynced/")));
    ASSERT_TRUE(rs.ok()) << rs.output;
    EXPECT_EQ(read_file(synced + "/._App"), read_file(got + "/._App"));
  } else {
    ASSERT_TRUE(run_command("cp -r " + shell_quote(out) + " " + shell_quote(in("Rsynced"))).ok());
  }
  // The header file first, then its file; and the other way round. Each is made
  // exclusively, as cp -r makes the files of a folder it made: a file new on the mount
  // (TEXT/'fery', no resource fork) has no header file yet.
  const std::vector<std::uint8_t> header = read_file(out + "/._App");
  auto make_new = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(in(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::close(fd), 0) << name << ": " << std::strerror(errno);
  };
  const std::string after = "data after", before = "data before";
  make_new("._Early", header);
  make_new("Early", std::vector<std::uint8_t>(after.begin(), after.end()));
  make_new("Late", std::vector<std::uint8_t>(before.begin(), before.end()));
  EXPECT_NE(::stat(in("._Late").c_str(), &st), 0);
  make_new("._Late", header);
  // Written under another name and renamed into place, as rsync does.
  ASSERT_TRUE(write_file(in("Renamed"), std::string("renamed")));
  ASSERT_TRUE(write_file(in(".tmp.x"), header));
  ASSERT_EQ(::rename(in(".tmp.x").c_str(), in("._Renamed").c_str()), 0) << std::strerror(errno);
  EXPECT_FALSE(file_exists(in(".tmp.x")));
  EXPECT_TRUE(file_exists(in("._Renamed")));
  // A header file goes only to another header file's name.
  EXPECT_EQ(::rename(in("._Renamed").c_str(), in("Plain").c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  // A file moved takes its header file along; rm -r takes a folder of both.
  ASSERT_EQ(::mkdir(in("Trash").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(in("Moved"), std::string("moved")));
  ASSERT_TRUE(write_file(in("._Moved"), header));
  ASSERT_EQ(::rename(in("Moved").c_str(), in("Trash/Moved").c_str()), 0);
  EXPECT_TRUE(file_exists(in("Trash/._Moved")));
  EXPECT_FALSE(file_exists(in("._Moved")));
  CommandResult rm = run_command("rm -r " + shell_quote(in("Trash")));
  EXPECT_TRUE(rm.ok()) << rm.output;
  EXPECT_FALSE(file_exists(in("Trash")));
  // A header file whose file never comes makes an empty one at the unmount.
  make_new("._Orphan", header);
  // Bytes that are no AppleDouble file are refused at the close, the file left alone.
  const int fd = ::open(in("._Late").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "not a header", 12), 12);
  EXPECT_EQ(::close(fd), -1);
  EXPECT_EQ(errno, EINVAL);
  // Removing the header file removes the resource fork and Finder information.
  ASSERT_TRUE(write_file(in("Gone"), std::string("x")));
  ASSERT_TRUE(write_file(in("._Gone"), header));
  ASSERT_EQ(::unlink(in("._Gone").c_str()), 0);
  EXPECT_NE(::stat(in("._Gone").c_str(), &st), 0);
  unmount();

  expect_clean();
  for (const char* name : {"Back:App", "Rsynced:App", "Early", "Late", "Orphan", "Renamed"}) {
    SCOPED_TRACE(name);
    const std::string file = dir_.file("check.bin");
    std::remove(file.c_str());
    ASSERT_TRUE(run_hfs_on(image_, std::string("hcopy -m :") + name + " " + shell_quote(file)).ok());
    std::optional<MacFile> m = macbinary_decode(read_file(file));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->type + m->creator, "APPLmoss");
    EXPECT_EQ(m->resource, app.resource);
  }
  EXPECT_EQ(hfs_data("Back:App"), app.data);
  EXPECT_EQ(hfs_data("Early"), std::vector<std::uint8_t>({'d', 'a', 't', 'a', ' ', 'a', 'f', 't', 'e', 'r'}));
  EXPECT_EQ(hfs_data("Late"), std::vector<std::uint8_t>({'d', 'a', 't', 'a', ' ', 'b', 'e', 'f', 'o', 'r', 'e'}));
  CommandResult ls = ferry("ls -l");
  EXPECT_EQ(ls.output.find("._"), std::string::npos) << ls.output;  // nothing of them on the volume
  const std::string gone = dir_.file("gone.bin");
  ASSERT_TRUE(run_hfs_on(image_, "hcopy -m :Gone " + shell_quote(gone)).ok());
  std::optional<MacFile> g = macbinary_decode(read_file(gone));
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(g->resource.empty());
}

// rsync -a into the mount and out of it: the tree, its data and modification dates
// arrive whole, and a second run finds nothing to do.
TEST_F(FerryMount, RsyncArchiveInAndOut) {
  if (!run_command("command -v rsync").ok()) GTEST_SKIP() << "rsync is not installed";
  const std::string src = dir_.file("src");
  ASSERT_TRUE(run_command("mkdir -p " + shell_quote(src + "/Docs/Old")).ok());
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"zero", 0}, {"one", 1}, {"Docs/block", 512}, {"Docs/Old/big.bin", 300000}, {"café", 3000}};
  unsigned seed = 1;
  for (const auto& [name, size] : files) ASSERT_TRUE(write_file(src + "/" + name, pattern(size, seed++)));
  ASSERT_TRUE(run_command("touch -d '2020-02-03 04:05:06' " + shell_quote(src + "/Docs/block")).ok());
  mount();
  CommandResult rs = run_command("rsync -a " + shell_quote(src + "/") + " " + shell_quote(mnt_ + "/"));
  ASSERT_TRUE(rs.ok()) << rs.output;
  CommandResult diff = run_command("diff -r " + shell_quote(src) + " " + shell_quote(mnt_));
  EXPECT_TRUE(diff.ok()) << diff.output;
  struct stat a {}, b {};
  ASSERT_EQ(::stat((src + "/Docs/block").c_str(), &a), 0);
  ASSERT_EQ(::stat(in("Docs/block").c_str(), &b), 0);
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
  rs = run_command("rsync -a --itemize-changes " + shell_quote(src + "/") + " " + shell_quote(mnt_ + "/"));
  ASSERT_TRUE(rs.ok()) << rs.output;
  EXPECT_EQ(rs.output.find(">f"), std::string::npos) << rs.output;  // no file sent again
  const std::string out = dir_.file("out");
  rs = run_command("rsync -a " + shell_quote(mnt_ + "/") + " " + shell_quote(out + "/"));
  ASSERT_TRUE(rs.ok()) << rs.output;
  diff = run_command("diff -r " + shell_quote(src) + " " + shell_quote(out));
  EXPECT_TRUE(diff.ok()) << diff.output;
  ASSERT_EQ(::stat((out + "/Docs/block").c_str(), &b), 0);
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
  unmount();
  expect_clean();
  EXPECT_EQ(hfs_data("Docs:Old:big.bin"), pattern(300000, 4));
}

}  // namespace
}  // namespace ferry::test

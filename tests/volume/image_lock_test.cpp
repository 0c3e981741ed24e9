// Whole-file image locks: shared ones share, an exclusive one keeps every other out, and
// a lock stays held while the image back end opens and closes the file beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/image_tools.h"
#include "volume/disk_io.h"
#include "volume/image_disk.h"
#include "volume/image_lock.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

using test::TempDir;

// What another process gets when it asks for a classic record lock of `type` on the
// whole file, as an hfsutils command asks: true when it was granted.
bool other_process_may_lock(const std::string& path, short type) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    _exit(fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

struct ImageLockTest : ::testing::Test {
  TempDir dir;
  std::string path = dir.file("a.img");
  void SetUp() override { ASSERT_TRUE(test::write_file(path, std::vector<std::uint8_t>(2880 * 512, 1))); }
};

TEST_F(ImageLockTest, SharedLocksShareAndAnExclusiveOneKeepsEveryOtherOut) {
  struct Case {
    LockKind first, second;
    LockResult expected;
  } cases[] = {
      {LockKind::shared, LockKind::shared, LockResult::held},
      {LockKind::shared, LockKind::exclusive, LockResult::busy},
      {LockKind::exclusive, LockKind::shared, LockResult::busy},
      {LockKind::exclusive, LockKind::exclusive, LockResult::busy},
  };
  for (const Case& c : cases) {
    ImageLock a, b;
    ASSERT_EQ(a.acquire(path, c.first, false), LockResult::held);
    EXPECT_TRUE(a.held());
    EXPECT_EQ(b.acquire(path, c.second, false), c.expected);
    // Another program's classic lock (hfsutils) meets the same rule.
    EXPECT_EQ(other_process_may_lock(path, F_RDLCK), c.first == LockKind::shared);
    EXPECT_FALSE(other_process_may_lock(path, F_WRLCK));
    a.release();
    b.release();
    EXPECT_TRUE(other_process_may_lock(path, F_WRLCK));
  }
}

TEST_F(ImageLockTest, ALockHeldByAnotherProgramIsBusyOrWaitedFor) {
  ImageLock other;
  ASSERT_EQ(other.acquire(path, LockKind::exclusive, false), LockResult::held);
  ImageLock mine;
  EXPECT_EQ(mine.acquire(path, LockKind::shared, false), LockResult::busy);
  EXPECT_FALSE(mine.held());
  LockResult waited = LockResult::unavailable;
  std::thread waiter([&] { waited = mine.acquire(path, LockKind::exclusive, true); });
  other.release();
  waiter.join();
  EXPECT_EQ(waited, LockResult::held);
  EXPECT_TRUE(mine.held());
  EXPECT_EQ(mine.kind(), LockKind::exclusive);
}

// The image back end opens and closes the file on its own descriptors (a remap, a
// replaced medium): the lock, on a descriptor of its own, is not lost with them.
TEST_F(ImageLockTest, TheLockOutlivesTheBackEndsOwnDescriptors) {
  ImageLock lock;
  ASSERT_EQ(lock.acquire(path, LockKind::exclusive, false), LockResult::held);
  {
    ImageDisk disk;
    disk.map_drive(0, path);
    VolumeState vs;
    vs.disk = &disk;
    vs.drive = 0;
    ASSERT_EQ(disk_get_params(vs, 0), 0);
    std::uint8_t b[512];
    ASSERT_EQ(disk_io(vs, 1, 0, 1, b), 512);
    ASSERT_EQ(disk_io(vs, 0, 0, 1, b), 512);
    disk.unmap_drive(0);
  }
  EXPECT_FALSE(other_process_may_lock(path, F_RDLCK));
}

TEST_F(ImageLockTest, AMissingImageCannotBeLocked) {
  ImageLock lock;
  EXPECT_EQ(lock.acquire(dir.file("none.img"), LockKind::shared, false), LockResult::unavailable);
  EXPECT_EQ(lock.error(), ENOENT);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace ferry

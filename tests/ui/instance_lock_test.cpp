// The single-instance rule.
#include <gtest/gtest.h>

#include "support/image_tools.h"
#include "support/recording_report.h"
#include "ui/instance_lock.h"

namespace ferry {
namespace {

TEST(InstanceLock, SecondInstanceIsRefusedWithItsMessage) {
  test::TempDir dir;
  const std::string path = dir.file("ferrydisk.lock");
  RecordingSink first_sink, second_sink;
  InstanceLock first, second;
  ASSERT_TRUE(claim_single_instance(first, path, first_sink));
  EXPECT_TRUE(first_sink.messages.empty());

  // Both locks live in one process, so the second claim must be refused for the path being held,
  // whoever holds it.
  EXPECT_FALSE(claim_single_instance(second, path, second_sink));
  ASSERT_EQ(second_sink.messages.size(), 1u);
  EXPECT_EQ(second_sink.messages[0].text, "Ferrydisk already existing.");
  EXPECT_EQ(second_sink.messages[0].icon, MsgIcon::stop);
  // The refused claim must neither release nor take over the lock the first one holds.
  EXPECT_TRUE(first.held());
}

TEST(InstanceLock, LockIsFreeAgainOnceTheFirstInstanceEnds) {
  test::TempDir dir;
  const std::string path = dir.file("ferrydisk.lock");
  {
    // The inner scope destroys the lock without an explicit release, so the later acquire succeeds
    // only if the destructor gives it up.
    InstanceLock first;
    ASSERT_TRUE(first.acquire(path));
  }
  InstanceLock next;
  EXPECT_TRUE(next.acquire(path));
}

TEST(InstanceLock, SecondProcessIsRefused) {
  // flock is per open file: a lock held here blocks another process too.
  test::TempDir dir;
  const std::string path = dir.file("ferrydisk.lock");
  InstanceLock held;
  ASSERT_TRUE(held.acquire(path));
  // With -n, flock fails at once with a nonzero status; without it the command would wait for a
  // lock this test itself holds, and hang.
  auto r = test::run_command("flock -n " + test::shell_quote(path) + " true");
  EXPECT_NE(r.status, 0) << r.output;
}

TEST(InstanceLock, LivesInTheRuntimeFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  // Copied before the first setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(instance_lock_path(), "/run/user/4242/ferrydisk.lock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_NE(instance_lock_path().find("ferrydisk-"), std::string::npos);
  if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace ferry

// The mount's server following the CPU of the program it serves: the CPU read from
// /proc for a thread whatever its name holds, and the server moved there.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/mount/mount_affinity.h"

namespace ferry::test {
namespace {

// A child held on CPU `cpu` and busy there, named `name` (spaces and parentheses as a
// program's name may hold), until killed.
pid_t busy_child_on(int cpu, const char* name) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(1);
    ::prctl(PR_SET_NAME, name);
    for (;;) {
    }
  }
  return pid;
}

// Two CPUs this process may run on, or false.
bool two_cpus(int& a, int& b) {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
  a = b = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && b < 0; ++cpu)
    if (CPU_ISSET(cpu, &set)) (a < 0 ? a : b) = cpu;
  return b >= 0;
}

int cpu_seen(pid_t pid, int want) {
  // The child reaches its CPU after fork: look until it is there (or give up).
  int seen = -1;
  for (int i = 0; i < 2000 && seen != want; ++i) {
    seen = last_cpu_of(pid);
    ::usleep(1000);
  }
  return seen;
}

TEST(MountAffinity, TheCpuOfAThreadIsReadWhateverItsNameHolds) {
  int a = 0, b = 0;
  if (!two_cpus(a, b)) GTEST_SKIP() << "this process may run on one CPU only";
  const pid_t child = busy_child_on(b, "x) 1 2 (y) z");
  ASSERT_GT(child, 0);
  EXPECT_EQ(cpu_seen(child, b), b);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(last_cpu_of(child), -1);  // gone
  EXPECT_EQ(last_cpu_of(0), -1);      // the kernel's own request
  EXPECT_EQ(last_cpu_of(-5), -1);
}

TEST(MountAffinity, TheServerMovesToTheCpuOfTheProgramItServes) {
  int a = 0, b = 0;
  if (!two_cpus(a, b)) GTEST_SKIP() << "this process may run on one CPU only";
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t on_a;
  CPU_ZERO(&on_a);
  CPU_SET(a, &on_a);
  ASSERT_EQ(::sched_setaffinity(0, sizeof on_a, &on_a), 0);
  const pid_t child = busy_child_on(b, "client");
  ASSERT_GT(child, 0);
  ASSERT_EQ(cpu_seen(child, b), b);
  ClientAffinity affinity;
  affinity.on_request(child);  // the first request looks at once
  const int now = ::sched_getcpu();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(now, b);
}

}  // namespace
}  // namespace ferry::test

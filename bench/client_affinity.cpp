// The server follows the CPU of the program it serves (see client_affinity.h).
#include "bench/client_affinity.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace ferry {

namespace {

// How many requests go by between two looks at the asking program's CPU, and the pause
// after which the next request looks at once (a new copy, or the program moved on).
constexpr std::uint32_t kRequestsBetweenChecks = 256;
constexpr auto kPause = std::chrono::milliseconds(100);

}  // namespace

int last_cpu_of(pid_t pid) {
  if (pid <= 0) return -1;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  const ssize_t got = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (got <= 0) return -1;
  buf[got] = '\0';
  // "pid (name) state ...": the name may hold spaces and parentheses; the fields after
  // its last ')' count from 3, and the CPU is field 39.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return -1;
  ++p;
  for (int field = 3; field <= 39; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return -1;
    if (field == 39) {
      char* end = nullptr;
      const long cpu = std::strtol(p, &end, 10);
      return end != p && cpu >= 0 && cpu < CPU_SETSIZE ? static_cast<int>(cpu) : -1;
    }
    while (*p != ' ' && *p != '\0') ++p;
  }
  return -1;
}

void ClientAffinity::on_request(pid_t pid) {
  const auto now = std::chrono::steady_clock::now();
  const bool after_pause = now - last_request_ > kPause;
  last_request_ = now;
  if (!after_pause && ++since_check_ < kRequestsBetweenChecks) return;
  since_check_ = 0;
  const int cpu = last_cpu_of(pid);
  if (cpu < 0 || cpu == ::sched_getcpu()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  // Refused (a CPU outside this server's set): the server stays where it is.
  (void)::sched_setaffinity(0, sizeof set, &set);
}

}  // namespace ferry

// A trial of fuse_floor --follow: the server runs on the CPU of the program it serves.
// A request and its answer each wake the other side; when the two sides sit on different CPUs, each wake-up is a
// signal between CPUs and the waking of an idle one, which costs more than the
// request's own work (on virtual machines most of all). Held on the CPU the asking
// program last ran on, the server and a program that waits for each answer (cp, rsync)
// take turns on one CPU instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace ferry {

class ClientAffinity {
 public:
  // Called for each request of program `pid` (0 when the kernel asks for itself): now
  // and then the server moves to the CPU `pid` last ran on, and again after a pause.
  void on_request(pid_t pid);

 private:
  std::uint32_t since_check_ = 0;
  std::chrono::steady_clock::time_point last_request_{};
};

// The CPU thread `pid` last ran on (from /proc), or -1.
int last_cpu_of(pid_t pid);

}  // namespace ferry

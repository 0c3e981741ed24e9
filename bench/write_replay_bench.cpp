// Replays a list of writes into an image, and nothing else: the time the writes of a
// ferry run cost on their own, without the reading, searching and deciding around them.
// bench/run.sh records the writes of a run with strace and times their replay, which
// tells how much of the run's time goes to writes it cannot leave out.
//
//   write_replay_bench IMAGE LOG [RUNS]
//
// LOG holds one write a line, "OFFSET LENGTH" in bytes. The bytes written are the
// image's own (read once, before the first write), so the image ends as it began. The
// writes are replayed RUNS times (default 10), each time after a sync, so that every
// replay starts, as the run did, on pages the disk already holds; the median time of
// the writes alone is printed in milliseconds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: write_replay_bench IMAGE LOG [RUNS]\n");
    return 2;
  }
  const int runs = argc == 4 ? std::atoi(argv[3]) : 10;
  if (runs < 1) return 2;
  struct Write {
    std::uint64_t offset;
    std::uint64_t length;
  };
  std::vector<Write> writes;
  std::ifstream log(argv[2]);
  for (Write w{}; log >> w.offset >> w.length;) writes.push_back(w);
  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::vector<std::uint8_t>> bytes;
  bytes.reserve(writes.size());
  for (const Write& w : writes) {
    if (w.offset + w.length > size) {
      std::fprintf(stderr, "write at %llu of %llu bytes lies past the image's end\n",
                   static_cast<unsigned long long>(w.offset), static_cast<unsigned long long>(w.length));
      return 1;
    }
    std::vector<std::uint8_t> b(w.length);
    if (::pread(fd, b.data(), b.size(), static_cast<off_t>(w.offset)) != static_cast<ssize_t>(b.size())) {
      std::perror("pread");
      return 1;
    }
    bytes.push_back(std::move(b));
  }
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    if (::fdatasync(fd) != 0) {
      std::perror("fdatasync");
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (::pwrite(fd, bytes[i].data(), bytes[i].size(), static_cast<off_t>(writes[i].offset)) !=
          static_cast<ssize_t>(bytes[i].size())) {
        std::perror("pwrite");
        return 1;
      }
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(fd);
  std::sort(times.begin(), times.end());
  const std::size_t mid = times.size() / 2;
  const double median = times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
  std::printf("%.2f\n", median);
  return 0;
}

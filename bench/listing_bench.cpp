// Listing a large directory through command l: the whole directory position by
// position, with the resumable cursor and with it dropped before every call (the walk
// from the thread record each time). Prints the time of each; with the cursor the time
// grows with the number of entries, without it with its square.
//
//   listing_bench [ENTRIES...]      (default: 250 1000 2000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_volumes.h"
#include "engine/command.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "volume/image_disk.h"

namespace {

using namespace ferry;
using Clock = std::chrono::steady_clock;

double list_all(VolumeState& vs, bool drop_cursor, int& entries) {
  const auto start = Clock::now();
  entries = 0;
  for (std::int32_t i = 1; i < INT32_MAX; ++i) {
    if (drop_cursor) vs.list_cursor = ListCursor{};
    std::int16_t kind = 0;
    std::uint32_t parent = 0;
    char name[kCommandNameSize];
    std::int32_t s1 = 0, s2 = 0;
    if (volume_command(vs, 'l', &kind, &parent, name, &s1, nullptr, &s2, nullptr, nullptr,
                       i) != 1)
      break;
    ++entries;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = bench::sizes_from_args(argc, argv, {250, 1000, 2000});
  std::printf("entries\twith cursor (ms)\twithout (ms)\n");
  for (int n : sizes) {
    test::TempDir dir;
    const std::string image = dir.file("big.img");
    if (!bench::make_numbered_volume(dir.path(), n, "file ", "Big", image)) {
      std::fprintf(stderr, "could not make a volume of %d files\n", n);
      return 1;
    }
    ImageDisk disk;
    disk.map_drive(0x80, image, ImageAccess::read_only);
    VolumeState vs;
    vs.disk = &disk;
    vs.drive = 0x80;
    char big[kCommandNameSize] = "Big";
    std::uint32_t root = 2;
    if (volume_command(vs, 'c', nullptr, &root, big, nullptr, nullptr, nullptr, nullptr, nullptr, 0) != 0) {
      std::fprintf(stderr, "no directory Big\n");
      return 1;
    }
    int with = 0, without = 0;
    const double a = list_all(vs, false, with);
    const double b = list_all(vs, true, without);
    std::printf("%d\t%.2f\t%.2f\n", with, a, b);
    if (with != n || without != n) return 1;
  }
  return 0;
}

// Catalog searches and the volume checker on a volume hfsutils filled with many files:
// the time to find every file by name, the disk reads that took through the block cache,
// and the time of one full check.
//
//   search_bench [FILES...]      (default: 500 2000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_volumes.h"
#include "btree/check.h"
#include "btree/search.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "support/scripted_disk.h"
#include "volume/hfs_format.h"

namespace {

using namespace ferry;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> sizes = bench::sizes_from_args(argc, argv, {500, 2000});
  std::printf("files\tdepth\tsearch all (ms)\tdisk reads\tcheck (ms)\tproblems\n");
  for (int n : sizes) {
    test::TempDir dir;
    const std::string image = dir.file("big.img");
    if (!bench::make_numbered_volume(dir.path(), n, "Datei \x8E ", "", image)) {
      std::fprintf(stderr, "could not make a volume of %d files\n", n);
      return 1;
    }
    ScriptedDisk disk;
    disk.insert(0x80, test::read_file(image));
    VolumeState vs;
    vs.disk = &disk;
    vs.drive = 0x80;
    if (volume_mount(vs) != 0) {
      std::fprintf(stderr, "mount failed\n");
      return 1;
    }
    std::uint8_t head[512];
    TreeHeader h;
    bt_read_header(vs, kTreeCatalog, head, h);
    disk.clear_calls();
    auto start = Clock::now();
    int found = 0;
    for (int i = 1; i <= n; ++i) {
      const std::string name = "Datei \x8E " + std::to_string(i);
      std::uint32_t node = 0;
      int index = 0;
      if (cat_search(vs, 1, kRootDirId, name.c_str(), kRecFile, node, index) == 1) ++found;
    }
    const double search_ms = ms_since(start);
    const std::size_t reads = disk.count(DiskService::read);
    start = Clock::now();
    std::vector<std::string> problems;
    volume_check(vs, problems);
    const double check_ms = ms_since(start);
    std::printf("%d\t%u\t%.2f\t%zu\t%.2f\t%zu\n", found, h.depth, search_ms, reads, check_ms, problems.size());
    if (found != n) return 1;
  }
  return 0;
}

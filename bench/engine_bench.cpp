// The engine's inner loops under Google Benchmark, on volumes held in memory (the
// scripted disk), so that no file system is timed: the catalog search, listing a
// directory position by position, the scan of a directory for a name (the copy's
// name probe), the bitmap's search for a run of free blocks, and the block cache.
//
//   engine_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "btree/bitmap.h"
#include "btree/search.h"
#include "files/listing_scan.h"
#include "bench/bench_volumes.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/hfs_format.h"
#include "files/mount.h"

namespace {

using namespace ferry;
using test::Call;
using test::TestVolume;

constexpr std::uint16_t kCartridge = 0x80;

// A volume of 40,000 sectors made by hfsutils with `n` files in directory Big, made
// once per size.
const std::vector<std::uint8_t>& volume_with(int n) {
  static std::map<int, std::vector<std::uint8_t>> made;
  auto found = made.find(n);
  if (found != made.end()) return found->second;
  const std::string dir = test::process_temp_dir() + "/v" + std::to_string(n);
  const std::string path = dir + "/big.img";
  std::vector<std::uint8_t> image;
  if (bench::make_numbered_volume(dir, n, "file ", "Big", path)) image = test::read_file(path);
  if (image.empty()) std::fprintf(stderr, "engine_bench: hfsutils could not make the volume\n");
  return made.emplace(n, std::move(image)).first->second;
}

// A mounted volume with directory Big current.
std::unique_ptr<TestVolume> mounted(int n) {
  auto v = std::make_unique<TestVolume>(volume_with(n), kCartridge);
  if (v->command('f') != 0 || v->enter("Big") != 0) return nullptr;
  return v;
}

void BM_CatalogSearch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto v = mounted(n);
  if (!v) return state.SkipWithError("no volume");
  const std::uint32_t big = current_dir_id(v->vs);
  std::vector<std::string> names;
  for (int i = 1; i <= n; i += 7) names.push_back("file " + std::to_string(i));
  std::size_t k = 0;
  for (auto _ : state) {
    std::uint32_t node = 0;
    int index = -1;
    benchmark::DoNotOptimize(cat_search(v->vs, 1, big, names[k++ % names.size()].c_str(), kRecFile, node, index));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CatalogSearch)->Arg(1000)->Arg(5000);

// Every entry of Big through command l, as ferry ls lists it.
void BM_ListDirectory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto v = mounted(n);
  if (!v) return state.SkipWithError("no volume");
  for (auto _ : state) {
    int listed = 0;
    for (std::int16_t i = 1; i > 0; ++i) {
      Call l;
      l.index = i;
      if (v->command('l', l) != 1) break;
      ++listed;
    }
    if (listed != n) return state.SkipWithError("the listing ended early");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListDirectory)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The name probe of a copy into Big for a name that is not there: the whole directory
// scanned, over the leaf digests after the first time.
void BM_ScanForAbsentName(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto v = mounted(n);
  if (!v) return state.SkipWithError("no volume");
  ListingDigests digests;
  for (auto _ : state) {
    ScanHit hit;
    benchmark::DoNotOptimize(listing_find_name(v->vs, digests, "not there", hit));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScanForAbsentName)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The first-fit search for a run of `count` free blocks from the allocation pointer,
// on a volume whose used blocks lie in front of the pointer's wrap.
void BM_BitmapRunSearch(benchmark::State& state) {
  auto v = mounted(5000);
  if (!v) return state.SkipWithError("no volume");
  const std::uint32_t count = static_cast<std::uint32_t>(state.range(0));
  // From block 0, so that the search passes every used block first.
  put_be16(v->vs.mdb.data() + mdb::kAllocPtr, 0);
  for (auto _ : state) {
    std::uint32_t first = 0;
    benchmark::DoNotOptimize(alloc_find_run(v->vs, count, first));
  }
}
BENCHMARK(BM_BitmapRunSearch)->Arg(4)->Arg(64)->Unit(benchmark::kMicrosecond);

// Cache reads of nodes already held (hits), and of more nodes than a list holds, in a
// cycle (every read a miss through the scripted disk).
void BM_CacheRead(benchmark::State& state) {
  auto v = mounted(5000);
  if (!v) return state.SkipWithError("no volume");
  const std::uint32_t spread = static_cast<std::uint32_t>(state.range(0));
  std::uint8_t block[512];
  std::uint32_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache_read(v->vs, kTreeCatalog, 1 + (k++ % spread) * 10, block));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheRead)->Arg(1)->Arg(10)->Arg(40);

}  // namespace

BENCHMARK_MAIN();

// libFuzzer target: arbitrary bytes as a disk image, opened through the engine's typed
// API and walked as a front end would walk it: the volume described, every directory
// listed (twice, the second time from the same handle's state), every entry looked up
// by its path and every directory entered, a path through a file and one that is not
// there, the volume checked, closed and opened again, and its second and third
// partitions looked for.
//
// The first byte chooses the medium and its access (see input_image.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/volume.h"
#include "fuzz/input_image.h"

namespace {

using namespace ferry;
using engine::Kind;
using engine::MacPath;

constexpr std::size_t kMaxDepth = 12;
constexpr std::size_t kMaxDirectories = 64;
constexpr std::size_t kMaxEntries = 4000;

struct Walk {
  engine::Volume& volume;
  std::set<std::uint32_t> seen;  // directory IDs, so that a loop in a damaged tree ends
  std::size_t entries = 0;
};

void walk(Walk& w, const MacPath& dir) {
  auto listed = w.volume.list(dir, true);
  if (!listed) return;
  w.volume.list(dir, false);
  for (const engine::Entry& e : *listed) {
    if (++w.entries > kMaxEntries) return;
    MacPath path = dir;
    path.push_back(e.name);
    auto found = w.volume.lookup(path);
    if (!found) continue;
    if (found->kind == Kind::file) {
      // A path through a file names nothing.
      MacPath through = path;
      through.push_back("x");
      w.volume.lookup(through);
      continue;
    }
    if (path.size() >= kMaxDepth || !w.seen.insert(found->id).second || w.seen.size() > kMaxDirectories)
      continue;
    walk(w, path);
  }
}

void walk_volume(engine::Volume& volume) {
  volume.info();
  Walk w{volume, {}, 0};
  walk(w, {});
  volume.lookup({"\x01missing"});
  volume.list({"\x01missing"});
  volume.check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputImage image = input_image(data, size);
  if (image.path.empty()) return 0;
  {
    auto volume = engine::Volume::open(image.path, image.options);
    if (!volume) return 0;
    walk_volume(**volume);
  }
  // Closed and opened again: the volume as the image now holds it.
  if (auto again = engine::Volume::open(image.path, image.options)) (*again)->info();
  for (int partition : {2, 3}) {
    image.options.partition = partition;
    if (auto other = engine::Volume::open(image.path, image.options)) (*other)->list({});
  }
  return 0;
}

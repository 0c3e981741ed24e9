// The write workload of fuzz_write (see write_workload.h).
#include "fuzz/write_workload.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/volume.h"
#include "fuzz/input_image.h"

namespace ferry {
namespace {

using engine::CopyMode;
using engine::CopyRequest;
using engine::Fork;
using engine::MacPath;

// Drives a fixed series of changes on a volume opened from the fuzz input: make a directory, copy
// host files into it, remove one, then list and check. The image is then opened a second time, so
// the later listing and removals work from what reached the file. Results of single operations are
// dropped, and only a failed open ends the run early.
constexpr std::size_t kSmallFile = 300;
constexpr std::size_t kLargeFile = 150 * 1024;
const char* const kDir = "Fuzz dir";

// The two host files the workload copies, made once per process beside the image.
struct HostFiles {
  HostFiles() {
    write(small, kSmallFile);
    write(large, kLargeFile);
  }
  static void write(const std::string& path, std::size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    // Bytes 0, 97, 194 and so on are line feeds, which gives the text mode copy line ends to work
    // on.
    for (std::size_t i = 0; i < n; ++i) std::fputc(i % 97 == 0 ? '\n' : 'a' + static_cast<int>(i % 26), f);
    std::fclose(f);
  }
  // Member initialisers run before the constructor body, so both paths are set, and the folder
  // made, when the files are written.
  std::string small = fuzz_folder() + "/small";
  std::string large = fuzz_folder() + "/large";
};

const HostFiles& host_files() {
  static const HostFiles files;
  return files;
}

void copy_in(engine::Volume& volume, const char* name, const std::string& host_path, Fork fork,
             CopyMode mode = CopyMode::binary) {
  CopyRequest r;
  r.mode = mode;
  r.fork = fork;
  r.mac_dir = {kDir};
  r.mac_name = name;
  r.host_path = host_path;
  volume.copy_from_host(r);
}

void list_and_check(engine::Volume& volume) {
  volume.list({}, true);
  volume.list({kDir}, true);
  volume.check();
}

}  // namespace

void fuzz_write_workload(const std::uint8_t* data, std::size_t size) {
  const HostFiles& host = host_files();
  const InputImage image = input_image(data, size);
  if (image.path.empty()) return;
  {
    // The enclosing block ends this handle's life before the same image is opened again below. A
    // read-only image gets the same calls as a writable one.
    auto opened = engine::Volume::open(image.path, image.options);
    if (!opened) return;
    engine::Volume& volume = **opened;
    volume.make_directory({kDir});
    copy_in(volume, "one", host.small, Fork::data);
    copy_in(volume, "two", host.large, Fork::data);
    // Same name as the line above but the other fork, so "two" is the one file aimed at with both.
    copy_in(volume, "two", host.large, Fork::resource);
    copy_in(volume, "three", host.large, Fork::data, CopyMode::text);
    volume.remove_file({kDir, "one"});
    list_and_check(volume);
  }

  // The volume as the image now holds it.
  auto opened = engine::Volume::open(image.path, image.options);
  if (!opened) return;
  engine::Volume& volume = **opened;
  list_and_check(volume);
  volume.remove_file({kDir, "three"});
  volume.remove_directory({kDir});  // still holds "two": refused
}

}  // namespace ferry

// The write workload of fuzz_write (see write_workload.h).
#include "fuzz/write_workload.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "btree/check.h"
#include "fuzz/memory_disk.h"
#include "host/drives.h"
#include "host/host_fs.h"
#include "volume/command.h"
#include "volume/flush.h"
#include "volume/mount.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

constexpr std::uint32_t kMinSectors = 2880;
constexpr std::size_t kSmallFile = 300;
constexpr std::size_t kLargeFile = 150 * 1024;
constexpr int kMaxListed = 2000;

// The host folder with the two files the workload copies, made once per process and
// removed when it ends.
struct HostFolder {
  HostFolder() {
    char templ[] = "/tmp/ferry-fuzz-write.XXXXXX";
    const char* made = ::mkdtemp(templ);
    if (made == nullptr) std::abort();
    path = made;
    write("small", kSmallFile);
    write("large", kLargeFile);
  }
  ~HostFolder() {
    ::unlink((path + "/small").c_str());
    ::unlink((path + "/large").c_str());
    ::rmdir(path.c_str());
  }
  void write(const char* name, std::size_t n) const {
    std::FILE* f = std::fopen((path + "/" + name).c_str(), "wb");
    if (f == nullptr) std::abort();
    for (std::size_t i = 0; i < n; ++i) std::fputc(i % 97 == 0 ? '\n' : 'a' + static_cast<int>(i % 26), f);
    std::fclose(f);
  }
  std::string path;
};

const std::string& host_folder() {
  static const HostFolder folder;
  return folder.path;
}

struct Args {
  std::int16_t mode = 0;
  std::uint32_t id = 0;
  char name[40] = {};
  std::int32_t value1 = 0, value2 = 0;
  std::string source, target;
  std::int16_t mounted = 0;
  std::int16_t index = 0;
};

std::int16_t command(VolumeState& vs, char letter, Args& a) {
  return volume_command(vs, letter, &a.mode, &a.id, a.name, &a.value1, a.source.c_str(), &a.value2,
                        a.target.c_str(), &a.mounted, a.index);
}

std::int16_t command(VolumeState& vs, char letter, std::int16_t mode = 0, std::uint32_t id = 0,
                     const char* name = "", const char* source = "", std::int16_t index = 0) {
  Args a;
  a.mode = mode;
  a.id = id;
  std::snprintf(a.name, sizeof a.name, "%s", name);
  a.source = source;
  a.index = index;
  return command(vs, letter, a);
}

std::uint32_t directory_id(VolumeState& vs) {
  Args d;
  return command(vs, 'd', d) < 0 ? 0 : static_cast<std::uint32_t>(d.value1);
}

void list_all(VolumeState& vs) {
  for (int i = 1; i <= kMaxListed; ++i) {
    if (command(vs, 'l', 0, 0, "", "", static_cast<std::int16_t>(i)) <= 0) break;
  }
}

void check(VolumeState& vs) {
  std::vector<std::string> problems;
  volume_check(vs, problems);
}

}  // namespace

void fuzz_write_workload(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint16_t drive = (data[0] & 1) ? kFirstCartridgeDrive : kDriveA;
  const bool protect = (data[0] & 2) != 0;
  std::uint64_t sectors = (size + 511) / 512;
  if (sectors < kMinSectors) sectors = kMinSectors;
  MemoryDisk disk(drive, data, size, static_cast<std::uint32_t>(sectors), protect);
  HostFs host(std::map<char, std::string>{{'C', host_folder()}});
  ReportState report;  // no sink: messages answer by themselves
  VolumeState vs;
  vs.disk = &disk;
  vs.report = &report;
  vs.host = &host;
  vs.drive = drive;

  if (command(vs, 'f') != 0) return;
  command(vs, 'm', 0, 0, "Fuzz dir");
  command(vs, 'c', 0, directory_id(vs), "Fuzz dir");
  command(vs, 'q', 1, 0, "one", "C:\\small");
  command(vs, 'q', 1, 0, "two", "C:\\large");
  command(vs, 'q', 0, 0, "two", "C:\\large");
  command(vs, 'Q', 1, 0, "three", "C:\\large");
  command(vs, 'N', 0, directory_id(vs), "one");
  volume_flush(vs);
  list_all(vs);
  check(vs);

  // The volume as the disk now holds it.
  command(vs, 'j');
  if (command(vs, 'i') != 0) return;
  list_all(vs);
  check(vs);
  command(vs, 'N', 0, directory_id(vs), "three");
  command(vs, 'u');
  command(vs, 'n', 0, directory_id(vs), "Fuzz dir");
  command(vs, 'e');
}

}  // namespace ferry

// libFuzzer target: arbitrary bytes as a disk image, mounted and walked through the
// command interface as the window would walk it: every directory entered by name and
// listed (forwards, backwards, past its end), the volume described, partitions looked
// up, the volume checked, unmounted and mounted again.
//
// The first byte chooses the drive: bit 0 set, cartridge drive 0x80 (a partition map is
// then looked for as on any drive); clear, diskette drive A:. Bit 1 makes the medium
// write-protected. The medium is 2,880 sectors long, or as long as the input when that
// is longer; what the input does not cover reads as zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "btree/check.h"
#include "fuzz/memory_disk.h"
#include "host/drives.h"
#include "volume/command.h"
#include "volume/mount.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace {

using namespace ferry;

constexpr std::uint32_t kMinSectors = 2880;
constexpr int kMaxDepth = 12;
constexpr int kMaxDirectories = 64;
constexpr int kMaxListCalls = 4000;

struct Walk {
  VolumeState& vs;
  std::set<std::uint32_t> seen;
  int list_calls = 0;
};

std::int16_t command(VolumeState& vs, char letter, std::uint32_t id = 0, const char* name = nullptr,
                     std::int16_t index = 0) {
  std::int16_t mode = 0, mounted = 0;
  char out[40] = {};
  if (name) std::snprintf(out, sizeof out, "%s", name);
  std::int32_t v1 = 0, v2 = 0;
  return volume_command(vs, letter, &mode, &id, out, &v1, "", &v2, "", &mounted, index);
}

struct Entry {
  bool directory;
  std::string name;
};

std::vector<Entry> list_all(Walk& w) {
  std::vector<Entry> entries;
  for (int i = 1; i < INT32_MAX && w.list_calls < kMaxListCalls; ++i, ++w.list_calls) {
    std::int16_t kind = 0, mounted = 0;
    std::uint32_t parent = 0;
    char name[40] = {};
    std::int32_t s1 = 0, s2 = 0;
    const std::int16_t r = volume_command(w.vs, 'l', &kind, &parent, name, &s1, nullptr, &s2,
                                          nullptr, &mounted, static_cast<std::int16_t>(i));
    if (r <= 0) break;
    entries.push_back({kind == 1, name});
  }
  // The same positions backwards and around the end, through the cursor's restarts.
  const int n = static_cast<int>(entries.size());
  for (int i : {n + 1, n, 1, 0, n / 2}) command(w.vs, 'l', 0, nullptr, static_cast<std::int16_t>(i));
  return entries;
}

void walk(Walk& w, int depth) {
  const std::uint32_t here = current_dir_id(w.vs);
  if (!w.seen.insert(here).second || static_cast<int>(w.seen.size()) > kMaxDirectories) return;
  command(w.vs, 'd');
  const std::vector<Entry> entries = list_all(w);
  if (depth >= kMaxDepth) return;
  for (const Entry& e : entries) {
    if (!e.directory) continue;
    if (command(w.vs, 'c', here, e.name.c_str()) != 0) continue;
    walk(w, depth + 1);
    // Back up; on a damaged catalog the parent may not be where we came from.
    if (command(w.vs, 'u') != 0 || current_dir_id(w.vs) != here) {
      if (dir_set_current(w.vs, here) != 0) return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint16_t drive = (data[0] & 1) ? kFirstCartridgeDrive : kDriveA;
  const bool protect = (data[0] & 2) != 0;
  std::uint64_t sectors = (size + 511) / 512;
  if (sectors < kMinSectors) sectors = kMinSectors;
  MemoryDisk disk(drive, data, size, static_cast<std::uint32_t>(sectors), protect);
  ReportState report;  // no sink: messages answer by themselves
  VolumeState vs;
  vs.disk = &disk;
  vs.report = &report;
  vs.drive = drive;

  for (std::int16_t p = 0; p <= 3; ++p) command(vs, 'a', 0, nullptr, p);
  if (command(vs, 'f') != 0) return 0;
  command(vs, 'v');
  Walk w{vs, {}, 0};
  walk(w, 0);
  command(vs, 'u');
  command(vs, 't');
  std::vector<std::string> problems;
  volume_check(vs, problems);
  // Unmount, mount again, and change to a directory that is not there.
  command(vs, 'j');
  if (command(vs, 'i') == 0) command(vs, 'c', 2, "\x01missing");
  command(vs, 'e');
  return 0;
}

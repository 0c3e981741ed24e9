// Injected disk faults: for representative commands (a copy that needs overflow extents,
// a new directory, the deletion of a file with overflow extents, a format) the k-th
// write, and separately the k-th read, fails, for every k that the command makes. Every
// run must end without a crash and either report a failure or leave exactly the volume
// a run without the fault leaves; the files that were there before, other than the one
// the command works on, must read back byte for byte. How often the volume checks clean
// afterwards is counted and printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "btree/check.h"
#include "btree/delete.h"
#include "btree/search.h"
#include "files/catalog_record.h"
#include "files/fork_reader.h"
#include "files/mount.h"
#include "format/format_disk.h"
#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::Call;
using test::shell_quote;
using test::TestVolume;

constexpr std::uint16_t kCartridge = 0x80;
constexpr std::uint16_t kDiskette = 0;
// Each try of a transfer is one call: a fault of three calls fails one transfer whole.
constexpr int kTries = 3;

// One file of the volume as the engine reads it.
struct StoredFile {
  std::uint32_t dir = 0;
  std::string name;
  std::vector<std::uint8_t> data, rsrc;
  bool operator==(const StoredFile&) const = default;
};

std::vector<std::uint8_t> read_fork(VolumeState& vs, std::uint32_t dir, const std::string& name,
                                    int data_fork, bool& ok) {
  ForkReader reader(vs);
  std::vector<std::uint8_t> out;
  const int opened = reader.open(dir, name.c_str(), data_fork);
  if (opened < 0) ok = false;
  if (opened <= 0) return out;
  std::uint8_t chunk[8192];
  for (;;) {
    const std::int32_t got = reader.read(chunk, sizeof chunk);
    if (got < 0) ok = false;
    if (got <= 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

// Every file of the directory tree below the current directory, read whole; nullopt
// when a listing or a read failed.
bool collect_files(TestVolume& v, std::vector<StoredFile>& out, int depth = 0) {
  const std::uint32_t here = current_dir_id(v.vs);
  auto entries = v.list();
  if (!entries) return false;
  for (const test::ListedEntry& e : *entries) {
    if (!e.directory) {
      bool ok = true;
      StoredFile f{here, e.name, read_fork(v.vs, here, e.name, 1, ok), read_fork(v.vs, here, e.name, 0, ok)};
      if (!ok) return false;
      out.push_back(std::move(f));
      continue;
    }
    if (depth > 8 || v.enter(e.name) != 0) return false;
    if (!collect_files(v, out, depth + 1)) return false;
    if (v.command('u') != 0) return false;
  }
  return true;
}

// The files as a fresh mount of `image` reads them, by (directory, name).
std::map<std::pair<std::uint32_t, std::string>, StoredFile> files_of(const std::vector<std::uint8_t>& image,
                                                                     std::uint16_t drive, bool& readable) {
  TestVolume v(image, drive);
  std::map<std::pair<std::uint32_t, std::string>, StoredFile> by_key;
  readable = v.command('f') == 0;
  if (!readable) return by_key;
  std::vector<StoredFile> files;
  readable = collect_files(v, files);
  for (StoredFile& f : files) by_key[{f.dir, f.name}] = std::move(f);
  return by_key;
}

// The files of `wanted` as a fresh mount of `image` reads them by directory and name,
// without listing a directory (a failed change may leave a directory that cannot be
// listed whole while its files are intact).
std::map<std::pair<std::uint32_t, std::string>, StoredFile> read_back(
    const std::vector<std::uint8_t>& image, std::uint16_t drive,
    const std::map<std::pair<std::uint32_t, std::string>, StoredFile>& wanted) {
  std::map<std::pair<std::uint32_t, std::string>, StoredFile> found;
  TestVolume v(image, drive);
  if (v.command('f') != 0) return found;
  for (const auto& [key, file] : wanted) {
    bool ok = true;
    StoredFile f{key.first, key.second, read_fork(v.vs, key.first, key.second, 1, ok),
                 read_fork(v.vs, key.first, key.second, 0, ok)};
    if (ok) found[key] = std::move(f);
  }
  return found;
}

bool checks_clean(const std::vector<std::uint8_t>& image, std::uint16_t drive) {
  TestVolume v(image, drive);
  if (v.command('f') != 0) return false;
  std::vector<std::string> problems;
  return volume_check(v.vs, problems) == 0;
}

// A command under test: what it does to a mounted volume and whether its result is a
// success. `target` names the file it works on (kept out of the comparison).
struct Workload {
  std::string name;
  std::vector<std::uint8_t> image;
  std::uint16_t drive = kCartridge;
  std::function<bool(TestVolume&)> run;  // true when the command reported success
  std::pair<std::uint32_t, std::string> target;
  bool has_files = true;                 // false for a format: nothing is kept
  // After a run that failed for a failing write: what the volume must hold in memory.
  std::function<void(TestVolume&, const std::string& where)> after_failed_write = {};
  // More files the workload works on (a batch), kept out of the comparison too.
  std::vector<std::pair<std::uint32_t, std::string>> more_targets = {};
  // A file the command replaces: after any run it must read back from the disk as it was
  // or as the fault-free run left it, never a mix (its data fork, before and after).
  std::vector<std::uint8_t> replaced_before = {}, replaced_after = {};
};

struct Tally {
  int runs = 0, failures_reported = 0, recovered = 0, clean = 0;
};

// How a fault strikes: the k-th call and its retries (one transfer that cannot be
// done), or the k-th call and every later one (a medium that stops working).
enum class Fault { one_transfer, from_then_on };
const char* fault_name(Fault f) { return f == Fault::one_transfer ? "one transfer" : "from then on"; }

// Runs the workload with the k-th call of `service` failing as `fault` says, for every
// k the fault-free run makes.
Tally sweep(const Workload& w, DiskService service, Fault fault, HostFs* host) {
  auto fresh = [&] {
    auto v = std::make_unique<TestVolume>(w.image, w.drive);
    v->vs.host = host;
    return v;
  };
  auto clean_run = fresh();
  EXPECT_TRUE(w.run(*clean_run)) << w.name << ": fails without a fault";
  const std::size_t calls = clean_run->disk.count(service);
  const std::vector<std::uint8_t> expected = clean_run->bytes();
  bool readable = false;
  const auto before = w.has_files ? files_of(w.image, w.drive, readable)
                                  : std::map<std::pair<std::uint32_t, std::string>, StoredFile>{};
  EXPECT_TRUE(!w.has_files || readable) << w.name;
  const auto expected_files = w.has_files ? files_of(expected, w.drive, readable) : before;

  Tally t;
  for (std::size_t k = 1; k <= calls; ++k) {
    auto v = fresh();
    v->disk.fail_call(service, static_cast<int>(k), fault == Fault::one_transfer ? kTries : 1 << 30);
    const bool success = w.run(*v);
    const std::vector<std::uint8_t> after = v->bytes();
    const std::string where = w.name + ", " + service_name(service) + " " + std::to_string(k) + " of " +
                              std::to_string(calls) + " failing " + fault_name(fault);
    ++t.runs;
    const bool clean = checks_clean(after, w.drive);
    t.clean += clean;
    if (!success) {
      ++t.failures_reported;
      if (service == DiskService::write && w.after_failed_write) w.after_failed_write(*v, where);
    } else {
      // A success must be the whole command: the volume as the fault-free run left it
      // (dates aside), every file as that run left it.
      ++t.recovered;
      EXPECT_TRUE(clean) << where << ": reported success, the volume does not check clean";
      if (w.has_files) {
        EXPECT_EQ(files_of(after, w.drive, readable), expected_files) << where << ": reported success";
      }
    }
    if (!w.has_files) continue;
    if (!w.replaced_before.empty()) {
      // The replaced file on the disk: the old fork or the new one.
      bool ok = true;
      TestVolume disk(after, w.drive);
      std::vector<std::uint8_t> now;
      if (disk.command('f') == 0) now = read_fork(disk.vs, w.target.first, w.target.second, 1, ok);
      EXPECT_TRUE(ok && (now == w.replaced_before || now == w.replaced_after))
          << where << ": " << w.target.second << " is neither the old file nor the new one on the disk ("
          << now.size() << " bytes read, " << (ok ? "read whole" : "a read failed") << ")";
    }
    // The files that were there before, other than the command's own, read back whole.
    const auto now = read_back(after, w.drive, before);
    for (const auto& [key, file] : before) {
      if (key == w.target) continue;
      if (std::find(w.more_targets.begin(), w.more_targets.end(), key) != w.more_targets.end()) continue;
      auto found = now.find(key);
      EXPECT_TRUE(found != now.end() && found->second == file)
          << where << ": " << key.second << " in directory " << key.first << " "
          << (found == now.end() ? "is gone" : "differs");
    }
  }
  return t;
}

std::string volume_commands() {
  const std::string dir = test::process_temp_dir();
  std::string cmds = "hmkdir :D1 && hmkdir :D2";
  for (int i = 1; i <= 30; ++i) {
    const std::string src = dir + "/src" + std::to_string(i);
    test::write_file(src, std::vector<std::uint8_t>(3072 + 61 * i, static_cast<std::uint8_t>(i)));
    cmds += " && hcopy -r " + shell_quote(src) + " :D1:f" + std::to_string(i) + " && hcopy -r " +
            shell_quote(src) + " :D2:g" + std::to_string(i);
  }
  return cmds;
}

// Copies host file `source` (a path on C:) into Mac file `name` of the current
// directory, binary. Returns the command's result.
std::int16_t copy_in(TestVolume& v, const std::string& name, const std::string& source) {
  Call q;
  q.mode = 1;
  std::snprintf(q.name, sizeof q.name, "%s", name.c_str());
  q.source_path = source;
  return v.command('q', q);
}

// Copies a host file of `bytes` into Mac file `name` of the current directory. Returns
// the command's result.
std::int16_t put_file(TestVolume& v, const test::TempDir& src, const std::string& name,
                      const std::vector<std::uint8_t>& bytes) {
  test::write_file(src.file("in"), bytes);
  return copy_in(v, name, "C:\\in");
}

bool delete_every_other(TestVolume& v, const char* dir, const char* prefix, int from) {
  if (v.enter(dir) != 0) return false;
  for (int i = from; i <= 30; i += 2) {
    Call n;
    n.id = current_dir_id(v.vs);
    std::snprintf(n.name, sizeof n.name, "%s%d", prefix, i);
    if (v.command('N', n) != RESULT_ITEM) return false;
  }
  return v.command('u') == 0;
}

// Small files in D1 and D2 by hfsutils; then through the engine a filler over the rest
// of the volume, holes in D1, a file "frag" that fills them (and so needs overflow
// extents), and holes in D2 for the copy under test.
const std::vector<std::uint8_t>& base_image() {
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> made =
        test::hfs_image(test::process_temp_dir() + "/faults.img", 6000, "Faults", volume_commands());
    if (made.empty()) return made;
    test::TempDir src;
    HostFs host(std::map<char, std::string>{{'C', src.path()}});
    TestVolume v(made, kCartridge);
    v.vs.host = &host;
    if (v.command('f') != 0) return std::vector<std::uint8_t>{};
    // The filler leaves two buffers and two blocks free.
    const std::uint32_t buffer =
        transfer_buffer_size(be32(v.vs.mdb.data() + mdb::kClumpSize), v.vs.block_size);
    const std::size_t free_bytes = std::size_t{be16(v.vs.mdb.data() + mdb::kFreeBlocks)} * v.vs.block_size;
    if (put_file(v, src, "filler",
                 std::vector<std::uint8_t>(free_bytes - 2 * buffer - 2 * v.vs.block_size, 0xEE)) != RESULT_OK)
      return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> frag(12000);
    for (std::size_t i = 0; i < frag.size(); ++i) frag[i] = static_cast<std::uint8_t>(i * 13);
    if (!delete_every_other(v, "D1", "f", 2) || put_file(v, src, "frag", frag) != RESULT_OK ||
        !delete_every_other(v, "D2", "g", 1))
      return std::vector<std::uint8_t>{};
    return v.bytes();
  }();
  return image;
}

std::uint16_t free_blocks_of(const std::vector<std::uint8_t>& image) {
  TestVolume v(image, kCartridge);
  EXPECT_EQ(v.command('f'), 0);
  return be16(v.vs.mdb.data() + mdb::kFreeBlocks);
}

std::uint32_t extents_records(TestVolume& v) {
  std::uint8_t header[512];
  TreeHeader h;
  EXPECT_EQ(bt_read_header(v.vs, kTreeExtents, header, h), 0);
  return h.leaf_records;
}

std::uint32_t id_of(TestVolume& v, const std::string& name) {
  Call d;
  v.command('d', d);
  Call c;
  c.id = static_cast<std::uint32_t>(d.value1);
  std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
  if (v.command('c', c) != 0) return 0;
  const std::uint32_t id = current_dir_id(v.vs);
  v.command('u');
  return id;
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    ASSERT_FALSE(base_image().empty());
    host = std::make_unique<HostFs>(std::map<char, std::string>{{'C', dir.path()}});
    std::vector<std::uint8_t> big(30000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
    ASSERT_TRUE(test::write_file(dir.file("big"), big));
    ASSERT_TRUE(test::write_file(dir.file("small"), std::vector<std::uint8_t>(700, 0x5A)));
    TestVolume probe(base_image(), kCartridge);
    ASSERT_EQ(probe.command('f'), 0);
    d1 = id_of(probe, "D1");
    d2 = id_of(probe, "D2");
    ASSERT_NE(d1, 0u);
    ASSERT_NE(d2, 0u);
    ASSERT_GT(extents_records(probe), 0u) << "frag should have overflow extents";
  }
  // One line of the figures: workload, service, fault, runs, failures reported, runs
  // that recovered and did the whole command, runs after which the volume checks clean.
  void report(const Workload& w, DiskService s, Fault f, const Tally& t) {
    if (t.runs == 0) return;  // the command makes no call of that service
    std::printf("| %s | %s | %s | %d | %d | %d | %d |\n", w.name.c_str(), service_name(s), fault_name(f),
                t.runs, t.failures_reported, t.recovered, t.clean);
    RecordProperty(w.name + " " + service_name(s) + " " + fault_name(f),
                   std::to_string(t.runs) + " runs, " + std::to_string(t.failures_reported) +
                       " failures reported, " + std::to_string(t.recovered) + " recovered, " +
                       std::to_string(t.clean) + " check clean");
  }
  void sweep_all(const Workload& w) {
    for (DiskService s : {DiskService::write, DiskService::read})
      for (Fault f : {Fault::one_transfer, Fault::from_then_on}) report(w, s, f, sweep(w, s, f, host.get()));
  }

  test::TempDir dir;
  std::unique_ptr<HostFs> host;
  std::uint32_t d1 = 0, d2 = 0;
  bool readable_base_ = false;
};

TEST_F(FaultInjection, CopyOfAFileThatNeedsOverflowExtents) {
  // In the fault-free run the new file takes more than three extents.
  {
    TestVolume v(base_image(), kCartridge);
    v.vs.host = host.get();
    ASSERT_EQ(v.command('f'), 0);
    const std::uint32_t before = extents_records(v);
    ASSERT_EQ(v.enter("D2"), 0);
    ASSERT_EQ(copy_in(v, "big new", "C:\\big"), RESULT_OK);
    ASSERT_GT(extents_records(v), before);
  }
  Workload w{"copy to the Mac (q)", base_image(), kCartridge,
             [](TestVolume& v) {
               if (v.command('f') != 0 || v.enter("D2") != 0) return false;
               return copy_in(v, "big new", "C:\\big") == RESULT_OK;
             },
             {d2, "big new"}};
  // A copy whose data cannot be written leaves no file and no block in use; one that
  // failed only in the flush after it holds the whole file (in memory).
  const std::uint16_t free_before = free_blocks_of(base_image());
  const std::uint32_t d2_id = d2;
  const std::vector<std::uint8_t> big = test::read_file(dir.file("big"));
  w.after_failed_write = [free_before, d2_id, big](TestVolume& v, const std::string& where) {
    CatalogRecord rec;
    const int found = catalog_find(v.vs, d2_id, "big new", kRecFile, rec);
    if (found == 1) {
      bool ok = true;
      EXPECT_EQ(read_fork(v.vs, d2_id, "big new", 1, ok), big) << where;
    } else {
      EXPECT_EQ(found, 0) << where;
      EXPECT_EQ(be16(v.vs.mdb.data() + mdb::kFreeBlocks), free_before) << where;
    }
    std::vector<std::string> problems;
    EXPECT_EQ(volume_check(v.vs, problems), 0) << where << ": " << ::testing::PrintToString(problems);
  };
  sweep_all(w);
}

TEST_F(FaultInjection, ReplacementOfAFileWithOverflowExtents) {
  // The file replaced, "frag", has overflow extents.
  Workload w{"replace a file (q)", base_image(), kCartridge,
             [](TestVolume& v) {
               if (v.command('f') != 0) return false;
               return copy_in(v, "frag", "C:\\big") == RESULT_OK;
             },
             {kRootDirId, "frag"}};
  // Its data not written, the replacement leaves the old file and its blocks; failed
  // only in the flush after it, it holds the new file whole (in memory).
  const std::uint16_t free_before = free_blocks_of(base_image());
  const std::vector<std::uint8_t> big = test::read_file(dir.file("big"));
  const auto old = files_of(base_image(), kCartridge, readable_base_);
  const StoredFile frag = old.at({kRootDirId, "frag"});
  w.replaced_before = frag.data;
  w.replaced_after = big;
  w.after_failed_write = [free_before, big, frag](TestVolume& v, const std::string& where) {
    bool ok = true;
    const std::vector<std::uint8_t> now = read_fork(v.vs, kRootDirId, "frag", 1, ok);
    EXPECT_TRUE(ok) << where;
    if (now != big) {
      EXPECT_EQ(now, frag.data) << where;
      EXPECT_EQ(be16(v.vs.mdb.data() + mdb::kFreeBlocks), free_before) << where;
    }
    std::vector<std::string> problems;
    EXPECT_EQ(volume_check(v.vs, problems), 0) << where << ": " << ::testing::PrintToString(problems);
  };
  sweep_all(w);
}

TEST_F(FaultInjection, NewDirectory) {
  Workload w{"make directory (m)", base_image(), kCartridge,
             [](TestVolume& v) {
               if (v.command('f') != 0 || v.enter("D1") != 0) return false;
               Call m;
               std::snprintf(m.name, sizeof m.name, "New folder");
               return v.command('m', m) == RESULT_OK;
             },
             {0, ""}};
  sweep_all(w);
}

TEST_F(FaultInjection, DeletionOfAFileWithOverflowExtents) {
  Workload w{"delete a file (N)", base_image(), kCartridge,
             [](TestVolume& v) {
               if (v.command('f') != 0) return false;
               Call n;
               n.id = kRootDirId;
               std::snprintf(n.name, sizeof n.name, "frag");
               return v.command('N', n) == RESULT_ITEM;
             },
             {kRootDirId, "frag"}};
  sweep_all(w);
}

// A batch of changing commands written back together, on a cache of two entries per
// list, so that it flushes part way many times: a flush cut short anywhere in it, or a
// transfer that fails, leaves every file that was there before, and a batch that
// reports success is the whole batch.
bool in_small_batch(TestVolume& v, const std::function<bool(TestVolume&)>& commands) {
  v.vs.cache_per_list_limit = 2;
  volume_batch_begin(v.vs);
  const bool done = commands(v);
  return volume_batch_end(v.vs) == 0 && done;
}

TEST_F(FaultInjection, BatchOfCopiesFlushingPartWay) {
  Workload w{"batch of 12 copies, small cache", base_image(), kCartridge,
             [](TestVolume& v) {
               return in_small_batch(v, [](TestVolume& t) {
                 if (t.command('f') != 0 || t.enter("D2") != 0) return false;
                 for (int i = 1; i <= 12; ++i)
                   if (copy_in(t, "new " + std::to_string(i), "C:\\small") != RESULT_OK) return false;
                 return true;
               });
             },
             {0, ""}};
  sweep_all(w);
}

TEST_F(FaultInjection, BatchOfDeletionsThenACopyFlushingPartWay) {
  Workload w{"batch of 8 deletions and a copy, small cache", base_image(), kCartridge,
             [](TestVolume& v) {
               return in_small_batch(v, [](TestVolume& t) {
                 if (t.command('f') != 0 || t.enter("D1") != 0) return false;
                 for (int i = 1; i <= 15; i += 2) {
                   Call n;
                   n.id = current_dir_id(t.vs);
                   std::snprintf(n.name, sizeof n.name, "f%d", i);
                   if (t.command('N', n) != RESULT_ITEM) return false;
                 }
                 // The copy may take the blocks the deletions freed.
                 return copy_in(t, "after", "C:\\big") == RESULT_OK;
               });
             },
             {0, ""}};
  for (int i = 1; i <= 15; i += 2) w.more_targets.push_back({d1, "f" + std::to_string(i)});
  sweep_all(w);
}

TEST_F(FaultInjection, BatchReplacingAFileWithOverflowExtentsFlushingPartWay) {
  // The replacement gives the old fork back and records the new one's runs, overflow
  // records among them; the copy after it may take what was given back.
  Workload w{"batch replacing a file, then a copy, small cache", base_image(), kCartridge,
             [](TestVolume& v) {
               return in_small_batch(v, [](TestVolume& t) {
                 if (t.command('f') != 0) return false;
                 const std::pair<const char*, const char*> copies[] = {{"frag", "C:\\big"},
                                                                       {"after", "C:\\small"}};
                 for (const auto& [name, source] : copies)
                   if (copy_in(t, name, source) != RESULT_OK) return false;
                 return true;
               });
             },
             {kRootDirId, "frag"}};
  w.replaced_before = files_of(base_image(), kCartridge, readable_base_).at({kRootDirId, "frag"}).data;
  w.replaced_after = test::read_file(dir.file("big"));
  sweep_all(w);
}

// A file of four equal runs replaced by a file of four equal runs of the same length:
// the new fork's overflow record would take the key of the old fork's, which stays in
// the extents tree until the catalog record names the new fork.
TEST_F(FaultInjection, ReplacementOfOverflowRecordsByOverflowRecords) {
  test::TempDir src;
  HostFs local(std::map<char, std::string>{{'C', src.path()}});
  TestVolume v(test::hfs_image(src.file("equal.img"), 3000, "Equal", "true"), kCartridge);
  v.vs.host = &local;
  ASSERT_EQ(v.command('f'), 0);
  const std::uint32_t bs = v.vs.block_size;
  const std::uint32_t buffer = transfer_buffer_size(be32(v.vs.mdb.data() + mdb::kClumpSize), bs);
  // Files a1..a8 of one buffer each, between files of one block, then a filler that
  // leaves less than a buffer free: the holes a1, a3, a5, a7 leave are the old fork's
  // four runs, those a2, a4, a6, a8 leave the new fork's.
  for (int i = 1; i <= 8; ++i) {
    ASSERT_EQ(put_file(v, src, "a" + std::to_string(i), std::vector<std::uint8_t>(buffer, 0xA0)), RESULT_OK);
    ASSERT_EQ(put_file(v, src, "k" + std::to_string(i), std::vector<std::uint8_t>(1, 0x4B)), RESULT_OK);
  }
  const std::size_t free_bytes = std::size_t{be16(v.vs.mdb.data() + mdb::kFreeBlocks)} * bs;
  ASSERT_GT(free_bytes, buffer);
  ASSERT_EQ(put_file(v, src, "filler", std::vector<std::uint8_t>(free_bytes - buffer + bs, 0xEE)), RESULT_OK);
  auto delete_file = [&v](const std::string& name) {
    Call n;
    n.id = kRootDirId;
    std::snprintf(n.name, sizeof n.name, "%s", name.c_str());
    return v.command('N', n);
  };
  std::vector<std::uint8_t> old_data(std::size_t{4} * buffer), new_data(std::size_t{4} * buffer);
  for (std::size_t i = 0; i < old_data.size(); ++i) {
    old_data[i] = static_cast<std::uint8_t>(i * 7);
    new_data[i] = static_cast<std::uint8_t>(i * 11 + 3);
  }
  for (int i : {1, 3, 5, 7}) ASSERT_EQ(delete_file("a" + std::to_string(i)), RESULT_ITEM);
  ASSERT_EQ(put_file(v, src, "old", old_data), RESULT_OK);
  for (int i : {2, 4, 6, 8}) ASSERT_EQ(delete_file("a" + std::to_string(i)), RESULT_ITEM);
  CatalogRecord rec;
  ASSERT_EQ(catalog_find(v.vs, kRootDirId, "old", kRecFile, rec), 1);
  std::vector<ForkRun> runs;
  std::vector<std::uint32_t> starts;
  ASSERT_EQ(fork_map(v.vs, rec.data.data(), 1, runs, starts), 0);
  ASSERT_EQ(runs.size(), 4u);
  ASSERT_EQ(starts, std::vector<std::uint32_t>{3 * buffer / bs});
  ASSERT_TRUE(test::write_file(dir.file("new"), new_data));

  Workload w{"replace a file, its new record's key taken", v.bytes(), kCartridge,
             [](TestVolume& t) {
               if (t.command('f') != 0) return false;
               return copy_in(t, "old", "C:\\new") == RESULT_OK;
             },
             {kRootDirId, "old"}};
  w.replaced_before = old_data;
  w.replaced_after = new_data;
  // The new fork has an overflow record of the same start, under the file's new ID; the
  // old ID's record is gone.
  const std::uint32_t old_id = be32(rec.data.data() + filerec::kFileId);
  {
    TestVolume done(w.image, kCartridge);
    done.vs.host = host.get();
    ASSERT_TRUE(w.run(done));
    ASSERT_EQ(catalog_find(done.vs, kRootDirId, "old", kRecFile, rec), 1);
    EXPECT_NE(be32(rec.data.data() + filerec::kFileId), old_id);
    ASSERT_EQ(fork_map(done.vs, rec.data.data(), 1, runs, starts), 0);
    EXPECT_EQ(runs.size(), 4u);
    EXPECT_EQ(starts, std::vector<std::uint32_t>{3 * buffer / bs});
    EXPECT_EQ(extents_records(done), 1u);
    bool ok = true;
    EXPECT_EQ(read_fork(done.vs, kRootDirId, "old", 1, ok), new_data);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(volume_check(done.vs).empty()) << ::testing::PrintToString(volume_check(done.vs));
    // hfsutils reads the new file too.
    const std::string image = src.file("replaced.img");
    ASSERT_TRUE(test::write_file(image, done.bytes()));
    const test::CommandResult copied =
        test::run_hfs_on(image, "hcopy -r :old " + shell_quote(src.file("copied")));
    ASSERT_TRUE(copied.ok()) << copied.output;
    EXPECT_EQ(test::read_file(src.file("copied")), new_data);
  }
  sweep_all(w);
}

TEST_F(FaultInjection, FormatOfADiskette) {
  Workload w{"format a diskette", std::vector<std::uint8_t>(2880 * 512, 0), kDiskette,
             [](TestVolume& v) {
               return disk_get_params(v.vs, kDiskette) == 0 && format_with_label(v.vs, "Fresh") == 0;
             },
             {0, ""}, false};
  sweep_all(w);
}

}  // namespace
}  // namespace ferry

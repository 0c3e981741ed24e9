// The transfers the engine saves without changing what reaches the disk: changed blocks
// on adjacent sectors written in one call, no second flush of what a command's own flush
// wrote, and an image looked at once per command when its user asks for that.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/command.h"
#include "files/fork_reader.h"
#include "format/format_disk.h"
#include "files/mount.h"
#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/disk_io.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/image_disk.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::Call;
using test::TestVolume;

const std::vector<std::uint8_t>& blank() {
  static const std::vector<std::uint8_t> image =
      test::hfs_image(test::process_temp_dir() + "/economy.img", 2880, "Economy");
  return image;
}

class FlushEconomyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    v = std::make_unique<TestVolume>(blank());
    ASSERT_EQ(v->command('f'), 0);
    v->disk.clear_calls();
  }
  void change(int code, std::uint32_t n, std::uint8_t mark) {
    std::array<std::uint8_t, 512> block{};
    ASSERT_EQ(cache_read(v->vs, code, n, block.data()), 0);
    block[200] = mark;
    ASSERT_EQ(cache_write(v->vs, code, n, block.data()), 0);
  }
  std::uint32_t sector_of(int code, std::uint32_t n) {
    std::uint32_t s = 0;
    EXPECT_EQ(cache_sector(v->vs, code, n, s), 0);
    return s;
  }
  // The writes of one flush made now (the calls cleared first).
  std::vector<DiskCall> flush_writes() {
    v->disk.clear_calls();
    EXPECT_EQ(volume_flush(v->vs), 0);
    return v->disk.calls(DiskService::write);
  }
  std::size_t master_block_writes() {
    std::size_t n = 0;
    for (const DiskCall& c : v->disk.calls(DiskService::write)) n += c.sector == kMasterBlockSector;
    return n;
  }
  // Every sector written since the calls were last cleared, in the order written.
  std::vector<std::uint32_t> written_sectors() {
    std::vector<std::uint32_t> out;
    for (const DiskCall& c : v->disk.calls(DiskService::write))
      for (std::uint32_t k = 0; k < c.count; ++k) out.push_back(c.sector + k);
    return out;
  }
  // Copies the host file `source` (a path on C:) into the root as `name`, binary.
  void copy_in(const std::string& name, const std::string& source) {
    Call q;
    q.mode = 1;
    std::snprintf(q.name, sizeof q.name, "%s", name.c_str());
    q.source_path = source;
    ASSERT_EQ(v->command('q', q), RESULT_OK);
  }
  // The data fork of `name` in the root of vs is `content`.
  static void expect_data_fork(VolumeState& vs, const std::string& name,
                               const std::vector<std::uint8_t>& content) {
    SCOPED_TRACE(name);
    ForkReader reader(vs);
    ASSERT_EQ(reader.open(kRootDirId, name.c_str(), 1), 1);
    std::vector<std::uint8_t> got(content.size() + 1);
    const std::int32_t n = reader.read(got.data(), static_cast<std::uint32_t>(got.size()));
    got.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    EXPECT_EQ(got, content);
  }
  std::unique_ptr<TestVolume> v;
};

// Adjacent changed nodes of one rank go in one write with their own bytes, by block
// number whatever cache lists hold them: nodes 2, 3 and 4 of the catalog (unused, alike
// in the order of the flush) lie on adjacent sectors and node 6 apart; nodes 2 and 12
// share a list, 3 and 13 another, and the pairs 2-3 and 12-13 are adjacent.
TEST_F(FlushEconomyTest, AdjacentChangedNodesGoInOneWriteWithTheirOwnBytes) {
  struct Run {
    std::uint32_t first, nodes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint32_t> changed;
    std::vector<Run> runs;  // the writes after the master block's
  } cases[] = {{"a run and a node apart", {2, 3, 4, 6}, {{2, 3}, {6, 1}}},
               {"runs from two lists", {2, 12, 3, 13}, {{2, 2}, {12, 2}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    v = std::make_unique<TestVolume>(blank());
    ASSERT_EQ(v->command('f'), 0);
    for (std::uint32_t n : c.changed) change(kTreeCatalog, n, static_cast<std::uint8_t>(0xA0 + n));
    for (const Run& r : c.runs)
      for (std::uint32_t k = 1; k < r.nodes; ++k)
        ASSERT_EQ(sector_of(kTreeCatalog, r.first + k), sector_of(kTreeCatalog, r.first) + k);
    const std::vector<DiskCall> writes = flush_writes();
    ASSERT_EQ(writes.size(), c.runs.size() + 1) << v->disk.describe_calls();
    EXPECT_EQ(writes[0].sector, kMasterBlockSector);
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(writes[i + 1].sector, sector_of(kTreeCatalog, c.runs[i].first)) << i;
      EXPECT_EQ(writes[i + 1].count, c.runs[i].nodes) << i;
    }
    for (std::uint32_t n : c.changed)
      EXPECT_EQ(v->disk.sector(0, sector_of(kTreeCatalog, n))[200], 0xA0 + n) << n;
  }
}

// The tree nodes of a flush go in an order that a flush cut short cannot make lose a
// record: receivers before what points at them, parents' keys before givers.
TEST_F(FlushEconomyTest, TreeNodesAreWrittenReceiversFirstGiversLast) {
  struct Fake {
    std::uint32_t node;
    std::uint8_t kind, height;
    std::uint16_t records;     // now
    std::int32_t disk_records; // on the disk
  };
  // Listed in the order expected; the nodes are numbered against it.
  const Fake fakes[] = {
      {2, node::kKindLeaf, 1, 4, -1},  // a node never read: new (ties go in list order)
      {9, node::kKindLeaf, 1, 3, 2},   // a leaf that gains a record
      {8, node::kKindIndex, 2, 5, 4},  // an index node that gains an entry
      {4, node::kKindIndex, 3, 2, 1},  // and one above it
      {7, node::kKindIndex, 3, 6, 6},  // index nodes whose keys change: the higher first
      {3, node::kKindIndex, 2, 6, 6},
      {6, node::kKindLeaf, 1, 5, 5},   // a leaf changed in place
      {5, node::kKindLeaf, 1, 2, 4},   // a leaf that gives records away
  };
  std::array<std::uint8_t, 512> block{};
  for (const Fake& f : fakes) {
    ASSERT_EQ(cache_read(v->vs, kTreeCatalog, f.node, block.data()), 0);
    block.fill(0);
    block[node::kKind] = f.kind;
    block[node::kHeight] = f.height;
    put_be16(block.data() + node::kRecordCount, f.records);
    ASSERT_EQ(cache_write(v->vs, kTreeCatalog, f.node, block.data()), 0);
    for (auto& list : v->vs.caches[kTreeCatalog].lists)
      for (auto& e : list.entries)
        if (e.state == 1 && e.key == f.node) e.disk_records = f.disk_records;
  }
  v->disk.clear_calls();
  ASSERT_EQ(volume_flush(v->vs), 0);
  const std::vector<std::uint32_t> order = written_sectors();
  std::vector<std::uint32_t> expected = {kMasterBlockSector};
  for (const Fake& f : fakes) expected.push_back(sector_of(kTreeCatalog, f.node));
  EXPECT_EQ(order, expected);
}

TEST_F(FlushEconomyTest, TheFirstBitmapBlockGoesWithTheMasterBlock) {
  change(kTreeBitmap, 0, 0x3C);
  ASSERT_EQ(sector_of(kTreeBitmap, 0), kMasterBlockSector + 1);
  const std::vector<DiskCall> writes = flush_writes();
  ASSERT_EQ(writes.size(), 1u) << v->disk.describe_calls();
  EXPECT_EQ(writes[0].sector, kMasterBlockSector);
  EXPECT_EQ(writes[0].count, 2u);
  EXPECT_EQ(v->disk.sector(0, kMasterBlockSector + 1)[200], 0x3C);
  EXPECT_FALSE(volume_flush_pending(v->vs));

  // A master block that cannot be written stops the flush: nothing else is written.
  change(kTreeBitmap, 0, 0x3D);
  change(kTreeCatalog, 1, 0x3E);
  v->disk.fail_sector(0, kMasterBlockSector, -1, ScriptedDisk::Access::write);
  v->disk.clear_calls();
  EXPECT_EQ(volume_flush(v->vs), -1);
  for (const DiskCall& c : v->disk.calls(DiskService::write)) EXPECT_EQ(c.sector, kMasterBlockSector);
  EXPECT_EQ(v->disk.sector(0, kMasterBlockSector + 1)[200], 0x3C);
  EXPECT_TRUE(volume_flush_pending(v->vs));
}

// The bitmap goes out around the trees: the bits a block gains before the nodes (no
// record names blocks the disk shows free), the bits it loses after them (no block is
// shown free while a record on the disk still names it).
TEST_F(FlushEconomyTest, BitmapGainsGoBeforeTheTreesAndLossesAfter) {
  change(kTreeBitmap, 0, 0xF0);
  ASSERT_EQ(volume_flush(v->vs), 0);
  const std::uint32_t bitmap = sector_of(kTreeBitmap, 0), leaf = sector_of(kTreeCatalog, 1);
  // Gains 0x0F, loses 0xF0; a catalog node changes in the same flush.
  change(kTreeBitmap, 0, 0x0F);
  change(kTreeCatalog, 1, 0x55);
  v->disk.clear_calls();
  std::vector<std::uint8_t> seen;  // byte 200 of the bitmap block at each of its writes
  v->disk.on_write = [&](std::uint16_t, std::uint32_t sector, std::uint32_t count, const std::uint8_t* data) {
    if (bitmap >= sector && bitmap < sector + count) seen.push_back(data[(bitmap - sector) * 512 + 200]);
  };
  ASSERT_EQ(volume_flush(v->vs), 0);
  v->disk.on_write = nullptr;
  std::vector<std::uint32_t> order = written_sectors();
  const auto first_bitmap = std::find(order.begin(), order.end(), bitmap);
  const auto last_bitmap = std::find(order.rbegin(), order.rend(), bitmap).base() - 1;
  const auto node = std::find(order.begin(), order.end(), leaf);
  ASSERT_NE(node, order.end()) << v->disk.describe_calls();
  EXPECT_LT(first_bitmap, node) << v->disk.describe_calls();
  EXPECT_GT(last_bitmap, node) << v->disk.describe_calls();
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0xFF, 0x0F}));
  EXPECT_EQ(v->disk.sector(0, bitmap)[200], 0x0F);
  EXPECT_FALSE(volume_flush_pending(v->vs));

  // Only losses: the block goes once, after the nodes.
  change(kTreeBitmap, 0, 0x00);
  change(kTreeCatalog, 1, 0x66);
  seen.clear();
  v->disk.clear_calls();
  ASSERT_EQ(volume_flush(v->vs), 0);
  order = written_sectors();
  ASSERT_EQ(std::count(order.begin(), order.end(), bitmap), 1) << v->disk.describe_calls();
  EXPECT_GT(std::find(order.begin(), order.end(), bitmap), std::find(order.begin(), order.end(), leaf))
      << v->disk.describe_calls();
}

// Inside a batch a change stays in the cache until the batch ends; a release in between
// drops it, and the batch's end says so instead of reporting success.
TEST_F(FlushEconomyTest, ABatchWritesAtItsEndAndReportsChangesDroppedByARelease) {
  volume_batch_begin(v->vs);
  Call m;
  std::snprintf(m.name, sizeof m.name, "Kept");
  ASSERT_EQ(v->command('m', m), RESULT_OK);
  EXPECT_EQ(v->disk.count(DiskService::write), 0u) << v->disk.describe_calls();
  EXPECT_EQ(volume_batch_end(v->vs), 0);
  EXPECT_FALSE(volume_flush_pending(v->vs));
  {
    TestVolume fresh(v->bytes());
    ASSERT_EQ(fresh.command('f'), 0);
    EXPECT_EQ(fresh.enter("Kept"), 0);
  }
  volume_batch_begin(v->vs);
  std::snprintf(m.name, sizeof m.name, "Dropped");
  ASSERT_EQ(v->command('m', m), RESULT_OK);
  ASSERT_EQ(v->command('e'), 0);
  EXPECT_EQ(volume_batch_end(v->vs), -1);
}

// Inside a batch the data of small copies is held back and goes in one transfer with
// the data after it, before any other transfer: a read of the batch sees it, and the
// flush writes it before the master block and the records that name it.
TEST_F(FlushEconomyTest, ABatchWritesTheDataOfSmallCopiesTogetherBeforeAnythingElse) {
  test::TempDir src;
  HostFs host(std::map<char, std::string>{{'C', src.path()}});
  v->vs.host = &host;
  auto content = [](int i) { return std::vector<std::uint8_t>(700 + 37 * i, static_cast<std::uint8_t>(i + 1)); };
  volume_batch_begin(v->vs);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(test::write_file(src.file("in" + std::to_string(i)), content(i)));
    ASSERT_NO_FATAL_FAILURE(copy_in("copy " + std::to_string(i), "C:\\in" + std::to_string(i)));
  }
  EXPECT_EQ(v->disk.count(DiskService::write), 0u) << v->disk.describe_calls();
  // A read inside the batch finds the data on the disk: the held data goes first, the
  // data of several copies in each transfer.
  ASSERT_NO_FATAL_FAILURE(expect_data_fork(v->vs, "copy 5", content(5)));
  const std::vector<DiskCall> data_writes = v->disk.calls(DiskService::write);
  EXPECT_GE(data_writes.size(), 1u);
  EXPECT_LT(data_writes.size(), 4u) << v->disk.describe_calls();
  for (const DiskCall& c : data_writes) EXPECT_GT(c.sector, kMasterBlockSector) << v->disk.describe_calls();
  // The next copies' data is held again, and written before the flush's master block.
  for (int i = 8; i < 10; ++i) {
    ASSERT_TRUE(test::write_file(src.file("in" + std::to_string(i)), content(i)));
    ASSERT_NO_FATAL_FAILURE(copy_in("copy " + std::to_string(i), "C:\\in" + std::to_string(i)));
  }
  v->disk.clear_calls();
  ASSERT_EQ(volume_batch_end(v->vs), 0);
  const std::vector<DiskCall> writes = v->disk.calls(DiskService::write);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_GT(writes[0].sector, kMasterBlockSector) << v->disk.describe_calls();
  EXPECT_EQ(writes[0].count, 5u) << v->disk.describe_calls();  // files of 996 and 1,033 bytes
  EXPECT_EQ(writes[1].sector, kMasterBlockSector) << v->disk.describe_calls();
  TestVolume fresh(v->bytes());
  ASSERT_EQ(fresh.command('f'), 0);
  for (int i = 0; i < 10; ++i)
    ASSERT_NO_FATAL_FAILURE(expect_data_fork(fresh.vs, "copy " + std::to_string(i), content(i)));
}

// Data held back for a volume that is formatted over inside the batch never reaches the
// new volume: the mount of the new one lets it go with the old volume's cache.
TEST_F(FlushEconomyTest, DataHeldForAVolumeFormattedOverIsDropped) {
  test::TempDir src;
  HostFs host(std::map<char, std::string>{{'C', src.path()}});
  v->vs.host = &host;
  const std::vector<std::uint8_t> content(900, 0xC3);
  ASSERT_TRUE(test::write_file(src.file("in"), content));
  volume_batch_begin(v->vs);
  ASSERT_NO_FATAL_FAILURE(copy_in("held", "C:\\in"));
  ASSERT_FALSE(v->vs.held.bytes.empty());
  const std::size_t at = std::size_t{v->vs.held.first} * 512;
  ASSERT_EQ(format_with_label(v->vs, "Fresh"), 0);
  ASSERT_EQ(v->command('f'), 0);
  volume_batch_end(v->vs);  // a failure: the copy's records went with the old volume
  const std::vector<std::uint8_t> after = v->bytes();
  ASSERT_GE(after.size(), at + content.size());
  EXPECT_FALSE(std::equal(content.begin(), content.end(), after.begin() + static_cast<std::ptrdiff_t>(at)));
  EXPECT_TRUE(v->vs.held.bytes.empty());
}

TEST_F(FlushEconomyTest, AFailedRunIsWrittenBlockByBlockAndOnlyTheBadBlockStaysChanged) {
  for (std::uint32_t n : {1u, 2u, 3u}) change(kTreeCatalog, n, 0x77);
  v->disk.fail_sector(0, sector_of(kTreeCatalog, 2), -1, ScriptedDisk::Access::write);
  EXPECT_EQ(volume_flush(v->vs), -1);
  EXPECT_EQ(v->disk.sector(0, sector_of(kTreeCatalog, 1))[200], 0x77);
  EXPECT_EQ(v->disk.sector(0, sector_of(kTreeCatalog, 3))[200], 0x77);
  EXPECT_TRUE(volume_flush_pending(v->vs));
  v->disk.clear_faults();
  v->disk.clear_calls();
  EXPECT_EQ(volume_flush(v->vs), 0);
  EXPECT_EQ(v->disk.calls(DiskService::write).size(), 2u);  // the master block and node 2
  EXPECT_FALSE(volume_flush_pending(v->vs));
}

TEST_F(FlushEconomyTest, ACommandWritesTheMasterBlockOnceAfterItsOwnFlush) {
  Call m;
  std::snprintf(m.name, sizeof m.name, "New");
  ASSERT_EQ(v->command('m', m), 0);
  EXPECT_EQ(master_block_writes(), 1u) << v->disk.describe_calls();
  EXPECT_FALSE(volume_flush_pending(v->vs));

  // A changing letter that changes nothing writes nothing more.
  v->disk.clear_calls();
  Call q;
  q.mode = 5;
  EXPECT_EQ(v->command('Q', q), 0);
  EXPECT_EQ(v->disk.count(DiskService::write), 0u);

  // A changed master block copy is written by the next changing letter.
  v->vs.mdb[mdb::kVolumeName + 1] ^= 1;
  EXPECT_TRUE(volume_flush_pending(v->vs));
  EXPECT_EQ(v->command('Q', q), 0);
  EXPECT_EQ(master_block_writes(), 1u);
}

TEST_F(FlushEconomyTest, AFailedMasterBlockWriteIsTriedAgainByTheCommand) {
  Call m;
  std::snprintf(m.name, sizeof m.name, "New");
  v->disk.fail_sector(0, kMasterBlockSector, 3, ScriptedDisk::Access::write);
  v->command('m', m);
  // The directory operation's own flush failed after 3 tries; the command's flush wrote.
  const auto on_disk = v->disk.sector(0, kMasterBlockSector);
  EXPECT_TRUE(std::equal(on_disk.begin(), on_disk.end(), v->vs.mdb.begin()));
  EXPECT_FALSE(volume_flush_pending(v->vs));
}

TEST_F(FlushEconomyTest, AChangeThatCannotBeWrittenIsAFailureOfItsCommand) {
  // Every write fails: the directory exists in the cache only.
  v->disk.fail_call(DiskService::write, 1, 1 << 30);
  Call m;
  std::snprintf(m.name, sizeof m.name, "New");
  EXPECT_EQ(v->command('m', m), ERR_MKDIR);
  EXPECT_TRUE(volume_flush_pending(v->vs));
  v->disk.clear_faults();
  // Once the disk takes writes again, the next changing command writes the change.
  Call q;
  q.mode = 5;
  EXPECT_EQ(v->command('Q', q), 0);
  EXPECT_FALSE(volume_flush_pending(v->vs));
}

TEST_F(FlushEconomyTest, AWriteProtectedVolumeHasNothingPending) {
  change(kTreeCatalog, 1, 1);
  v->vs.write_protected = 1;
  EXPECT_FALSE(volume_flush_pending(v->vs));
}

// An ImageDisk that looks at its diskette image on request, with sector 5 written once.
class ImageDiskLooks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::write_file(path, std::vector<std::uint8_t>(2880 * 512, 1)));
    disk.look_on_request(true);
    disk.map_drive(0, path);
    vs.disk = &disk;
    vs.drive = 0;
    ASSERT_EQ(disk_get_params(vs, 0), 0);
    ASSERT_EQ(disk_io(vs, 0, 5, 1, b.data()), 512);
  }
  test::TempDir dir;
  const std::string path = dir.file("a.img");
  ImageDisk disk;
  VolumeState vs;
  std::vector<std::uint8_t> b = std::vector<std::uint8_t>(512, 9);
};

// Trusted between look_again calls, its own writes no change, another program's change
// seen at the next look.
TEST_F(ImageDiskLooks, OnRequestTheMediumIsTrustedUntilTheNextLook) {
  disk.look_again();
  EXPECT_EQ(disk_change_line(vs), 0);  // its own write is no change

  // Taken away within a command: still the medium of this command.
  std::filesystem::rename(path, path + ".out");
  EXPECT_EQ(disk_io(vs, 1, 5, 1, b.data()), 512);
  disk.look_again();
  EXPECT_EQ(disk_io(vs, 1, 5, 1, b.data()), -1);
  EXPECT_EQ(disk_change_line(vs), -1);

  // Put back changed: the next command sees a change once.
  ASSERT_TRUE(test::write_file(path, std::vector<std::uint8_t>(2880 * 512, 2)));
  disk.look_again();
  EXPECT_EQ(disk_change_line(vs), 1);
  EXPECT_EQ(disk_io(vs, 1, 5, 1, b.data()), 512);
  EXPECT_EQ(b[0], 2);
  disk.look_again();
  EXPECT_EQ(disk_change_line(vs), 0);
}

// Looked at once for a whole batch, a file replaced under its name meanwhile would take
// the batch's writes unseen: the sync after them says they did not reach the image.
TEST_F(ImageDiskLooks, ASyncAfterTheFileWasReplacedUnderItsNameFails) {
  EXPECT_EQ(disk.sync(), 0);
  ASSERT_TRUE(test::write_file(path + ".new", std::vector<std::uint8_t>(2880 * 512, 2)));
  std::filesystem::rename(path + ".new", path);
  ASSERT_EQ(disk_io(vs, 0, 6, 1, b.data()), 512);
  EXPECT_EQ(disk.sync(), -1);
}

// Whether an image file takes writes is known from how it was opened: finding out writes
// nothing (the image keeps its modification time), and an image that must not be
// written, or that has no write permission bit, is write-protected.
TEST(ImageWriteProbe, AnImageFileIsProbedWithoutAWrite) {
  test::TempDir dir;
  const std::string path = dir.file("a.img");
  const std::string locked = dir.file("locked.img");
  ASSERT_TRUE(test::write_file(path, std::vector<std::uint8_t>(2880 * 512, 1)));
  ASSERT_TRUE(test::write_file(locked, std::vector<std::uint8_t>(2880 * 512, 1)));
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(path, old);
  struct Case {
    std::string path;
    ImageAccess access;
    int probe;
  };
  for (const Case& c : {Case{path, ImageAccess::read_write, 0}, Case{path, ImageAccess::read_only, 1},
                        Case{locked, ImageAccess::read_write, 1}}) {
    ImageDisk disk;
    disk.map_drive(0, c.path, c.access);
    VolumeState vs;
    vs.disk = &disk;
    vs.drive = 0;
    ASSERT_EQ(disk_get_params(vs, 0), 0) << c.path;
    EXPECT_EQ(disk_write_probe(vs), c.probe) << c.path;
    EXPECT_EQ(disk.sync(), 0) << c.path;
  }
  EXPECT_EQ(std::filesystem::last_write_time(path), old);
}

}  // namespace
}  // namespace ferry

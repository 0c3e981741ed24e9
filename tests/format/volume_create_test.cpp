// The new-volume layouts on the scripted disk: the order of the writes, the filled and
// cleared sectors, the master blocks and their names, the progress, the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/medium_layout.h"
#include "format/structure_images.h"
#include "format/volume_create.h"
#include "support/recording_report.h"
#include "support/scripted_disk.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/report.h"

namespace ferry {
namespace {

// A scripted disk and the report and volume state wired to it for one layout type. The states hold
// pointers to the rig's own disk and sink, so a rig stays where it was built and outlives the
// calls made on it. The type must be one medium_layout knows, because its result is used at once.
struct LayoutRig {
  ScriptedDisk disk;
  RecordingSink sink;
  ReportState rs;
  VolumeState vs;
  explicit LayoutRig(int type) {
    const MediumLayout* m = medium_layout(type);
    rs.sink = &sink;
    // Starts at data so a test can tell whether a layout switched it for percentages and put it
    // back.
    rs.fork_selector = ForkSelector::data;
    vs.disk = &disk;
    vs.report = &rs;
    // BIOS numbers: 0x80 is the first hard disk, 0 the first diskette drive. Calls that script a
    // failure must name the same drive.
    vs.drive = m->partitioned ? 0x80 : 0;
    disk.insert_blank(vs.drive, m->medium_sectors);
  }
  std::span<std::uint8_t> sector(std::uint32_t n) { return disk.sector(vs.drive, n); }
  // Reads the name from the master block at the given sector, so both copies can be checked. The
  // HFS field is a length byte and up to 27 characters, 28 bytes in all.
  std::string volume_name(std::uint32_t master_sector) {
    char name[32];
    pstr_to_cstr(sector(master_sector).data() + mdb::kVolumeName, name, 28);
    return name;
  }
  // The sectors written, in order, runs of consecutive sectors joined as "a-b".
  std::vector<std::string> write_runs() {
    std::vector<std::string> runs;
    // -1 means no run is open yet; the signed 64-bit type keeps it apart from sector 0 and any
    // 32-bit sector number.
    std::int64_t first = -1, last = -1;
    auto flush = [&] {
      if (first < 0) return;
      runs.push_back(first == last ? std::to_string(first)
                                   : std::to_string(first) + "-" + std::to_string(last));
    };
    // Sectors in the order written; a call may carry several adjacent ones.
    for (const DiskCall& c : disk.calls(DiskService::write)) {
      for (std::uint32_t k = 0; k < c.count; ++k) {
        const std::int64_t sector = c.sector + k;
        // Runs join across calls too: writes of 0, 1 and then 5 give "0-1" and "5". Going back or
        // writing a sector twice starts a new run, so rewrites stay visible.
        if (first >= 0 && sector == last + 1) {
          last = sector;
          continue;
        }
        flush();
        first = last = sector;
      }
    }
    // The last run has no later sector to close it. With no writes at all this adds nothing and
    // the list stays empty.
    flush();
    return runs;
  }
};

bool all_bytes(std::span<const std::uint8_t> s, std::uint8_t v) {
  return std::all_of(s.begin(), s.end(), [v](std::uint8_t b) { return b == v; });
}

TEST(LayoutDiskette, WritesItsSectorsInTheOrderOfItsTable) {
  LayoutRig rig(kLayoutDiskette);
  ASSERT_EQ(layout_diskette(rig.vs, "Order"), 0);
  // Sorted, the runs cover 0 to 48 once each; the second master block comes last, at 2880 - 2 =
  // 2878.
  std::vector<std::string> expected = {"0-1", "5-25", "28-47", "2-4", "26-27", "48", "2878"};
  EXPECT_EQ(rig.write_runs(), expected);
}

TEST(LayoutCartridges, WriteTheirSectorsInTheOrderOfTheirTables) {
  LayoutRig rig44(kLayoutCartridge44);
  ASSERT_EQ(layout_cartridge_44(rig44.vs, "Order"), 0);
  // The long ranges come first, then the sectors skipped between them: 98-99, 110, 786-787 and
  // 1462 fill the gaps, so 0 to 1462 are each written once. 86698 is the last but one of 86700
  // sectors.
  std::vector<std::string> expected44 = {"4-97", "100-109", "111-785", "788-1461", "0-3",
                                         "98-99", "110",    "786-787", "1462",     "86698"};
  EXPECT_EQ(rig44.write_runs(), expected44);

  LayoutRig rig88(kLayoutCartridge88);
  ASSERT_EQ(layout_cartridge_88(rig88.vs, "Order"), 0);
  std::vector<std::string> expected88 = {"4-101", "104-117",   "119-1473", "1476-2829",
                                         "2831-3485", "0-3",   "102-103",  "118",
                                         "1474-1475", "2830",  "3486",     "173454"};
  EXPECT_EQ(rig88.write_runs(), expected88);
}

TEST(LayoutDiskette, LeavesTheBootBlocksEmptyAndTheTreeNodesCleared) {
  LayoutRig rig(kLayoutDiskette);
  // 0x5A is neither of the values expected below, so a sector the layout fails to write shows up.
  for (std::uint32_t s = 0; s < 60; ++s) std::fill(rig.sector(s).begin(), rig.sector(s).end(), 0x5A);
  ASSERT_EQ(layout_diskette(rig.vs, "Clean"), 0);
  // Empty means filled with 0xF6, not zeros, unlike the tree nodes below.
  EXPECT_TRUE(all_bytes(rig.sector(0), 0xF6));
  EXPECT_TRUE(all_bytes(rig.sector(1), 0xF6));
  for (std::uint32_t s = 5; s <= 25; ++s) EXPECT_TRUE(all_bytes(rig.sector(s), 0)) << s;
  for (std::uint32_t s = 28; s <= 47; ++s) EXPECT_TRUE(all_bytes(rig.sector(s), 0)) << s;
}

TEST(LayoutDiskette, BothMasterBlocksCarryTheNameAndCloseDates) {
  LayoutRig rig(kLayoutDiskette);
  // The clock is read on both sides of the call, so a second that ticks over during the layout
  // does not fail the test.
  std::uint32_t before = mac_time_now();
  ASSERT_EQ(layout_diskette(rig.vs, "Twins"), 0);
  std::uint32_t after = mac_time_now();
  for (std::uint32_t s : {2u, 2878u}) {
    EXPECT_EQ(rig.volume_name(s), "Twins") << s;
    std::uint32_t created = be32(rig.sector(s).data() + mdb::kCreateDate);
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    EXPECT_EQ(be32(rig.sector(s).data() + mdb::kModifyDate), created);
  }
  // Apart from the dates the two copies are the same bytes.
  std::vector<std::uint8_t> a(rig.sector(2).begin(), rig.sector(2).end());
  std::vector<std::uint8_t> b(rig.sector(2878).begin(), rig.sector(2878).end());
  // Bytes 2 to 9, after the two-byte signature, are the creation and modification dates, four
  // bytes each.
  std::fill(a.begin() + 2, a.begin() + 10, 0);
  std::fill(b.begin() + 2, b.begin() + 10, 0);
  EXPECT_EQ(a, b);
}

struct NameCase {
  const char* given;
  const char* expected;
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of NameCase. It
// prints the given name quoted, which keeps an empty one visible.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.given));
}

class VolumeNames : public testing::TestWithParam<NameCase> {};

TEST_P(VolumeNames, AreMadeHfsNamesOfAtMost27Characters) {
  LayoutRig rig(kLayoutCartridge44);
  ASSERT_EQ(hfs_create_volume(rig.vs, kLayoutCartridge44, GetParam().given), 0);
  EXPECT_EQ(rig.volume_name(98), GetParam().expected);
  EXPECT_EQ(rig.volume_name(86698), GetParam().expected);
  // The root directory's key and its thread carry the same name.
  auto leaf = rig.sector(787);
  char root[32], thread[32];
  // 14 bytes of node descriptor, then 6 of the key: its length, a reserved byte and the four-byte
  // parent ID. The name's length byte follows.
  pstr_to_cstr(leaf.data() + 14 + 6, root, 32);
  EXPECT_STREQ(root, GetParam().expected);
  // Record offsets are stored backwards from the node's end: 510 holds the first record's, 508 the
  // second's.
  std::size_t thread_at = be16(leaf.data() + 508);
  // The thread's key has an empty name: 1 + 1 + 4 + 1 = 7 bytes, padded to 8 before the record
  // data.
  pstr_to_cstr(leaf.data() + thread_at + 8 + threadrec::kName, thread, 32);
  EXPECT_STREQ(thread, GetParam().expected);
}

// The 30 letters and digits are cut to 27, and the colon, the HFS path separator, becomes an
// underscore. Tests are named by index because names such as ":" are not valid in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeNames,
    testing::Values(NameCase{"", "Untitled"}, NameCase{"Plain", "Plain"},
                    NameCase{"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwxyz1"},
                    NameCase{"Work:Old", "Work_Old"}, NameCase{":", "_"}),
    [](const auto& info) { return "name" + std::to_string(info.index); });

TEST(LayoutVolumeName, NullOrEmptyBecomesUntitled) {
  char out[32];
  layout_volume_name(nullptr, out);
  EXPECT_STREQ(out, "Untitled");
  layout_volume_name("", out);
  EXPECT_STREQ(out, "Untitled");
}

TEST(LayoutDiskette, ShowsEightyOneToOneHundredPercent) {
  LayoutRig rig(kLayoutDiskette);
  ASSERT_EQ(layout_diskette(rig.vs, "P"), 0);
  std::vector<std::string> expected;
  // Unlike the cartridges, the diskette shows a repeated value: 81 comes twice. The last step
  // jumps from 97 to 100.
  for (int p : {81, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 100})
    expected.push_back(std::to_string(p) + "%");
  EXPECT_EQ(rig.sink.progress_texts, expected);
  EXPECT_EQ(rig.rs.fork_selector, ForkSelector::data);  // put back after success
}

TEST(LayoutCartridges, ShowProgressOnlyWhenItGrows) {
  for (int type : {kLayoutCartridge44, kLayoutCartridge88}) {
    LayoutRig rig(type);
    ASSERT_EQ(hfs_create_volume(rig.vs, type, "P"), 0);
    const auto& t = rig.sink.progress_texts;
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t.front(), "0%");
    EXPECT_EQ(t.back(), "100%");
    // Below zero, so the opening "0%" also counts as growth.
    int last = -1;
    for (const std::string& s : t) {
      int v = std::stoi(s);
      EXPECT_GT(v, last) << s;
      last = v;
    }
    // 44 MB: sectors 4-97 / 16 reach 6, then 111-1461 / 15 reach 97; 88 MB: 3485 / 35 = 99.
    EXPECT_EQ(t[t.size() - 2], type == kLayoutCartridge44 ? "97%" : "99%");
    EXPECT_EQ(rig.rs.fork_selector, ForkSelector::data);
  }
}

TEST(HfsCreateVolume, AnUnknownTypeCannotTransferTheSystem) {
  LayoutRig rig(kLayoutDiskette);
  // No layout has type 3. The stage message still appears, with the diskette's wording, but the
  // call fails before any write.
  EXPECT_EQ(hfs_create_volume(rig.vs, 3, "X"), -1);
  ASSERT_EQ(rig.sink.texts(), std::vector<std::string>{"Can not transfer system"});
  EXPECT_EQ(rig.sink.messages[0].icon, MsgIcon::stop);
  EXPECT_EQ(rig.disk.count(DiskService::write), 0u);
  EXPECT_EQ(rig.sink.stage_messages,
            std::vector<std::string>{"Creating Mac diskette logical structure..."});
}

TEST(HfsCreateVolume, AFailedWriteEndsTheLayoutAtOnce) {
  LayoutRig rig(kLayoutCartridge44);
  // Sector 98 is the first master block, written after the long ranges and 0-3, so the failure
  // comes with much of the layout already on the disk.
  rig.disk.fail_sector(0x80, 98, -1, ScriptedDisk::Access::write, kBiosStatusWriteProtected);
  EXPECT_EQ(hfs_create_volume(rig.vs, kLayoutCartridge44, "X"), -1);
  EXPECT_EQ(rig.sink.texts(), std::vector<std::string>{"Can not transfer system"});
  // Nothing after the master block was written; the selector keeps percentage mode.
  for (const DiskCall& c : rig.disk.calls(DiskService::write)) EXPECT_NE(c.sector, 99u);
  EXPECT_EQ(rig.rs.fork_selector, ForkSelector::percentage);
}

TEST(StructureImages, AreStoredComplemented) {
  for (int type : {kLayoutDiskette, kLayoutCartridge44, kLayoutCartridge88}) {
    const SectorImage* stored = stored_structure_image(type, StructureImage::master_block);
    ASSERT_NE(stored, nullptr);
    // The cast matters: ~ works on int, so ~0x42 is -67, while the stored byte is 0xBD.
    EXPECT_EQ((*stored)[0], static_cast<std::uint8_t>(~0x42));
    EXPECT_EQ((*stored)[1], static_cast<std::uint8_t>(~0x44));
    SectorImage loaded{};
    // Loading undoes the complement, so the buffer starts with 0x42 0x44 again.
    ASSERT_EQ(load_structure_image(type, StructureImage::master_block, loaded.data()), 0);
    EXPECT_EQ(be16(loaded.data()), kSignatureHfs);
  }
  // Not every type has every image: a lookup without one gives null, while a load for an unknown
  // type, such as 7 below, gives -1.
  EXPECT_EQ(stored_structure_image(kLayoutDiskette, StructureImage::driver_descriptor), nullptr);
  EXPECT_EQ(stored_structure_image(kLayoutCartridge44, StructureImage::cleared_tail), nullptr);
  SectorImage untouched{};
  EXPECT_EQ(load_structure_image(7, StructureImage::bitmap, untouched.data()), -1);
}

}  // namespace
}  // namespace ferry

// Mount, release, partition maps and the current directory, on images made by hformat
// and on damaged copies of them.
#include <gtest/gtest.h>

#include <cstring>

#include "btree/search.h"
#include "support/case_names.h"
#include "support/test_volume.h"
#include "support/image_tools.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "files/mount.h"
#include "volume/partition_map.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::hfs_image;
using test::TempDir;
using test::TestVolume;

// 2880 sectors of 512 bytes are 1,474,560 bytes, the capacity of a 1.44MB diskette.
constexpr std::uint32_t kDiskette = 2880;
// The drive number the cartridge images are put on. BIOS numbering gives fixed disks 0x80 and up,
// diskette drives 0 and up.
constexpr std::uint16_t kCartridge = 0x80;

// A fresh hformat'ed diskette, made once per test program and copied for each test.
const std::vector<std::uint8_t>& blank_diskette() {
  // A local static is filled at the first call, not at program start, so hformat runs only once a
  // test has got as far as asking for the image. A failed, empty result would be kept for the
  // later tests too.
  static const std::vector<std::uint8_t> image =
      hfs_image(test::process_temp_dir() + "/blank.img", kDiskette, "Blank");
  return image;
}

// Points into the vector's own buffer, so the pointer dies when the image is resized or
// reassigned. `start` is the first sector of the partition, 0 for a diskette. The sum is done in
// size_t to keep the byte offset from wrapping at 32 bits.
std::uint8_t* mdb_of(std::vector<std::uint8_t>& image, std::uint32_t start = 0) {
  return image.data() + (std::size_t{start} + kMasterBlockSector) * kSectorSize;
}

// --- partition maps -------------------------------------------------------------------

struct MapEntry {
  const char* name;
  const char* type;
  std::uint32_t start;
  std::uint32_t size;
};

// Writes an Apple partition map ("PM" entries from sector 1) into a blank image.
void write_apm(std::vector<std::uint8_t>& image, const std::vector<MapEntry>& entries) {
  put_be16(image.data(), apm::kSignatureDriver);
  // Entry i goes to sector i + 1 because sector 0 holds the driver record. The image must have at
  // least entries.size() + 1 sectors.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* s = image.data() + (i + 1) * kSectorSize;
    std::memset(s, 0, kSectorSize);
    put_be16(s, apm::kSignatureMap);
    // Each entry repeats the size of the whole map, so a reader learns from the first one how many
    // sectors to walk.
    put_be32(s + apm::kMapEntries, static_cast<std::uint32_t>(entries.size()));
    put_be32(s + apm::kStart, entries[i].start);
    put_be32(s + apm::kSize, entries[i].size);
    // strncpy fits the on-disk field exactly: it fills a short text up with zeros and writes no
    // NUL after one that takes the whole field. The 32-byte name in kTwoHfs depends on this.
    std::strncpy(reinterpret_cast<char*>(s + apm::kName), entries[i].name, apm::kFieldLength);
    std::strncpy(reinterpret_cast<char*>(s + apm::kType), entries[i].type, apm::kFieldLength);
  }
}

// At most one of `map` and `old_map` is filled in a case; with both empty the medium stays all
// zero. `start` is compared in every case, `size` and `name` only when `result` is 1.
struct PartitionCase {
  const char* what;
  std::vector<MapEntry> map;  // empty: sector 1 as given by old_map / nothing
  std::vector<std::uint32_t> old_map;  // "TS" entries as (start, size) pairs
  // Counts HFS partitions from 1, not map entries: in kTwoHfs, 2 means the fourth entry, which
  // starts at sector 1164.
  int wanted;
  int result;
  std::uint32_t start;
  std::uint32_t size;
  const char* name;
};
// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const PartitionCase& c, std::ostream* os) { *os << c.what; }

class PartitionFindTest : public ::testing::TestWithParam<PartitionCase> {};

TEST_P(PartitionFindTest, FindsTheWantedHfsPartition) {
  const PartitionCase& c = GetParam();
  // The medium has just 64 sectors while the partitions in kTwoHfs start at 64 and 1164, past its
  // end. The lookup is thus expected to answer from the map alone.
  std::vector<std::uint8_t> image(64 * kSectorSize, 0);
  if (!c.map.empty()) write_apm(image, c.map);
  if (!c.old_map.empty()) {
    std::uint8_t* s = image.data() + kSectorSize;
    put_be16(s, apm::kSignatureOldMap);
    // An old entry takes 12 bytes: start, size and four more that stay zero here. The term 4 * (i
    // / 2) skips those four, so i = 0, 1, 2, 3 lands at offsets 2, 6, 14, 18.
    for (std::size_t i = 0; i < c.old_map.size(); ++i) put_be32(s + 2 + 4 * i + 4 * (i / 2), c.old_map[i]);
  }
  TestVolume v(image, kCartridge);
  // The outputs begin with values no case expects. A failed lookup must therefore write 0 over the
  // 99 in `start`, not merely leave it alone.
  char name[33] = "unchanged";
  std::uint32_t start = 99, size = 99;
  EXPECT_EQ(partition_find(v.vs, name, &start, &size, c.wanted), c.result) << c.what;
  EXPECT_EQ(start, c.start) << c.what;
  if (c.result == 1) {
    EXPECT_EQ(size, c.size) << c.what;
    EXPECT_STREQ(name, c.name) << c.what;
  }
}

// The map's own entry and the driver entry are there to be passed over. The last name is exactly
// 32 characters long, so name[33] above has just enough room for it and a NUL.
const std::vector<MapEntry> kTwoHfs = {
    {"Apple", "Apple_partition_map", 1, 63},
    {"First", "Apple_HFS", 64, 1000},
    {"Driver", "Apple_Driver43", 1064, 100},
    {"A name that fills all 32 bytes!!", "Apple_HFS", 1164, 2000},
};

// Old entries carry no name, so the lookup makes one up from the number, "Partition 2". An entry
// of (0, 0) ends an old map: with {0, 0, 30, 40} the second partition is not found although its
// numbers are there.
INSTANTIATE_TEST_SUITE_P(
    Maps, PartitionFindTest,
    ::testing::Values(
        PartitionCase{"no map", {}, {}, 1, 0, 0, 0, ""},
        PartitionCase{"first HFS entry after the map's own", kTwoHfs, {}, 1, 1, 64, 1000, "First"},
        PartitionCase{"second HFS entry, a name without NUL", kTwoHfs, {}, 2, 1, 1164, 2000,
                      "A name that fills all 32 bytes!!"},
        PartitionCase{"no third HFS entry", kTwoHfs, {}, 3, 0, 0, 0, ""},
        PartitionCase{"wanted 0", kTwoHfs, {}, 0, 0, 0, 0, ""},
        PartitionCase{"old map, second entry", {}, {10, 20, 30, 40}, 2, 1, 30, 40, "Partition 2"},
        PartitionCase{"old map with an empty first entry", {}, {0, 0, 30, 40}, 2, 0, 0, 0, ""},
        PartitionCase{"old map shorter than wanted", {}, {10, 20}, 2, 0, 0, 0, ""}),
    test::NameFromWhat());

TEST(PartitionFind, UnreadableMapSectorsFail) {
  std::vector<std::uint8_t> image(64 * kSectorSize, 0);
  write_apm(image, kTwoHfs);
  TestVolume v(image, kCartridge);
  // Entry i is in sector i + 1, so wanted 1 is answered from sector 2 before the bad one is
  // reached. Wanted 2 sits in sector 4, and the walk has to pass sector 3 first: that gives -1 for
  // a read failure, not 0 for "not there". Null is passed for the outputs that are not needed.
  v.disk.fail_sector(kCartridge, 3);  // the third entry
  std::uint32_t start = 0;
  EXPECT_EQ(partition_find(v.vs, nullptr, &start, nullptr, 1), 1);
  EXPECT_EQ(partition_find(v.vs, nullptr, &start, nullptr, 2), -1);
  v.disk.fail_sector(kCartridge, 1);
  EXPECT_EQ(partition_find(v.vs, nullptr, &start, nullptr, 1), -1);
}

TEST(PartitionFind, EntryCountThatNeverEndsStopsAtTheMedium) {
  // Every sector claims to be a map entry of a map with 2^32 - 1 entries: the walk ends
  // where the medium ends, with a read failure.
  std::vector<std::uint8_t> image(40 * kSectorSize, 0);
  // The type fields stay zero, so no entry counts as HFS and nothing but the end of the medium can
  // stop the search.
  for (std::size_t s = 1; s < 40; ++s) {
    put_be16(image.data() + s * kSectorSize, apm::kSignatureMap);
    put_be32(image.data() + s * kSectorSize + apm::kMapEntries, 0xFFFFFFFFu);
  }
  TestVolume v(image, kCartridge);
  EXPECT_EQ(partition_find(v.vs, nullptr, nullptr, nullptr, 1), -1);
}

// --- mounting hformat's volumes -------------------------------------------------------

TEST(Mount, HformatDisketteMountsWithTheRootCurrent) {
  REQUIRE_HFSUTILS();
  ASSERT_FALSE(blank_diskette().empty());
  TestVolume v(blank_diskette());
  ASSERT_EQ(volume_mount(v.vs), 0);
  EXPECT_EQ(v.vs.remount_needed, 0);
  EXPECT_EQ(v.vs.write_protected, 0);
  EXPECT_EQ(v.vs.partition_start, 0u);
  // HFS counts allocation blocks in 16 bits. 2880 sectors fit that range, so a diskette can do
  // with blocks of a single sector.
  EXPECT_EQ(v.vs.block_size, 512u);
  EXPECT_EQ(v.vs.sectors_per_block, 1);
  EXPECT_EQ(current_dir_id(v.vs), kRootDirId);
  EXPECT_EQ(current_parent_id(v.vs), kRootParentId);
  EXPECT_EQ(current_valence(v.vs), 0);
  // The number of lists per tree is part of what a mount sets up. This one is an ASSERT because
  // the next line indexes lists[0].
  ASSERT_EQ(v.vs.caches[kTreeCatalog].lists.size(), 10u);
  EXPECT_EQ(v.vs.caches[kTreeCatalog].lists[0].entries.size(), 10u);
  EXPECT_EQ(v.vs.caches[kTreeExtents].lists.size(), 4u);
  EXPECT_EQ(v.vs.caches[kTreeBitmap].lists.size(), 2u);

  // Release must undo the whole mount: the volume asks for a remount again, and neither file runs
  // nor cache lists remain that could be used for another disk.
  volume_release(v.vs);
  EXPECT_EQ(v.vs.remount_needed, 1);
  EXPECT_TRUE(v.vs.catalog_file_runs.empty());
  EXPECT_TRUE(v.vs.extents_file_runs.empty());
  for (const auto& cache : v.vs.caches) EXPECT_TRUE(cache.lists.empty());
}

// Write protection is recorded, not treated as an error: the mount still returns 0.
TEST(Mount, WriteProtectedDisketteMountsWithTheFlagSet) {
  REQUIRE_HFSUTILS();
  TestVolume v(blank_diskette());
  v.disk.set_write_protected(0, true);
  ASSERT_EQ(volume_mount(v.vs), 0);
  EXPECT_EQ(v.vs.write_protected, 1);
}

TEST(Mount, DriveFailuresGiveMinusOne) {
  REQUIRE_HFSUTILS();
  {
    TestVolume v(blank_diskette());
    // A failure here is blamed on the drive, ERR_DISK. The same kind of failure at the master
    // block gives ERR_NOT_HFS instead, see UnreadableMasterBlockIsNotHfs.
    v.disk.fail_sector(0, 1);  // the probe sector
    EXPECT_EQ(volume_mount(v.vs), ERR_DISK);
    EXPECT_EQ(v.vs.remount_needed, 1);
  }
  {
    TestVolume v(blank_diskette());
    v.disk.fail_call(DiskService::get_params, 1, 3);
    EXPECT_EQ(volume_mount(v.vs), ERR_DISK);
  }
}

// Damage done to a copy of the blank diskette and the mount's answer.
struct Damage {
  const char* what;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*apply)(std::vector<std::uint8_t>& image);
};

// Offsets count from the start of the master block, not of the image, and values are stored
// big-endian as on the disk.
void set16(std::vector<std::uint8_t>& img, std::size_t off, std::uint16_t v) { put_be16(mdb_of(img) + off, v); }
void set32(std::vector<std::uint8_t>& img, std::size_t off, std::uint32_t v) { put_be32(mdb_of(img) + off, v); }

// Each entry breaks one thing in a volume that is otherwise intact. Sizes 511 and 768 are no
// multiples of 512. A catalog size of 0x01000000 is 16 MB, more than the diskette holds, and
// 0xFFF0 is block 65520, far past its end. 65536 sectors per block would become 0 if cut to 16
// bits.
const Damage kDamages[] = {
    {"no signature", [](auto& i) { set16(i, mdb::kSignature, 0); }},
    {"an MFS volume", [](auto& i) { set16(i, mdb::kSignature, kSignatureMfs); }},
    {"block size 0", [](auto& i) { set32(i, mdb::kBlockSize, 0); }},
    {"block size 511", [](auto& i) { set32(i, mdb::kBlockSize, 511); }},
    {"block size 768", [](auto& i) { set32(i, mdb::kBlockSize, 768); }},
    {"block size 2^31", [](auto& i) { set32(i, mdb::kBlockSize, 0x80000000u); }},
    {"extents file smaller than a block", [](auto& i) { set32(i, mdb::kExtentsSize, 100); }},
    {"catalog file of size 0", [](auto& i) { set32(i, mdb::kCatalogSize, 0); }},
    {"catalog's first extent empty", [](auto& i) { set16(i, mdb::kCatalogExtents + 2, 0); }},
    {"catalog larger than its extents, no overflow record",
     [](auto& i) { set32(i, mdb::kCatalogSize, 0x01000000u); }},
    {"catalog extent past the volume's end",
     [](auto& i) { set16(i, mdb::kCatalogExtents, 0xFFF0); }},
    {"extents extent past the volume's end",
     [](auto& i) { set16(i, mdb::kExtentsExtents, 0xFFF0); }},
    {"no allocation blocks", [](auto& i) { set16(i, mdb::kTotalBlocks, 0); }},
    {"blocks of 65536 sectors", [](auto& i) { set32(i, mdb::kBlockSize, 0x10000u * 512u); }},
    {"catalog nodes all zero", [](auto& i) {
       // An extent is two 16-bit numbers, first block and block count. Only the catalog's contents
       // are wiped and the master block stays plausible, so the mount has to look at the nodes
       // themselves to refuse this one.
       const auto l = test::image_layout(i);
       const std::uint32_t first = be16(mdb_of(i) + mdb::kCatalogExtents);
       const std::uint32_t count = be16(mdb_of(i) + mdb::kCatalogExtents + 2);
       std::memset(i.data() + test::block_offset(l, first), 0, std::size_t{count} * l.block_size);
     }},
};

TEST(Mount, DamagedVolumesAreRefusedAsNotHfs) {
  REQUIRE_HFSUTILS();
  for (const Damage& d : kDamages) {
    // A new copy for each round keeps the damages from adding up and the shared blank image
    // unchanged.
    std::vector<std::uint8_t> image = blank_diskette();
    d.apply(image);
    TestVolume v(image);
    EXPECT_EQ(volume_mount(v.vs), ERR_NOT_HFS) << d.what;
    // A refused mount must leave the state as if none had been tried, with no runs or cache lists
    // from the steps that had already succeeded.
    EXPECT_EQ(v.vs.remount_needed, 1) << d.what;
    EXPECT_TRUE(v.vs.catalog_file_runs.empty()) << d.what;
    for (const auto& cache : v.vs.caches) EXPECT_TRUE(cache.lists.empty()) << d.what;
  }
}

TEST(Mount, UnreadableMasterBlockIsNotHfs) {
  REQUIRE_HFSUTILS();
  TestVolume v(blank_diskette());
  v.disk.fail_sector(0, kMasterBlockSector);
  EXPECT_EQ(volume_mount(v.vs), ERR_NOT_HFS);
}

TEST(Mount, MfsDisketteFromTheFixturesIsRefused) {
  // A MacBinary file around a DiskCopy 4.2 image: the disk's bytes follow the two headers.
  const auto file = test::read_file(std::string(FERRY_FIXTURES_DIR) + "/cp2-MCUS-mfs-dc42.img.bin");
  // Without the fixture the test is skipped, not failed.
  if (file.empty()) GTEST_SKIP() << "fixture missing";
  constexpr std::size_t kMacBinaryHeader = 128, kDiskCopyHeader = 84;
  std::vector<std::uint8_t> disk(file.begin() + kMacBinaryHeader + kDiskCopyHeader, file.end());
  // Confirms that the 212 header bytes were cut off correctly. Otherwise a wrong offset would also
  // lead to ERR_NOT_HFS and the test would pass for the wrong reason.
  ASSERT_EQ(be16(disk.data() + kMasterBlockSector * kSectorSize), kSignatureMfs);
  TestVolume v(disk, kCartridge);
  EXPECT_EQ(volume_mount(v.vs), ERR_NOT_HFS);
}

// --- the catalog file beyond its first extent record --------------------------------

constexpr int kManyFiles = 40;

// A diskette with enough files that the catalog uses many nodes. Its catalog is then
// rewritten into four extents: nodes 0-2 as three one-block extents in the master block,
// nodes 3 on in two more extents whose record lives in the extents tree; the blocks of
// the fourth extent are moved to the end of the volume so that only that record finds
// them. With `with_record` false the record is left out.
std::vector<std::uint8_t> catalog_in_four_extents(const std::string& path, bool with_record) {
  std::string script;
  // The commands are chained with &&, so one failed hcopy stops the script. The closing "true"
  // gives the last && its right-hand side.
  for (int i = 0; i < kManyFiles; ++i)
    script += "hcopy " + test::shell_quote(test::small_file()) + " ':file number " + std::to_string(i) + " with a long name' && ";
  script += "true";
  std::vector<std::uint8_t> image = hfs_image(path, kDiskette, "Four", script);
  if (image.empty()) return image;
  const test::ImageLayout l = test::image_layout(image);
  std::uint8_t* m = mdb_of(image);
  const std::uint32_t cat_blocks = be32(m + mdb::kCatalogSize) / l.block_size;
  // The blocks of the catalog in file order.
  std::vector<std::uint32_t> blocks;
  // The master block has room for three extents of 4 bytes each. An unused one has count 0 and
  // adds no blocks.
  for (int d = 0; d < 3; ++d) {
    const std::uint32_t first = be16(m + mdb::kCatalogExtents + 4 * d);
    const std::uint32_t count = be16(m + mdb::kCatalogExtents + 4 * d + 2);
    for (std::uint32_t b = 0; b < count; ++b) blocks.push_back(first + b);
  }
  // The rewrite needs every catalog block listed in the master block, and enough of them to leave
  // a real fourth extent after the first three. The empty result makes the callers' ASSERT_FALSE
  // fail.
  if (blocks.size() != cat_blocks || cat_blocks < 8) return {};

  // The fourth extent: file blocks 3 .. cat_blocks - 1 moved to the volume's last blocks.
  // The volume bitmap follows: hfsutils reads no block that it does not show in use.
  const std::uint32_t moved = cat_blocks - 3;
  const std::uint32_t target = l.total_blocks - moved;
  std::uint8_t* bitmap = image.data() + std::size_t{be16(m + mdb::kBitmapStart)} * kSectorSize;
  // Bits run from the top of each byte: block 10 is byte 1, mask 0x80 >> 2 = 0x20.
  auto set_bit = [bitmap](std::uint32_t b, bool used) {
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (b % 8));
    bitmap[b / 8] = static_cast<std::uint8_t>(used ? bitmap[b / 8] | bit : bitmap[b / 8] & ~bit);
  };
  // File block 3 + k goes to target + k, which makes the moved part one contiguous run. The old
  // place is zeroed, so a reader that still follows the old extents finds empty nodes instead of
  // valid copies.
  for (std::uint32_t k = 0; k < moved; ++k) {
    std::uint8_t* from = image.data() + test::block_offset(l, blocks[3 + k]);
    std::memcpy(image.data() + test::block_offset(l, target + k), from, l.block_size);
    std::memset(from, 0, l.block_size);
    set_bit(blocks[3 + k], false);
    set_bit(target + k, true);
  }
  // Must come after the move. The catalog size in the master block is left as it was, so the three
  // blocks listed here fall short of it and the rest has to be found elsewhere.
  for (int d = 0; d < 3; ++d) {
    put_be16(m + mdb::kCatalogExtents + 4 * d, static_cast<std::uint16_t>(blocks[d]));
    put_be16(m + mdb::kCatalogExtents + 4 * d + 2, 1);
  }
  if (!with_record) return image;

  // The extents tree gets its first leaf, node 1, with the record (data, file 4, 3).
  const std::uint32_t ext_first = be16(m + mdb::kExtentsExtents);
  std::uint8_t* header = image.data() + test::block_offset(l, ext_first);
  std::uint8_t* leaf = header + kNodeSize;
  // With a single leaf, node 1 is at once root, first leaf and last leaf, and the depth is 1.
  // Taking the node also lowers the free count by one.
  put_be16(header + header::kDepth, 1);
  put_be32(header + header::kRoot, 1);
  put_be32(header + header::kLeafRecords, 1);
  put_be32(header + header::kFirstLeaf, 1);
  put_be32(header + header::kLastLeaf, 1);
  put_be32(header + header::kFreeNodes, be32(header + header::kFreeNodes) - 1);
  // A node keeps its record offsets at its end, going backwards: record r is at 510 - 2 * r.
  // Record 2 of the header node is the node map, where 0x80 stands for node 0 and 0x40 for node 1.
  const std::uint16_t map_at = be16(header + 510 - 2 * 2);
  header[map_at] |= 0x40;
  std::memset(leaf, 0, kNodeSize);
  leaf[node::kKind] = node::kKindLeaf;
  leaf[node::kHeight] = 1;
  put_be16(leaf + node::kRecordCount, 1);
  std::uint8_t* rec = leaf + node::kDescriptorSize;
  // The key length 7 leaves out its own byte: fork 1, file id 4, first file block 2. The key's
  // last field is 3 because the master block covers file blocks 0 to 2. Of the three extents from
  // offset 8 only the first is filled; the others stay zero from the memset.
  rec[0] = 7;
  rec[1] = kForkData;
  put_be32(rec + 2, kCatalogFileId);
  put_be16(rec + 6, 3);
  put_be16(rec + 8, static_cast<std::uint16_t>(target));
  put_be16(rec + 10, static_cast<std::uint16_t>(moved));
  put_be16(leaf + 510, node::kDescriptorSize);
  // The entry after the last record's offset tells where the free space begins, right behind the
  // one record.
  put_be16(leaf + 508, static_cast<std::uint16_t>(node::kDescriptorSize + kExtentsLeafRecordSize));
  return image;
}

TEST(Mount, CatalogWhoseFourthExtentIsInTheExtentsTreeMounts) {
  REQUIRE_HFSUTILS();
  TempDir dir;
  const std::string path = dir.file("four.img");
  std::vector<std::uint8_t> image = catalog_in_four_extents(path, true);
  ASSERT_FALSE(image.empty());
  // The path still holds the image as hfsutils wrote it. It is replaced by the rewritten one so
  // that hls below reads the same bytes as the mount.
  ASSERT_TRUE(test::write_file(path, image));

  TestVolume v(image);
  ASSERT_EQ(volume_mount(v.vs), 0);
  ASSERT_EQ(v.vs.catalog_file_runs.size(), 4u);
  const test::ImageLayout l = test::image_layout(image);
  // Ties the fourth run to the extents record: it has to end exactly at the volume's last block,
  // where the nodes were moved.
  EXPECT_EQ(v.vs.catalog_file_runs[3].first_block, l.total_blocks - v.vs.catalog_file_runs[3].block_count);
  auto listed = v.list();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), static_cast<std::size_t>(kManyFiles));
  // hfsutils reads the rebuilt catalog the same way.
  auto hls = test::hls_entries(path, "");
  ASSERT_TRUE(hls.has_value());
  EXPECT_EQ(test::sorted(*listed), test::sorted(*hls))
      << test::describe(*listed) << "---\n" << test::describe(*hls);
}

TEST(Mount, CatalogWithoutItsOverflowRecordIsNotHfs) {
  REQUIRE_HFSUTILS();
  TempDir dir;
  std::vector<std::uint8_t> image = catalog_in_four_extents(dir.file("three.img"), false);
  ASSERT_FALSE(image.empty());
  TestVolume v(image);
  EXPECT_EQ(volume_mount(v.vs), ERR_NOT_HFS);
}

// --- partitioned cartridges ---------------------------------------------------------

TEST(Mount, PartitionedImageFormattedByHformatMountsItsPartition) {
  REQUIRE_HFSUTILS();
  TempDir dir;
  const std::string path = dir.file("cart.img");
  constexpr std::uint32_t kSectors = 8192;
  std::vector<std::uint8_t> image(kSectors * kSectorSize, 0);
  // The entries leave no gap: 64 + 1024 = 1088, and the HFS partition takes the remaining 7104
  // sectors.
  write_apm(image, {{"Apple", "Apple_partition_map", 1, 63},
                    {"Other", "Apple_Free", 64, 1024},
                    {"Mac", "Apple_HFS", 1088, kSectors - 1088}});
  ASSERT_TRUE(test::write_file(path, image));
  std::string error;
  ASSERT_TRUE(test::hformat_image(path, "Cart", 1, &error)) << error;
  ASSERT_TRUE(test::run_hfs_on(path, "hmkdir :Inside && hcopy " + test::shell_quote(test::small_file()) + " :Inside:host", 1).ok());

  // Read again from the file because hformat, hmkdir and hcopy changed it there. The vector
  // `image` still has the unformatted partition.
  TestVolume v(test::read_file(path), kCartridge);
  ASSERT_EQ(volume_mount(v.vs), 0);
  EXPECT_EQ(v.vs.partition_start, 1088u);
  auto root = v.list();
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(test::sorted(*root), test::sorted(*test::hls_entries(path, "", 1)));
  ASSERT_EQ(v.enter("Inside"), 0);
  EXPECT_EQ(test::sorted(*v.list()), test::sorted(*test::hls_entries(path, "Inside", 1)));
  // Checks the catalog leaves directly, apart from both listings. The image is the whole
  // cartridge, so the partition's first sector has to be given.
  const std::vector<std::string> order = test::leaf_order(test::read_file(path), current_dir_id(v.vs), 1088);
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0], "host");
}

// --- the current directory -----------------------------------------------------------

TEST(DirSetCurrent, OwnIdSucceedsAndUnknownIdsChangeNothing) {
  REQUIRE_HFSUTILS();
  TempDir dir;
  auto image = hfs_image(dir.file("d.img"), kDiskette, "Dirs", "hmkdir :A && hmkdir :A:B");
  ASSERT_FALSE(image.empty());
  TestVolume v(image);
  ASSERT_EQ(volume_mount(v.vs), 0);
  ASSERT_EQ(v.enter("A"), 0);
  ASSERT_EQ(v.enter("B"), 0);
  // A copy, not a reference, so it keeps the state of B while the calls below work on
  // v.vs.current.
  const CurrentDirectory before = v.vs.current;
  const std::uint32_t b = current_dir_id(v.vs);
  EXPECT_EQ(dir_set_current(v.vs, b), 0);
  EXPECT_EQ(v.vs.current.dir_data, before.dir_data);
  EXPECT_EQ(v.vs.current.thread_key, before.thread_key);

  // None of these ids names a directory: the root's parent is only a number in the root's key.
  // After each failure B must still be current, with its thread record unchanged.
  for (std::uint32_t id : {0u, kRootParentId, 0xFFFFFFFFu, 12345u}) {
    EXPECT_EQ(dir_set_current(v.vs, id), ERR_CHDIR) << id;
    EXPECT_EQ(current_dir_id(v.vs), b);
    EXPECT_EQ(v.vs.current.thread_data, before.thread_data);
  }
  // The argument is read while B is current, so this goes up to A. A's valence is 1 because B is
  // the only thing in it.
  EXPECT_EQ(dir_set_current(v.vs, current_parent_id(v.vs)), 0);
  EXPECT_EQ(current_valence(v.vs), 1);
}

}  // namespace
}  // namespace ferry

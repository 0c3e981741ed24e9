// The command interface: the pre-check and its remount, the failure path, and the
// letters the volume layer answers itself.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/command.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/image_disk.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::Call;
using test::TestVolume;

constexpr std::uint16_t kCartridge = 0x80;

// Diskettes made once per test program: one with a few entries, one empty.
const std::vector<std::uint8_t>& sample() {
  // A local static, so hfsutils run once at the first call and later tests share the bytes. Tests
  // count on the layout: the root holds Games and Readme, and Games holds Old and Tetris.
  static const std::vector<std::uint8_t> image = test::hfs_image(
      test::process_temp_dir() + "/sample.img", 2880, "Sample",
      "hmkdir :Games && hmkdir :Games:Old && hcopy " + test::shell_quote(test::small_file()) +
          " :Readme && hcopy " + test::shell_quote(test::small_file()) + " :Games:Tetris");
  return image;
}
const std::vector<std::uint8_t>& other() {
  static const std::vector<std::uint8_t> image =
      test::hfs_image(test::process_temp_dir() + "/other.img", 2880, "Other");
  return image;
}

// Sends v, which has the pre-check, so it mounts the volume itself when that is needed.
std::string volume_name(TestVolume& v) {
  Call c;
  EXPECT_EQ(v.command('v', c), 0);
  return c.name;
}

// Each test gets a new TestVolume made from the shared sample, so changes do not carry over.
// Nothing is mounted yet: the first command of a test does that.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to stand before sample(), which needs hfsutils to build the diskette.
    REQUIRE_HFSUTILS();
    ASSERT_FALSE(sample().empty());
    v = std::make_unique<TestVolume>(sample());
  }
  std::unique_ptr<TestVolume> v;
};

TEST_F(CommandTest, FirstCommandMountsAndTheNextFindsItMounted) {
  Call first;
  EXPECT_EQ(v->command('f', first), 0);
  EXPECT_EQ(first.mounted, 1);
  EXPECT_EQ(v->vs.remount_needed, 0);
  Call second;
  EXPECT_EQ(v->command('d', second), 0);
  EXPECT_EQ(second.mounted, 0);
  // Letters without the pre-check report 1.
  Call a;
  a.index = 1;
  EXPECT_EQ(v->command('a', a), 0);
  EXPECT_EQ(a.mounted, 1);
}

TEST_F(CommandTest, DiskChangeRemountsBeforeTheCommand) {
  ASSERT_EQ(volume_name(*v), "Sample");
  // Moves away from the root, so that finding the root again after the change shows that the
  // directory was reset too.
  ASSERT_EQ(v->enter("Games"), 0);
  v->disk.insert(0, other());  // raises the change line
  Call c;
  // x has no command behind it but does have the pre-check, so the remount takes place and is
  // reported although the letter itself is refused.
  EXPECT_EQ(v->command('x', c), ERR_UNKNOWN_COMMAND);
  EXPECT_EQ(c.mounted, 1);
  EXPECT_EQ(current_dir_id(v->vs), kRootDirId);
  EXPECT_EQ(volume_name(*v), "Other");
}

TEST_F(CommandTest, LettersOutsideTheTableGiveMinusSeven) {
  // Mounts first, so the code returned below is about the letter and not about a mount.
  ASSERT_EQ(v->command('f'), 0);
  for (char letter : {'@', 'B', 'L', 'g', 'k', 'w', 'z', '~', '\x7F', '\0'})
    EXPECT_EQ(v->command(letter), ERR_UNKNOWN_COMMAND) << static_cast<int>(letter);
}

TEST_F(CommandTest, NoMediumFailsEveryPrecheckedLetterAndReleases) {
  ASSERT_EQ(v->command('f'), 0);
  // Any value but 1 would do: the first letter that fails must set it back.
  v->vs.partition_number = 3;
  v->disk.eject(0);
  for (char letter : {'c', 'd', 'f', 'l', 'm', 'N', 'n', 'P', 'p', 'Q', 'q', 't', 'u', 'v', 'x'}) {
    Call c;
    EXPECT_EQ(v->command(letter, c), ERR_DISK) << letter;
    EXPECT_EQ(v->vs.partition_number, 1) << letter;
    EXPECT_EQ(v->vs.remount_needed, 1) << letter;
    EXPECT_TRUE(v->vs.caches[kTreeCatalog].lists.empty()) << letter;
  }
  // A, a, e, i and j do not ask the change line.
  v->disk.clear_calls();
  // The results don't matter here; what counts is that none of the five asked for a media change.
  for (char letter : {'A', 'a', 'e', 'i', 'j'}) v->command(letter);
  EXPECT_EQ(v->disk.count(DiskService::media_change), 0u);
}

TEST_F(CommandTest, FailedMountReleasesAndResetsThePartitionNumber) {
  std::vector<std::uint8_t> image = sample();
  // Replaces the signature in the master block with that of MFS and leaves the rest as it was, so
  // the mount fails on the signature and not on reading the disk.
  put_be16(image.data() + kMasterBlockSector * kSectorSize, kSignatureMfs);
  TestVolume bad(image);
  bad.vs.partition_number = 2;
  EXPECT_EQ(bad.command('v'), ERR_NOT_HFS);
  EXPECT_EQ(bad.vs.partition_number, 1);
  EXPECT_EQ(bad.vs.remount_needed, 1);
  // The failure lasts: i, which skips the change line, gives the same code while no volume is
  // mounted.
  EXPECT_EQ(bad.command('i'), ERR_NOT_HFS);
}

TEST_F(CommandTest, DescribeAndChangeDirectories) {
  Call d;
  ASSERT_EQ(v->command('d', d), 0);
  // d gives the parent's ID in id and the directory's own in value1. The root's name is the
  // volume's name.
  EXPECT_EQ(d.id, kRootParentId);
  EXPECT_STREQ(d.name, "Sample");
  EXPECT_EQ(d.value1, static_cast<std::int32_t>(kRootDirId));

  ASSERT_EQ(v->enter("games"), 0);  // names compare without regard to case
  Call g;
  ASSERT_EQ(v->command('d', g), 0);
  EXPECT_EQ(g.id, kRootDirId);
  // The name comes from the catalog as stored, not as typed to enter().
  EXPECT_STREQ(g.name, "Games");
  ASSERT_EQ(v->enter("Old"), 0);
  EXPECT_EQ(v->command('u'), 0);
  // u went from Old to its parent: value1 from the earlier d is the ID of Games.
  EXPECT_EQ(current_dir_id(v->vs), static_cast<std::uint32_t>(g.value1));
  EXPECT_EQ(v->command('t'), 0);
  EXPECT_EQ(current_dir_id(v->vs), kRootDirId);
}

TEST_F(CommandTest, FailedChangesLeaveTheCurrentDirectory) {
  ASSERT_EQ(v->enter("Games"), 0);
  // A copy, so the keys and data compared at the end are those from before the failed changes.
  const CurrentDirectory before = v->vs.current;
  EXPECT_EQ(v->enter("Tetris"), ERR_CHDIR);  // a file
  EXPECT_EQ(v->enter("Nothing"), ERR_CHDIR);
  // One character more than the 31 that an HFS file name can have.
  EXPECT_EQ(v->enter(std::string(32, 'G')), ERR_CHDIR);
  Call wrong_parent;
  // id names the directory to search. The name does exist on the volume, so this fails only if c
  // respects the parent it was given.
  wrong_parent.id = kRootDirId;
  std::strcpy(wrong_parent.name, "Old");  // Old lives in Games, not in the root
  EXPECT_EQ(v->command('c', wrong_parent), ERR_CHDIR);
  EXPECT_EQ(v->vs.current.thread_key, before.thread_key);
  EXPECT_EQ(v->vs.current.dir_data, before.dir_data);
}

TEST_F(CommandTest, UpInTheRootFailsAndChangesNothing) {
  // Goes to the root and also mounts the volume, so there is a current directory to copy.
  ASSERT_EQ(v->command('t'), 0);
  const CurrentDirectory before = v->vs.current;
  EXPECT_EQ(v->command('u'), ERR_CHDIR);
  EXPECT_EQ(v->vs.current.thread_data, before.thread_data);
  EXPECT_EQ(v->vs.current.dir_key, before.dir_key);
}

TEST_F(CommandTest, ListPositionsOutsideTheValenceGiveZero) {
  ASSERT_EQ(v->command('t'), 0);
  const std::uint16_t valence = current_valence(v->vs);
  ASSERT_EQ(valence, 2);
  // Valid positions are 1 and 2, so 0 and 3 are the nearest ones outside. 65537 has 1 in its low
  // 16 bits and would find the first entry if the index were cut to that size; 32768 would turn
  // negative.
  for (std::int32_t index : {0, -1, valence + 1, 32767, 32768, 65537, INT32_MAX, INT32_MIN}) {
    Call c;
    c.index = index;
    EXPECT_EQ(v->command('l', c), 0) << index;
  }
}

TEST_F(CommandTest, UnmountReleasesAndTheNextCommandMountsAgain) {
  for (char letter : {'e', 'j'}) {
    ASSERT_EQ(v->command('f'), 0);
    // Set by hand so that the reset to 1 can be seen.
    v->vs.partition_number = 2;
    EXPECT_EQ(v->command(letter), 0);
    EXPECT_EQ(v->vs.partition_number, 1);
    EXPECT_EQ(v->vs.remount_needed, 1);
    EXPECT_TRUE(v->vs.caches[kTreeCatalog].lists.empty());
    Call c;
    EXPECT_EQ(v->command('f', c), 0);
    EXPECT_EQ(c.mounted, 1);
  }
}

TEST_F(CommandTest, ChangingLettersFlushEvenWhenTheyDoNothing) {
  ASSERT_EQ(v->command('f'), 0);
  // Forgets the disk calls of the mount, so that the writes found below belong to Q.
  v->disk.clear_calls();
  Call q;
  q.mode = 5;
  EXPECT_EQ(v->command('Q', q), 0);
  auto writes = v->disk.calls(DiskService::write);
  ASSERT_FALSE(writes.empty());
  // The master block is the first sector written.
  EXPECT_EQ(writes.front().sector, kMasterBlockSector);

  v->disk.clear_calls();
  Call p;
  p.mode = 5;
  EXPECT_EQ(v->command('p', p), 0);
  EXPECT_EQ(v->disk.count(DiskService::write), 0u);  // copies to DOS do not flush
}

TEST_F(CommandTest, MakeDirectoryReachesTheDiskForHfsutils) {
  test::TempDir dir;
  Call m;
  std::strcpy(m.name, "Made here");
  ASSERT_EQ(v->command('m', m), 0);
  const std::string path = dir.file("made.img");
  // No unmount comes first: m has to have written everything by the time it returns, or hfsutils
  // would not see the directory.
  ASSERT_TRUE(test::write_file(path, v->bytes()));
  auto root = test::hls_entries(path, "");
  ASSERT_TRUE(root.has_value());
  auto listed = v->list();
  ASSERT_TRUE(listed.has_value());
  // Both lists are sorted, so only the entries count and not the order in which each side gives
  // them.
  EXPECT_EQ(test::sorted(*listed), test::sorted(*root))
      << test::describe(*listed) << "---\n" << test::describe(*root);
}

TEST(CommandPartitions, FindAndSelectThePartitionNumber) {
  std::vector<std::uint8_t> image(64 * kSectorSize, 0);
  // Writes one partition map entry into its sector. The image is zeroed beforehand, so the strings
  // end without padding, and the type serves as the name too.
  auto entry = [&](int sector, const char* type, std::uint32_t start, std::uint32_t size) {
    std::uint8_t* s = image.data() + sector * kSectorSize;
    put_be16(s, apm::kSignatureMap);
    put_be32(s + apm::kMapEntries, 3);
    put_be32(s + apm::kStart, start);
    put_be32(s + apm::kSize, size);
    std::strcpy(reinterpret_cast<char*>(s + apm::kName), type);
    std::strcpy(reinterpret_cast<char*>(s + apm::kType), type);
  };
  entry(1, "Apple_partition_map", 1, 63);
  entry(2, "Apple_HFS", 64, 100);
  entry(3, "Apple_HFS", 164, 200);
  // Both HFS partitions start at or past the 64 sectors of the image. That does no harm here,
  // because A and a need only the map.
  TestVolume v(image, kCartridge);
  Call a;
  a.index = 2;
  // The index counts HFS partitions, not map entries: 2 is the entry in sector 3, which starts at
  // 164. The result is 1 when one is found and 0 when not, and A also makes it the selected one.
  EXPECT_EQ(v.command('A', a), 1);
  EXPECT_EQ(a.id, 164u);
  EXPECT_EQ(a.value1, 200);
  EXPECT_STREQ(a.name, "Apple_HFS");
  EXPECT_EQ(v.vs.partition_number, 2);

  Call look;
  look.index = 1;
  EXPECT_EQ(v.command('a', look), 1);
  EXPECT_EQ(look.id, 64u);
  EXPECT_EQ(v.vs.partition_number, 2);  // a leaves it alone

  // The positions just outside 1 and 2. A search that finds nothing does not keep the old
  // selection but goes back to partition 1.
  for (std::int16_t index : {std::int16_t{0}, std::int16_t{3}}) {
    v.vs.partition_number = 2;
    Call none;
    none.index = index;
    EXPECT_EQ(v.command('A', none), 0);
    EXPECT_EQ(v.vs.partition_number, 1);
  }
}

TEST(CommandVolume, SizesAreInSectorsWhateverTheBlockSize) {
  REQUIRE_HFSUTILS();
  test::TempDir dir;
  // hformat picks 512-, 1024- and 1536-byte blocks for these sizes.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{20000, 512}, {80000, 1024}, {150000, 1536}};
  // An HFS volume numbers its blocks in 16 bits, so larger disks need larger blocks: 150000
  // sectors are more than twice 65535, which takes three sectors, or 1536 bytes, a block.
  for (const auto& [sectors, block_size] : sizes) {
    const std::string path = dir.file("v" + std::to_string(sectors) + ".img");
    ASSERT_TRUE(test::run_command("truncate -s " + std::to_string(sectors * 512ull) + " " + path).ok());
    ASSERT_TRUE(test::hformat_image(path, "Sized"));
    ImageDisk disk;
    disk.map_drive(kCartridge, path, ImageAccess::read_only);
    VolumeState vs;
    vs.disk = &disk;
    vs.drive = kCartridge;
    std::int32_t total = 0, free = 0;
    char name[40] = {};
    // Called directly on an ImageDisk, so the volume is read from its file, opened read-only.
    ASSERT_EQ(volume_command(vs, 'v', nullptr, nullptr, name, &total, nullptr, &free, nullptr,
                             nullptr, 0),
              0);
    EXPECT_EQ(vs.block_size, block_size);
    const std::uint32_t spb = block_size / 512;
    // The volume header counts blocks and v reports sectors, so with 1536-byte blocks both numbers
    // must be three times the stored ones.
    EXPECT_EQ(static_cast<std::uint32_t>(total), be16(vs.mdb.data() + mdb::kTotalBlocks) * spb);
    EXPECT_EQ(static_cast<std::uint32_t>(free), be16(vs.mdb.data() + mdb::kFreeBlocks) * spb);
    EXPECT_STREQ(name, "Sized");
  }
}

}  // namespace
}  // namespace ferry

// The Mac volume fixture of the copy and directory tests.
#include "support/mac_volume.h"

#include <sys/stat.h>

#include <array>

#include "btree/check.h"
#include "engine/command.h"
#include "files/catalog_record.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry::test {

// Drives the engine through volume_command on a freshly formatted image and lets tests compare
// three views of the result: the mounted state in vs_, the raw image file, and what hfsutils
// reads. SetUp prepares the folders and sink, then make_volume fills vs_ and mounts through
// remount(). The engine and hfsutils work on the same image file, so hfs() flushes before its
// commands and remounts after them. mdb_on_disk() and bitmap_on_disk() read the file itself and
// show what has been written there.
void MacVolumeTest::SetUp() {
  if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  image_ = dir_.file("mac.img");
  dos_dir_ = dir_.file("dos");
  ::mkdir(dos_dir_.c_str(), 0755);
  host_ = std::make_unique<HostFs>(std::map<char, std::string>{{'C', dos_dir_}});
  host_->change_directory("C:\\");
  report_.sink = &sink_;
  make_volume();
}

void MacVolumeTest::TearDown() {
  if (HasFailure()) dir_.keep();
  // disk_ is still null when SetUp skipped the test, and then there is no volume to release.
  if (disk_) volume_release(vs_);
}

void MacVolumeTest::make_volume(std::uint32_t sectors, const std::string& name) {
  // vs_.disk points at the object disk_ owns, so the old volume is released before either of them
  // is replaced.
  if (disk_) volume_release(vs_);
  std::string error;
  std::remove(image_.c_str());
  ASSERT_TRUE(make_hfs_image(image_, sectors, name, &error)) << error;
  disk_ = std::make_unique<ImageDisk>();
  vs_ = VolumeState{};
  // An image of 2880 sectors goes behind drive 0, any other size behind 0x80.
  vs_.drive = sectors == kDisketteSectors ? 0 : 0x80;
  disk_->map_drive(vs_.drive, image_);
  vs_.disk = disk_.get();
  vs_.report = &report_;
  vs_.host = host_.get();
  ASSERT_EQ(remount(), 0);
}

int MacVolumeTest::remount() {
  vs_.remount_needed = 1;
  return command('f', 0, nullptr, nullptr);
}

// volume_command takes writable pointers, so mode, id and name go in as local copies and the
// caller's values stay as they were. The name is padded with zeros to 40 bytes: "abc" gets 37 of
// them.
std::int16_t MacVolumeTest::command(char letter, std::int16_t mode, const std::uint32_t* id,
                                    const char* name, const char* source_path,
                                    const char* target_name) {
  std::int16_t m = mode;
  std::uint32_t i = id ? *id : 0;
  std::string n = name ? name : "";
  n.resize(40, '\0');
  return volume_command(vs_, letter, &m, id ? &i : nullptr, name ? n.data() : nullptr, nullptr,
                        source_path, nullptr, target_name, nullptr, 0);
}

std::string MacVolumeTest::dos_file(const std::string& name) const { return dos_dir_ + "/" + name; }

void MacVolumeTest::write_dos(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  ASSERT_TRUE(write_file(dos_file(name), bytes));
}

std::vector<std::uint8_t> MacVolumeTest::read_dos(const std::string& name) const {
  return read_file(dos_file(name));
}

// The bytes pass through put.tmp in the DOS folder, which is removed whether or not the command
// succeeded.
std::int16_t MacVolumeTest::put(const std::string& mac_name, const std::vector<std::uint8_t>& bytes,
                                std::int16_t mode, char letter) {
  write_file(dos_file("put.tmp"), bytes);
  std::int16_t r = command(letter, mode, nullptr, mac_name.c_str(), "C:\\put.tmp");
  std::remove(dos_file("put.tmp").c_str());
  return r;
}

std::int16_t MacVolumeTest::get(const std::string& mac_name, const std::string& dos_name,
                                std::int16_t mode, char letter, std::uint32_t dir) {
  return command(letter, mode, &dir, mac_name.c_str(), nullptr, dos_name.c_str());
}

// Names come from dropping the leading 1 of a number: i = 7 gives 107 and so "s07". Keep count at
// 100 or less, since i = 100 gives 200 and "s00" again. With count 4, s00 and s02 are deleted at
// the end, while s01 and s03 stay to hold the gaps apart.
void MacVolumeTest::fragment_volume(int count, const std::string& keep) {
  ASSERT_EQ(command('q', 3, nullptr, keep.c_str(), "TEXT", "fery"), 0);
  const std::size_t small = 6 * std::size_t{vs_.block_size};
  for (int i = 0; i < count; ++i) {
    std::string name = "s" + std::to_string(100 + i).substr(1);
    ASSERT_EQ(put(name, pattern_bytes(small, i)), 0) << name;
  }
  for (int i = 0; i < 1000; ++i) {
    std::string name = "fill" + std::to_string(1000 + i).substr(1);
    // The first put that fails ends the filling; the limit of 1000 files of 64 KB bounds the loop.
    if (put(name, pattern_bytes(64 * 1024, i)) != 0) break;
  }
  for (int i = 0; i < count; i += 2) {
    std::uint32_t root = kRootDirId;
    std::string name = "s" + std::to_string(100 + i).substr(1);
    // Success is 1 for this command, where the copies above return 0.
    ASSERT_EQ(command('N', 0, &root, name.c_str()), 1) << name;
  }
}

std::vector<std::string> MacVolumeTest::check() { return volume_check(vs_); }

std::uint16_t MacVolumeTest::mdb16(std::size_t offset) const { return be16(vs_.mdb.data() + offset); }
std::uint32_t MacVolumeTest::mdb32(std::size_t offset) const { return be32(vs_.mdb.data() + offset); }
std::uint16_t MacVolumeTest::free_blocks() const { return mdb16(mdb::kFreeBlocks); }

std::vector<std::uint8_t> MacVolumeTest::mdb_on_disk() const {
  std::vector<std::uint8_t> image = read_file(image_);
  const std::size_t at = std::size_t{vs_.partition_start + kMasterBlockSector} * kSectorSize;
  if (image.size() < at + kSectorSize) return {};
  return {image.begin() + at, image.begin() + at + kSectorSize};
}

std::vector<std::uint8_t> MacVolumeTest::bitmap_on_disk() const {
  std::vector<std::uint8_t> image = read_file(image_);
  std::size_t first = std::size_t{mdb16(mdb::kBitmapStart)} * kSectorSize;
  // One bit stands for each allocation block, rounded up to whole bytes: 1594 blocks take 200
  // bytes.
  std::size_t bytes = (mdb16(mdb::kTotalBlocks) + 7) / 8;
  if (image.size() < first + bytes) return {};
  return {image.begin() + first, image.begin() + first + bytes};
}

std::uint32_t MacVolumeTest::extents_leaf_records() {
  std::array<std::uint8_t, kNodeSize> node{};
  // The all-ones value marks a failed read, so that it is not taken for an empty tree's count of
  // 0.
  if (cache_read(vs_, kTreeExtents, 0, node.data()) != 0) return 0xFFFFFFFF;
  return be32(node.data() + header::kLeafRecords);
}

// Takes two lookups, because a directory record is keyed by parent and name, not by its own id.
// For a folder 16 named Docs in the root, the thread at (16, "") gives parent 2 and "Docs", and
// the record at (2, "Docs") holds the valence.
int MacVolumeTest::valence_of(std::uint32_t id) {
  CatalogRecord thread, dir;
  if (catalog_find(vs_, id, "", kRecDirThread, thread) != 1) return -1;
  char name[kMaxNameLength + 1];
  pstr_to_cstr(thread.data.data() + threadrec::kName, name, sizeof name);
  if (catalog_find(vs_, be32(thread.data.data() + threadrec::kParentId), name, kRecDirectory,
                   dir) != 1)
    return -1;
  return be16(dir.data.data() + dirrec::kValence);
}

CommandResult MacVolumeTest::hfs(const std::string& commands) {
  volume_flush(vs_);
  CommandResult r = run_hfs_on(image_, commands);
  // hfsutils rewrites the master block when it unmounts: read the volume afresh.
  remount();
  return r;
}

std::vector<std::uint8_t> MacVolumeTest::hfs_data(const std::string& mac_path) {
  std::string out = dir_.file("hcopy.out");
  // Without this, a failed hcopy could leave the output of an earlier call to be read as the new
  // result.
  std::remove(out.c_str());
  // The leading colon makes the path relative; without it hfsutils would take the first part as a
  // volume name.
  CommandResult r = hfs("hcopy -r " + shell_quote(":" + mac_path) + " " + shell_quote(out));
  EXPECT_TRUE(r.ok()) << r.output;
  return read_file(out);
}

// When hcopy leaves no file, read_file gives no bytes and the decoder returns nullopt.
std::optional<MacFile> MacVolumeTest::hfs_macbinary(const std::string& mac_path) {
  std::string out = dir_.file("hcopy.bin");
  std::remove(out.c_str());
  CommandResult r = hfs("hcopy -m " + shell_quote(":" + mac_path) + " " + shell_quote(out));
  EXPECT_TRUE(r.ok()) << r.output;
  return macbinary_decode(read_file(out));
}

}  // namespace ferry::test

// The volume of a test, on the scripted disk or on an image file; listing through the
// command interface, hls's view of an image and image field access.
#include "support/test_volume.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "btree/check.h"
#include "engine/command.h"
#include "files/catalog_record.h"
#include "files/mount.h"
#include "support/image_tools.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry::test {

// Sets up volume state for tests, either on the scripted disk's memory or on an image file made by
// hfsutils or copied from a fixture, and drives it through the single-letter command interface.
// Placing an image file ends in attach_file, which builds the volume state anew and only flags
// that a mount is needed. The hfs method flushes before hfsutils touches the image and remounts
// afterwards, because both sides change the same file. The free functions parse hls output or read
// raw image bytes, which gives tests a second view to hold against the volume code's own answers.
std::string describe(const std::vector<ListedEntry>& entries) {
  std::ostringstream out;
  for (const ListedEntry& e : entries)
    out << (e.directory ? "d " : "f ") << e.size1 << " " << e.size2 << " [" << e.name << "]\n";
  return out.str();
}

// Delegates first so that vs is already wired to the disk and the report. The medium is only
// inserted; mounting is left to the test.
TestVolume::TestVolume(std::vector<std::uint8_t> image, std::uint16_t drive) : TestVolume() {
  disk.insert(drive, std::move(image));
  vs.drive = drive;
}

TestVolume::TestVolume() {
  report.sink = &sink;
  vs.disk = &disk;
  vs.report = &report;
}

TestVolume::TestVolume(const Hformat& made) : TestVolume() { use_hformat(made); }

TestVolume::TestVolume(const Fixture& fixture) : TestVolume() {
  image_ = scratch.file("mac.img");
  std::error_code ec;
  // Works on a copy so that a test can change the image without altering the fixture. The
  // error_code form puts a failure into error_ instead of throwing.
  std::filesystem::copy_file(std::string(FERRY_FIXTURES_DIR) + "/" + fixture.file, image_, ec);
  if (ec) {
    error_ = "fixture " + fixture.file + ": " + ec.message();
    return;
  }
  attach_file(0, fixture.window_up);
}

TestVolume::~TestVolume() = default;

bool TestVolume::use_hformat(const Hformat& made) {
  // The earlier volume has to be released while its disk and state still exist; attach_file
  // replaces both.
  if (image_disk_) volume_release(vs);
  error_.clear();
  if (!hfsutils_available()) {
    error_ = "hfsutils are not installed";
    return false;
  }
  image_ = scratch.file("mac.img");
  std::remove(image_.c_str());
  if (!make_hfs_image(image_, made.sectors, made.name, &error_)) {
    if (error_.empty()) error_ = "hformat failed";
    return false;
  }
  error_.clear();
  if (!made.commands.empty()) {
    // Runs before attach_file, so the volume code first meets the image with these changes already
    // made, and there is nothing to flush.
    const std::string failed = run_hfs(made.commands);
    if (!failed.empty()) {
      error_ = "hfsutils: " + failed;
      return false;
    }
  }
  // Only an image of exactly diskette size becomes drive 0; any other size is attached as hard
  // disk 0x80.
  attach_file(made.sectors == kDisketteSectors ? 0 : 0x80, made.window_up);
  return true;
}

void TestVolume::attach_file(std::uint16_t drive, bool window_up) {
  report.main_window_ready = window_up;
  // The host folder is made once and outlives a change of image, so DOS files written earlier stay
  // reachable as drive C.
  if (!host_) {
    host_folder_ = scratch.file("dos");
    ::mkdir(host_folder_.c_str(), 0755);
    host_ = std::make_unique<HostFs>(std::map<char, std::string>{{'C', host_folder_}});
  }
  image_disk_ = std::make_unique<ImageDisk>();
  image_disk_->map_drive(drive, image_);
  // Starts from an empty state so that nothing held for the previous image carries over. It must
  // follow the replacement of image_disk_, which destroys the disk vs may still point at, and the
  // pointers have to be set again after it.
  vs = VolumeState{};
  vs.disk = image_disk_.get();
  vs.report = &report;
  vs.host = host_.get();
  vs.drive = drive;
  vs.remount_needed = 1;
}

// Passes the fields of c by address, so answers come back in the same object: list reads mode,
// name and both values from it.
std::int16_t TestVolume::command(char letter, Call& c) {
  return volume_command(vs, letter, &c.mode, &c.id, c.name, &c.value1, c.source_path.c_str(),
                        &c.value2, c.target_name.c_str(), &c.mounted, c.index);
}

std::int16_t TestVolume::command(char letter) {
  Call c;
  return command(letter, c);
}

// The short form for callers that need only the return code: answers go into local copies and are
// dropped. A null id or name is passed on as null, not as zero or an empty string.
std::int16_t TestVolume::command(char letter, std::int16_t mode, const std::uint32_t* id,
                                 const char* name, const char* source_path,
                                 const char* target_name) {
  std::int16_t m = mode;
  std::uint32_t i = id ? *id : 0;
  std::string n = name ? name : "";
  // Gives the command a writable buffer of 40 bytes, so it never writes into the caller's string.
  // Shorter names are padded with zeros, longer ones cut.
  n.resize(40, '\0');
  return volume_command(vs, letter, &m, id ? &i : nullptr, name ? n.data() : nullptr, nullptr,
                        source_path, nullptr, target_name, nullptr, 0);
}

std::int16_t TestVolume::enter(const std::string& name) {
  Call d;
  if (const std::int16_t r = command('d', d); r < 0) return r;
  Call c;
  // The value1 answered by 'd' becomes the id handed to 'c'; a negative answer from 'd' is
  // returned before this.
  c.id = static_cast<std::uint32_t>(d.value1);
  std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
  return command('c', c);
}

std::optional<std::vector<ListedEntry>> TestVolume::list(int* failure) {
  std::vector<ListedEntry> out;
  for (std::int32_t i = 1; i < INT32_MAX; ++i) {
    // A new Call for each index, because the command writes its answers into it and leftovers
    // would become input to the next round.
    Call c;
    c.index = i;
    const std::int16_t r = command('l', c);
    if (r == 0) break;
    if (r < 0) {
      if (failure) *failure = r;
      // Drops the entries gathered so far, so a caller can tell a failed listing from an empty
      // directory, which gives an empty vector.
      return std::nullopt;
    }
    out.push_back(ListedEntry{c.mode == 1, static_cast<std::uint32_t>(c.value1),
                              static_cast<std::uint32_t>(c.value2), c.name});
  }
  return out;
}

int TestVolume::mount() { return volume_mount(vs); }

int TestVolume::mount(std::vector<std::uint8_t> bytes, std::uint16_t drive) {
  disk.insert(drive, std::move(bytes));
  // Points vs back at the scripted disk, in case it was working on an image file.
  vs.disk = &disk;
  vs.drive = drive;
  return volume_mount(vs);
}

int TestVolume::mount_file(const std::string& path, std::uint16_t drive) {
  return mount(read_file(path), drive);
}

int TestVolume::flush() {
  if (volume_flush(vs) != 0) return -1;
  // The image file needs its own sync, but only while vs still works on it; after mount with
  // bytes, vs uses the scripted disk and there is nothing to sync.
  return image_disk_ && vs.disk == image_disk_.get() ? image_disk_->sync() : 0;
}

int TestVolume::reload() {
  if (flush() != 0) return -1;
  return volume_mount(vs) == 0 ? 0 : -1;
}

// Leaves the mounting to the command path by raising the flag, where reload calls volume_mount
// itself. Nothing is flushed here, so a caller with pending changes must write them out first, as
// hfs does.
int TestVolume::remount() {
  vs.remount_needed = 1;
  return command('f', 0, nullptr, nullptr);
}

bool TestVolume::save(const std::string& path) {
  if (volume_flush(vs) != 0) return false;
  // Takes the bytes from the scripted disk, so it serves volumes mounted there, not those on an
  // image file.
  return write_file(path, disk.bytes(vs.drive));
}

std::string TestVolume::dos_file(const std::string& name) const { return host_folder_ + "/" + name; }

void TestVolume::write_dos(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  ASSERT_TRUE(write_file(dos_file(name), bytes));
}

std::vector<std::uint8_t> TestVolume::read_dos(const std::string& name) const {
  return read_file(dos_file(name));
}

std::int16_t TestVolume::put(const std::string& mac_name, const std::vector<std::uint8_t>& bytes,
                             std::int16_t mode, char letter) {
  write_file(dos_file("put.tmp"), bytes);
  std::int16_t r = command(letter, mode, nullptr, mac_name.c_str(), "C:\\put.tmp");
  // The temporary file goes away whether or not the command succeeded; its result is already held
  // in r.
  std::remove(dos_file("put.tmp").c_str());
  return r;
}

std::int16_t TestVolume::get(const std::string& mac_name, const std::string& dos_name,
                             std::int16_t mode, char letter, std::uint32_t dir) {
  return command(letter, mode, &dir, mac_name.c_str(), nullptr, dos_name.c_str());
}

// Creates keep, then count small files, fills the rest, and deletes every second small file. With
// count 4, s00 and s02 go while s01 and s03 stay, so if blocks are handed out in order, two
// separate gaps of 6 blocks remain. Needs a mounted volume for the block size, and a count of at
// most 100, as the two-digit names repeat after that.
void TestVolume::fragment_volume(int count, const std::string& keep) {
  ASSERT_EQ(command('q', 3, nullptr, keep.c_str(), "TEXT", "fery"), 0);
  const std::size_t small = 6 * std::size_t{vs.block_size};
  for (int i = 0; i < count; ++i) {
    std::string name = "s" + std::to_string(100 + i).substr(1);
    ASSERT_EQ(put(name, pattern_bytes(small, i)), 0) << name;
  }
  // A refused file is the expected end of this loop, not an error. The limit of 1000 files of 64
  // KB means a volume with more than about 62 MB free is not filled.
  for (int i = 0; i < 1000; ++i) {
    std::string name = "fill" + std::to_string(1000 + i).substr(1);
    if (put(name, pattern_bytes(64 * 1024, i)) != 0) break;
  }
  for (int i = 0; i < count; i += 2) {
    std::uint32_t root = kRootDirId;
    std::string name = "s" + std::to_string(100 + i).substr(1);
    ASSERT_EQ(command('N', 0, &root, name.c_str()), 1) << name;
  }
}

std::vector<std::string> TestVolume::check() { return volume_check(vs); }

// Reads the copy in memory, which can be ahead of the image until a flush; mdb_on_disk reads the
// file instead.
std::uint16_t TestVolume::mdb16(std::size_t offset) const { return be16(vs.mdb.data() + offset); }
std::uint32_t TestVolume::mdb32(std::size_t offset) const { return be32(vs.mdb.data() + offset); }
std::uint16_t TestVolume::free_blocks() const { return mdb16(mdb::kFreeBlocks); }

std::vector<std::uint8_t> TestVolume::mdb_on_disk() const {
  std::vector<std::uint8_t> image = read_file(image_);
  const std::size_t at = std::size_t{vs.partition_start + kMasterBlockSector} * kSectorSize;
  if (image.size() < at + kSectorSize) return {};
  return {image.begin() + at, image.begin() + at + kSectorSize};
}

std::vector<std::uint8_t> TestVolume::bitmap_on_disk() const {
  std::vector<std::uint8_t> image = read_file(image_);
  std::size_t first = std::size_t{mdb16(mdb::kBitmapStart)} * kSectorSize;
  // One bit per block, rounded up to whole bytes: 1594 blocks need (1594 + 7) / 8 = 200.
  std::size_t bytes = (mdb16(mdb::kTotalBlocks) + 7) / 8;
  if (image.size() < first + bytes) return {};
  return {image.begin() + first, image.begin() + first + bytes};
}

std::uint32_t TestVolume::extents_leaf_records() {
  std::array<std::uint8_t, kNodeSize> node{};
  // Node 0 is the tree's header node. A failed read gives 0xFFFFFFFF, so that it cannot pass for
  // an empty tree's 0.
  if (cache_read(vs, kTreeExtents, 0, node.data()) != 0) return 0xFFFFFFFF;
  return be32(node.data() + header::kLeafRecords);
}

// Takes two lookups, because directory records are keyed by parent and name rather than by their
// own id: the thread record found under the id supplies both, and they lead to the directory
// record. If either is missing the answer is -1, which differs from an empty directory's 0.
int TestVolume::valence_of(std::uint32_t id) {
  CatalogRecord thread, dir;
  if (catalog_find(vs, id, "", kRecDirThread, thread) != 1) return -1;
  char name[kMaxNameLength + 1];
  pstr_to_cstr(thread.data.data() + threadrec::kName, name, sizeof name);
  if (catalog_find(vs, be32(thread.data.data() + threadrec::kParentId), name, kRecDirectory,
                   dir) != 1)
    return -1;
  return be16(dir.data.data() + dirrec::kValence);
}

CommandResult TestVolume::hfs(const std::string& commands) {
  volume_flush(vs);
  CommandResult r = run_hfs_on(image_, commands);
  // hfsutils rewrites the master block when it unmounts: read the volume afresh.
  remount();
  return r;
}

std::vector<std::uint8_t> TestVolume::hfs_data(const std::string& mac_path) {
  std::string out = scratch.file("hcopy.out");
  // Without this, a failed hcopy would leave the result of an earlier call to be read as the new
  // one.
  std::remove(out.c_str());
  CommandResult r = hfs("hcopy -r " + shell_quote(":" + mac_path) + " " + shell_quote(out));
  EXPECT_TRUE(r.ok()) << r.output;
  return read_file(out);
}

std::optional<MacFile> TestVolume::hfs_macbinary(const std::string& mac_path) {
  std::string out = scratch.file("hcopy.bin");
  std::remove(out.c_str());
  CommandResult r = hfs("hcopy -m " + shell_quote(":" + mac_path) + " " + shell_quote(out));
  EXPECT_TRUE(r.ok()) << r.output;
  return macbinary_decode(read_file(out));
}

std::string TestVolume::run_hfs(const std::string& commands) {
  CommandResult r = run_hfs_on(image_, "cd " + shell_quote(scratch.path()) + " && " + commands);
  if (r.ok()) return "";
  // An empty string means success to the callers, so a command that fails silently still needs
  // some text.
  return r.output.empty() ? std::string("failed") : r.output;
}

void VolumeTest::SetUp() {
  // The skip returns from SetUp, so no volume is made. TearDown still runs after it, which is why
  // it checks for an image before releasing.
  if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  make_volume();
}

void VolumeTest::TearDown() {
  // Keeps the scratch folder of a failed test so that its image can be examined.
  if (HasFailure()) scratch.keep();
  if (!image().empty()) volume_release(vs);
}

void VolumeTest::make_volume(std::uint32_t sectors, const std::string& name) {
  ASSERT_TRUE(use_hformat({sectors, name, "", false})) << error();
  // attach_file has only flagged the mount, so it is carried out here and the test begins with a
  // mounted volume.
  ASSERT_EQ(remount(), 0);
}

const std::vector<std::uint8_t>& blank_hfs_image() {
  // Built once per process and shared by the tests. A failure is kept as well: the vector then
  // stays empty and no second attempt is made.
  static const std::vector<std::uint8_t> image = [] {
    const std::string path = process_temp_dir() + "/blank.img";
    if (!hfsutils_available() || !make_hfs_image(path, 2880, "Blank")) return std::vector<std::uint8_t>{};
    return read_file(path);
  }();
  return image;
}

namespace {

// Skips `n` blank-separated words from `pos`, then the one blank before the name.
std::size_t skip_words(const std::string& line, std::size_t pos, int n) {
  for (int w = 0; w < n; ++w) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
  }
  // Steps over exactly one blank, so a name that itself begins with blanks keeps them.
  return pos < line.size() ? pos + 1 : pos;
}

// One line of hls -l: "d          3 items      Aug 10  2022 Name" or
// "f  TYPE/CREA      rsrc      data Aug 10  2022 Name" (type and creator are 9 bytes).
std::optional<ListedEntry> parse_hls_line(const std::string& line) {
  ListedEntry e;
  if (line.size() < 3) return std::nullopt;
  if (line[0] == 'd') {
    unsigned count = 0;
    int used = 0;
    // The %n offset counts from the third character, hence the 2 added back below, and it does not
    // add to sscanf's result, so 1 is full success.
    if (std::sscanf(line.c_str() + 2, " %u %*s%n", &count, &used) < 1) return std::nullopt;
    e.directory = true;
    e.size1 = count;
    e.name = line.substr(skip_words(line, 2 + static_cast<std::size_t>(used), 3));
    return e;
  }
  if ((line[0] == 'f' || line[0] == 'F') && line.size() > 12) {
    unsigned long rsrc = 0, data = 0;
    int used = 0;
    // Starts at the fixed column 12, after 3 leading characters and the 9 of type and creator.
    // Those codes may contain blanks, so splitting the line into words would not find the sizes
    // reliably.
    if (std::sscanf(line.c_str() + 12, " %lu %lu%n", &rsrc, &data, &used) < 2) return std::nullopt;
    // hls prints the resource size first, while ListedEntry carries the data size in size1, so the
    // two change places.
    e.size1 = static_cast<std::uint32_t>(data);
    e.size2 = static_cast<std::uint32_t>(rsrc);
    e.name = line.substr(skip_words(line, 12 + static_cast<std::size_t>(used), 3));
    return e;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ListedEntry>> hls_entries(const std::string& image,
                                                    const std::string& path, int partition) {
  std::string cmd = "hls -laUN";
  if (!path.empty()) cmd += " " + shell_quote(":" + path + ":");
  CommandResult r = run_hfs_on(image, cmd, partition);
  if (!r.ok()) return std::nullopt;
  std::vector<ListedEntry> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    auto e = parse_hls_line(line);
    // One unreadable line fails the whole listing, so a misread line cannot look like a missing
    // file.
    if (!e) return std::nullopt;
    out.push_back(*e);
  }
  return out;
}

std::vector<std::uint8_t> hfs_image(const std::string& path, std::uint32_t sectors,
                                    const std::string& name, const std::string& commands,
                                    std::string* error) {
  if (!make_hfs_image(path, sectors, name, error)) return {};
  if (!commands.empty()) {
    CommandResult r = run_hfs_on(path, commands);
    if (!r.ok()) {
      if (error) *error = r.output;
      return {};
    }
  }
  return read_file(path);
}

std::vector<std::uint8_t> cartridge_with_volume(const std::vector<std::uint8_t>& volume,
                                                std::uint32_t hfs_sectors,
                                                std::uint32_t medium_sectors) {
  const std::size_t start = std::size_t{kMappedVolumeStart} * kSectorSize;
  const std::size_t end = std::size_t{medium_sectors} * kSectorSize;
  std::vector<std::uint8_t> image(end, 0);
  // The map's own entry covers sector 1 up to the one before the volume, so the two entries meet
  // without a gap.
  std::vector<PartitionEntry> map = {{"Apple_partition_map", 1, kMappedVolumeStart - 1},
                                     {"Apple_HFS", kMappedVolumeStart, hfs_sectors}};
  const std::uint32_t neighbour = kMappedVolumeStart + hfs_sectors;
  if (neighbour < medium_sectors) map.push_back({"Apple_Free", neighbour, medium_sectors - neighbour});
  write_partition_map(image, map);
  // A volume larger than the room left on the medium is cut off at its end.
  if (end > start)
    std::copy_n(volume.begin(), std::min(volume.size(), end - start), image.begin() + static_cast<std::ptrdiff_t>(start));
  // Written after the volume, so an image longer than hfs_sectors does not show beyond its
  // partition. Each byte follows from its offset, so a stray write past the volume can be found by
  // comparing.
  for (std::size_t i = std::size_t{neighbour} * kSectorSize; i < end; ++i)
    image[i] = neighbour_byte(i - std::size_t{neighbour} * kSectorSize);
  return image;
}

const std::string& small_file() {
  static const std::string path = [] {
    const std::string p = process_temp_dir() + "/small-file";
    write_file(p, std::string("small file\n"));
    return p;
  }();
  return path;
}

std::vector<std::string> leaf_order(const std::vector<std::uint8_t>& image, std::uint32_t dir_id,
                                    std::uint32_t start) {
  std::vector<std::string> names;
  const ImageLayout l = image_layout(image, start);
  const std::uint8_t* m = image.data() + (std::size_t{start} + kMasterBlockSector) * kSectorSize;
  // Catalog node n through the three extents of the master block (enough for tests).
  auto node = [&](std::uint32_t n) -> const std::uint8_t* {
    std::uint32_t rest = n;
    const std::uint32_t per_block = l.block_size / kNodeSize;
    for (int d = 0; d < 3; ++d) {
      const std::uint32_t first = be16(m + mdb::kCatalogExtents + 4 * d);
      const std::uint32_t count = be16(m + mdb::kCatalogExtents + 4 * d + 2);
      // Takes off each extent's nodes in turn: with 2 nodes per block and extents of 3 and 5
      // blocks, node 7 leaves rest 1 after the first and lies in the second extent's first block.
      if (rest < count * per_block) {
        const std::size_t at = block_offset(l, first) + std::size_t{rest} * kNodeSize;
        return at + kNodeSize <= image.size() ? image.data() + at : nullptr;
      }
      rest -= count * per_block;
    }
    return nullptr;
  };
  const std::uint8_t* header = node(0);
  if (!header) return names;
  std::uint32_t n = be32(header + header::kFirstLeaf);
  // The leaves form a chain ending in link 0; the guard ends the walk if a damaged chain loops.
  for (int guard = 0; n != 0 && guard < 100000; ++guard) {
    const std::uint8_t* nd = node(n);
    if (!nd) break;
    for (int i = 0; i < be16(nd + node::kRecordCount); ++i) {
      // Record offsets are stored backwards from the node's end: record 0 at byte 510, record 1 at
      // 508.
      const std::uint8_t* key = nd + be16(nd + 510 - 2 * i);
      // In a catalog key the parent id starts at byte 2, the name length is at 6 and the name
      // begins at 7. Thread records have an empty name, so the length test leaves them out.
      if (be32(key + 2) == dir_id && key[6] > 0)
        names.emplace_back(reinterpret_cast<const char*>(key + 7), key[6]);
    }
    n = be32(nd + node::kForwardLink);
  }
  return names;
}

// Orders by plain byte comparison, not by the catalog's own rule, so that lists from different
// sources can be compared.
std::vector<ListedEntry> sorted(std::vector<ListedEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

ImageLayout image_layout(const std::vector<std::uint8_t>& image, std::uint32_t start) {
  ImageLayout l;
  l.start = start;
  const std::size_t mdb_at = (std::size_t{start} + kMasterBlockSector) * kSectorSize;
  // An image too short for a master block gives a layout with only start filled in.
  if (image.size() < mdb_at + kSectorSize) return l;
  const std::uint8_t* m = image.data() + mdb_at;
  l.block_size = be32(m + mdb::kBlockSize);
  l.first_block = be16(m + mdb::kFirstBlockSector);
  l.total_blocks = be16(m + mdb::kTotalBlocks);
  l.free_blocks = be16(m + mdb::kFreeBlocks);
  return l;
}

std::size_t block_offset(const ImageLayout& l, std::uint32_t b) {
  // Blocks are counted from first_block, which is in sectors from the volume's start. With start
  // 0, first_block 4, 512-byte sectors and 1024-byte blocks, block 3 lies at 2048 + 3072 = 5120.
  return (std::size_t{l.start} + l.first_block) * kSectorSize + std::size_t{b} * l.block_size;
}

}  // namespace ferry::test

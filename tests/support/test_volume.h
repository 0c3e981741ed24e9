// The volume of a test, mounted by the engine from image bytes on the scripted disk, or
// from an image file through the image back end (made by hformat at test time, or a copy
// of a fixture image), with a recording report and, on a file, a host folder behind DOS
// drive C:. Besides: listing through the command interface, what hls says about the
// same image, and builders for hfsutils images and damaged copies.
//
//   TestVolume v(make_image(...));          // scripted disk, drive 0 unless told otherwise
//   ASSERT_EQ(v.command('f'), 0);           // the pre-check mounts
//   auto entries = v.list();                // every entry of the current directory
//   EXPECT_EQ(entries, hls_entries(image_path, "Games"));
//
//   TestVolume v(TestVolume::Hformat{2880, "Test", "hmkdir Docs", false});   // a file
//   ASSERT_TRUE(v.ok()) << v.error();
//   ASSERT_EQ(v.put("File", bytes), 0);     // through DOS drive C: with command q
//
//   TestVolume tv;                          // no medium yet
//   ASSERT_EQ(tv.mount(bytes), 0);          // volume_mount on the bytes in drive 0
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_fs.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/recording_report.h"
#include "support/scripted_disk.h"
#include "volume/image_disk.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry::test {

// One listing entry, as command l gives it and as hls prints it.
struct ListedEntry {
  bool directory = false;
  std::uint32_t size1 = 0;  // valence, or data-fork bytes
  std::uint32_t size2 = 0;  // 0, or resource-fork bytes
  std::string name;         // the volume's bytes
  bool operator==(const ListedEntry&) const = default;
};
std::string describe(const std::vector<ListedEntry>& entries);

// The arguments of one command-interface call.
struct Call {
  std::int16_t mode = 0;
  std::uint32_t id = 0;
  char name[40] = {};
  std::int32_t value1 = 0;
  std::string source_path;
  std::int32_t value2 = 0;
  std::string target_name;
  std::int16_t mounted = -1;
  std::int32_t index = 0;
};

class TestVolume {
 public:
  static constexpr std::uint32_t kDisketteSectors = 2880;

  // The image goes into `drive` of the scripted disk; nothing is mounted yet.
  explicit TestVolume(std::vector<std::uint8_t> image, std::uint16_t drive = 0);
  // The scripted disk with no medium; mount(bytes) puts one in.
  TestVolume();

  // An image file of `sectors` sectors formatted by hformat -l `name`, then the hfsutils
  // `commands` (may be empty) run on it, mounted, in the folder host_file() names files
  // in. It goes behind drive A: (0) when it is a 1.44 MB diskette, else behind 0x80.
  struct Hformat {
    std::uint32_t sectors = kDisketteSectors;
    std::string name = "Test";
    std::string commands;
    bool window_up = false;  // the report says the main window is up, as the panes run
  };
  // A copy of a fixture image (a file name in the fixtures folder), behind drive A:.
  struct Fixture {
    std::string file;
    bool window_up = false;
  };
  // Either goes through the image back end with a host side (see host()); nothing is
  // mounted yet: the first command mounts (or mount()). ok() tells whether the image
  // was made, error() says why not.
  explicit TestVolume(const Hformat& made);
  explicit TestVolume(const Fixture& fixture);

  TestVolume(const TestVolume&) = delete;
  TestVolume& operator=(const TestVolume&) = delete;
  ~TestVolume();

  ScriptedDisk disk;  // the medium of a volume from bytes
  RecordingSink sink;
  ReportState report;
  VolumeState vs;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Replaces the volume (and whatever was mounted) by a fresh image file made as `made`
  // says. Returns ok().
  bool use_hformat(const Hformat& made);

  // volume_command with every argument taken from (and returned in) `call`.
  std::int16_t command(char letter, Call& call);
  std::int16_t command(char letter);
  // One call as the window makes it: `id` null for Q/q/m, the other values none.
  std::int16_t command(char letter, std::int16_t mode, const std::uint32_t* id, const char* name,
                       const char* source_path = nullptr, const char* target_name = nullptr);
  // c with the current directory's ID (as d gives it), then the result.
  std::int16_t enter(const std::string& name);
  // Every entry of the current directory through l, from position 1 until l gives 0.
  // nullopt when an l failed (its result in *failure when given).
  std::optional<std::vector<ListedEntry>> list(int* failure = nullptr);
  // The image's bytes as the scripted disk holds them now.
  std::vector<std::uint8_t>& bytes() { return disk.bytes(vs.drive); }

  // --- mounting ---
  // volume_mount on what the drive holds now; its result.
  int mount();
  // Puts the bytes into `drive` of the scripted disk and mounts them.
  int mount(std::vector<std::uint8_t> bytes, std::uint16_t drive = 0);
  int mount_file(const std::string& path, std::uint16_t drive = 0);
  // Writes everything back to the medium (and syncs an image file). Returns 0 or -1.
  int flush();
  // Flushes, then mounts the medium again. Returns 0 or -1.
  int reload();
  // Reads the volume afresh at a command (as after another program changed the image,
  // without writing anything first). 0 or negative.
  int remount();
  // Flushes the volume and writes the scripted medium's bytes to `path`.
  bool save(const std::string& path);

  // --- the image file ---
  const std::string& image() const { return image_; }
  // The image back end (only on an image file).
  ImageDisk& image_disk() { return *image_disk_; }
  // A file in the volume's own folder, where the hfsutils commands run.
  std::string host_file(const std::string& name) const { return scratch.file(name); }
  // The host side (on an image file): DOS drive C: is host_folder(), empty at the start.
  HostFs& host() { return *host_; }
  const std::string& host_folder() const { return host_folder_; }
  // Host file `name` in the DOS folder (C:\), named / written / read whole.
  std::string dos_file(const std::string& name) const;
  void write_dos(const std::string& name, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> read_dos(const std::string& name) const;

  // --- copies through the command interface ---
  // Copies bytes into Mac file `mac_name` of the current directory through a DOS file:
  // letter 'q' or 'Q', fork selector mode. Returns the command's result.
  std::int16_t put(const std::string& mac_name, const std::vector<std::uint8_t>& bytes,
                   std::int16_t mode = 1, char letter = 'q');
  // Copies Mac file (dir, mac_name) to DOS file dos_name with letter 'p' or 'P'.
  std::int16_t get(const std::string& mac_name, const std::string& dos_name, std::int16_t mode = 1,
                   char letter = 'p', std::uint32_t dir = 2);
  // Fragments the free space: `count` files of 6 blocks' worth each ("s00"...), the rest of
  // the volume filled ("fill00"...), then every other small file deleted, which leaves
  // gaps of 6 free blocks apart. An empty file `keep` is made first, so that it needs no
  // catalog room later.
  void fragment_volume(int count, const std::string& keep);

  // --- what the volume holds ---
  // The volume checker's findings; empty when the volume is consistent.
  std::vector<std::string> check();
  // Master block fields of the mounted volume's copy.
  std::uint16_t mdb16(std::size_t offset) const;
  std::uint32_t mdb32(std::size_t offset) const;
  std::uint16_t free_blocks() const;
  // The master block as the image file holds it (volume sector 2).
  std::vector<std::uint8_t> mdb_on_disk() const;
  // The volume bitmap as the image file holds it after a flush (every bitmap sector).
  std::vector<std::uint8_t> bitmap_on_disk() const;
  // Leaf records of the extents overflow tree (header record of node 0).
  std::uint32_t extents_leaf_records();
  // Valence of directory `id` in its catalog record; -1 when not found.
  int valence_of(std::uint32_t id);

  // --- hfsutils on the image file ---
  // Flushes, runs the commands, and has the volume read afresh (hfsutils rewrites the
  // master block when it unmounts).
  CommandResult hfs(const std::string& commands);
  // The data fork of `mac_path` ("Dir:File") by hcopy -r, the whole file by hcopy -m
  // (through hfs()).
  std::vector<std::uint8_t> hfs_data(const std::string& mac_path);
  std::optional<MacFile> hfs_macbinary(const std::string& mac_path);
  // Runs hfsutils commands on the image as it is (in host_file's folder), nothing
  // flushed: the engine sees the change as a changed medium. "" on success, else the
  // commands' output.
  std::string run_hfs(const std::string& commands);

  // The volume's own folder: the image file, hfsutils' working folder, the DOS folder.
  TempDir scratch;

 private:
  void attach_file(std::uint16_t drive, bool window_up);

  std::unique_ptr<ImageDisk> image_disk_;
  std::unique_ptr<HostFs> host_;
  std::string host_folder_;
  std::string image_;
  std::string error_;
};

// TestVolume as a gtest fixture: a fresh 1.44 MB image "Test" made by hformat and
// mounted in SetUp (skipped without hfsutils); make_volume() replaces it. Its folder is
// kept after a failure.
class VolumeTest : public ::testing::Test, public TestVolume {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes a fresh image of `sectors` with hformat and mounts it (replacing any other).
  void make_volume(std::uint32_t sectors = kDisketteSectors, const std::string& name = "Test");
  // The bytes of a text. (The volume is a file here, not the scripted disk's bytes():
  // read_file(image()) is the medium.)
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
};

// What `hls -laUN` lists in the Mac directory `path` (":"-separated from the root) of
// the image; nullopt when hls failed. hls sorts by its own rule even with -U, so the
// order is not the catalog's: compare it as a set, and the order with leaf_order.
std::optional<std::vector<ListedEntry>> hls_entries(const std::string& image,
                                                    const std::string& path, int partition = 0);

// Makes `path` an image of `sectors` sectors formatted by hformat with volume name
// `name`, then runs the hfsutils `commands` on it (mounted; may be empty). Returns the
// image's bytes, or an empty vector (with the output in *error) when a step failed.
std::vector<std::uint8_t> hfs_image(const std::string& path, std::uint32_t sectors,
                                    const std::string& name, const std::string& commands = "",
                                    std::string* error = nullptr);

// A blank 1.44 MB image formatted by hfsutils ("Blank"), made once per test program;
// empty when hfsutils is missing.
const std::vector<std::uint8_t>& blank_hfs_image();

// A cartridge of `medium_sectors` holding `volume` in an Apple_HFS partition from sector
// kMappedVolumeStart whose entry says `hfs_sectors` (which may be fewer than the volume's:
// the volume is copied whole as far as the medium goes). The sectors from the entry's
// end to the medium's end are an Apple_Free partition filled with neighbour_byte(i).
inline constexpr std::uint32_t kMappedVolumeStart = 64;
std::vector<std::uint8_t> cartridge_with_volume(const std::vector<std::uint8_t>& volume,
                                                std::uint32_t hfs_sectors,
                                                std::uint32_t medium_sectors);
// Byte i of the neighbouring partition's pattern.
inline std::uint8_t neighbour_byte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

// The names of the entries of directory `dir_id` in the catalog's leaf order, read
// from the image's bytes by walking the leaf chain from the header's first leaf (a
// reader of its own, apart from the engine). The volume starts at sector `start`.
std::vector<std::string> leaf_order(const std::vector<std::uint8_t>& image, std::uint32_t dir_id,
                                    std::uint32_t start = 0);
// The entries sorted by name bytes, for comparing with hls as sets.
std::vector<ListedEntry> sorted(std::vector<ListedEntry> entries);

// A small host file ("small file\n") for hcopy, made once per test program.
const std::string& small_file();

// Field access to a volume image made by hformat (the volume from `start`).
struct ImageLayout {
  std::uint32_t start = 0;         // first sector of the volume
  std::uint32_t block_size = 0;
  std::uint32_t first_block = 0;   // sector of allocation block 0, from the volume's start
  std::uint16_t total_blocks = 0;
  std::uint16_t free_blocks = 0;
};
ImageLayout image_layout(const std::vector<std::uint8_t>& image, std::uint32_t start = 0);
// The byte offset of allocation block b of the volume.
std::size_t block_offset(const ImageLayout& l, std::uint32_t b);

}  // namespace ferry::test

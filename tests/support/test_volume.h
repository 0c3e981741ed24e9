// Volumes for tests of the mount, the command interface and the listing: an image held
// in a ScriptedDisk behind a VolumeState, listing through the command interface, what
// hls says about the same image, and builders for hfsutils images and damaged copies.
//
//   TestVolume v(make_image(...));         // drive 0 unless told otherwise
//   ASSERT_EQ(v.command('f'), 0);          // the pre-check mounts
//   auto entries = v.list();               // every entry of the current directory
//   EXPECT_EQ(entries, hls_entries(image_path, "Games"));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/recording_report.h"
#include "support/scripted_disk.h"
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
  // The image goes into `drive` of the scripted disk; nothing is mounted yet.
  explicit TestVolume(std::vector<std::uint8_t> image, std::uint16_t drive = 0);
  TestVolume(const TestVolume&) = delete;
  TestVolume& operator=(const TestVolume&) = delete;

  ScriptedDisk disk;
  RecordingSink sink;
  ReportState report;
  VolumeState vs;

  // volume_command with every argument taken from (and returned in) `call`.
  std::int16_t command(char letter, Call& call);
  std::int16_t command(char letter);
  // c with the current directory's ID (as d gives it), then the result.
  std::int16_t enter(const std::string& name);
  // Every entry of the current directory through l, from position 1 until l gives 0.
  // nullopt when an l failed (its result in *failure when given).
  std::optional<std::vector<ListedEntry>> list(int* failure = nullptr);
  // The image's bytes as the disk holds them now.
  std::vector<std::uint8_t>& bytes() { return disk.bytes(vs.drive); }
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

// A Mac volume for the copy and directory tests: a diskette image made by hformat at test
// time behind drive A:, a host folder behind DOS drive C:, and the volume state that
// joins them, driven through the command interface as the window drives it.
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
#include "volume/image_disk.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry::test {

class MacVolumeTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kDisketteSectors = 2880;

  void SetUp() override;
  void TearDown() override;

  // Makes a fresh image of `sectors` with hformat and mounts it (replacing any other).
  void make_volume(std::uint32_t sectors = kDisketteSectors, const std::string& name = "Test");
  // Mounts the image again from the disk (after hfsutils changed it). 0 or negative.
  int remount();

  // One call of the command interface. id null for Q/q/m, as the window passes it.
  std::int16_t command(char letter, std::int16_t mode, const std::uint32_t* id, const char* name,
                       const char* source_path = nullptr, const char* target_name = nullptr);

  // Host file `name` in the DOS folder (C:\), written / read whole.
  std::string dos_file(const std::string& name) const;
  void write_dos(const std::string& name, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> read_dos(const std::string& name) const;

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

  // The volume checker's findings; empty when the volume is consistent.
  std::vector<std::string> check();
  // Master block fields of the mounted volume's copy.
  std::uint16_t mdb16(std::size_t offset) const;
  std::uint32_t mdb32(std::size_t offset) const;
  std::uint16_t free_blocks() const;
  // The master block as the disk holds it (volume sector 2).
  std::vector<std::uint8_t> mdb_on_disk() const;
  // The volume bitmap as the disk holds it after a flush (every bitmap sector).
  std::vector<std::uint8_t> bitmap_on_disk() const;
  // Leaf records of the extents overflow tree (header record of node 0).
  std::uint32_t extents_leaf_records();
  // Valence of directory `id` in its catalog record; -1 when not found.
  int valence_of(std::uint32_t id);

  // hfsutils on the image (the volume is flushed first): the data fork of `mac_path`
  // ("Dir:File") by hcopy -r, the whole file by hcopy -m, the listing of hls -a.
  std::vector<std::uint8_t> hfs_data(const std::string& mac_path);
  std::optional<MacFile> hfs_macbinary(const std::string& mac_path);
  CommandResult hfs(const std::string& commands);

  TempDir dir_;
  std::string image_;
  std::string dos_dir_;
  std::unique_ptr<ImageDisk> disk_;
  std::unique_ptr<HostFs> host_;
  RecordingSink sink_;
  ReportState report_;
  VolumeState vs_;
};

}  // namespace ferry::test

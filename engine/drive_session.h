// A session on the BIOS drives, as a window works: diskette drives A: and B: and
// cartridge drives 0x80 to 0x86 with disk images behind them, one current Mac drive, one
// volume state the commands of the letter interface work on, the host side and the
// report state whose sink shows the engine's messages and asks its questions.
//
//   engine::DriveSession drives({{'C', "/home/me"}});
//   drives.report().sink = &my_sink;
//   drives.attach_image(0, "disk.img");
//   drives.select_drive(0);
//   ... volume_command(drives.volume(), 'l', ...) ...
//   drives.flush();
//
// Every change of the drive, its medium and its mount goes through the session; the
// volume state is handed out for the letter interface and the pane models, to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/report.h"
#include "volume/drives.h"

namespace ferry {
class HostFs;
class ImageDisk;
struct VolumeState;
}  // namespace ferry

namespace ferry::engine {

class DriveSession {
 public:
  // The first and last cartridge drives; 0 and 1 are the diskette drives A: and B:.
  static constexpr std::uint16_t kFirstCartridge = kFirstCartridgeDrive;
  static constexpr std::uint16_t kLastCartridge = kLastCartridgeDrive;
  // The sectors of a 1.44 MB diskette and of the 44 MB and 88 MB cartridges.
  static constexpr std::uint32_t kDisketteSectors = 2880;
  static constexpr std::uint32_t kCartridge44Sectors = 86700;
  static constexpr std::uint32_t kCartridge88Sectors = 173456;

  // `dos_drives`: the host folders behind the DOS side's drive letters.
  explicit DriveSession(std::map<char, std::string> dos_drives = {});
  ~DriveSession();
  DriveSession(const DriveSession&) = delete;
  DriveSession& operator=(const DriveSession&) = delete;

  ReportState& report() { return *report_; }
  HostFs& host() { return *host_; }
  // The images behind the drives.
  ImageDisk& disk() { return *disk_; }
  // The state of the current drive and its volume, for the letter interface.
  VolumeState& volume() { return *vs_; }
  const VolumeState& volume() const { return *vs_; }

  // The current Mac drive, and whether it is a cartridge drive.
  std::uint16_t drive() const;
  bool cartridge() const { return is_cartridge_drive(drive()); }
  // Makes `drive` the current Mac drive.
  void select_drive(std::uint16_t drive);
  // Puts the image at `path` behind `drive` (it need not exist yet: the drive then holds
  // no medium).
  void attach_image(std::uint16_t drive, const std::string& path);

  // The sectors of the medium in `drive` (0: none), and the image behind it.
  std::uint32_t sector_count(std::uint16_t drive);
  std::string image_path(std::uint16_t drive) const;

  // A batch of work on the images, from begin_batch() to end_batch(): an image that
  // another program replaces or changes meanwhile gets nothing more written, and
  // replaced() says so for its drive.
  void begin_batch();
  void end_batch();
  bool in_batch() const;
  bool replaced(std::uint16_t drive) const;

  // What the last look at the current drive found: a medium in it, an HFS volume on it.
  bool has_medium() const;
  bool holds_mac_volume() const;
  // The current drive holds another medium (an image put in, a volume formatted or
  // replaced): the next command mounts it afresh. `present` says whether there is one.
  void medium_changed();
  void medium_changed(bool present);

  // The drives themselves. reset: resets the current drive (0, or -1). query_drive: asks
  // `drive` for its geometry (0, or -1 after its message); drive_type() is then the kind
  // the drive said (kDiskette144Drive a 1.44 MB diskette drive). change_line: 0 no change
  // of the current drive's medium, 1 changed, -1 no medium.
  static constexpr std::uint8_t kDiskette144Drive = 4;
  int reset();
  int query_drive(std::uint16_t drive);
  std::uint8_t drive_type() const;
  int change_line();
  // Probes whether the current drive's medium takes writes and keeps the answer: 0
  // writable, 1 write-protected, -1 unreadable.
  int check_write_protect();
  // Tests what the last looks found, in order (`checks`: kCheckMedium, kCheckMacVolume,
  // kCheckWritable or'ed together) and, with `show`, shows the message of the first that
  // fails. 0 all passed, -1 no medium, 1 no Mac volume, 2 write-protected.
  static constexpr int kCheckMedium = 1;
  static constexpr int kCheckMacVolume = 2;
  static constexpr int kCheckWritable = 4;
  int state_message(bool show, int checks);
  // Lets the mounted volume take writes again, once a probe found its medium writable.
  void clear_write_protect();
  // Shows the message of failure `code` of command `letter` on the current drive, if it
  // has one.
  void error_report(char letter, int code);
  // Whether the mounted volume claims more sectors than its image or partition holds.
  bool overruns_container() const;
  // The ID of the volume's current directory.
  std::uint32_t current_directory() const;

  // The name of the volume the last look at the current drive found; empty when it found
  // none.
  std::string volume_name() const;

  // Lays a new empty volume named `label` (cut to kFormatLabelMax characters) on the
  // medium in `drive`, the current drive staying current. 0 on success, else the
  // format's failure.
  static constexpr std::size_t kFormatLabelMax = 26;
  int format_drive(std::uint16_t drive, const std::string& label);
  // Reads `count` sectors from `first` of `drive` into `out`, the current drive staying
  // current. count * 512, or -1.
  std::int32_t read_sectors(std::uint16_t drive, std::uint32_t first, std::uint32_t count,
                            std::uint8_t* out);

  // Writes back what the volume holds unwritten (bitmap, trees, master directory block).
  // 0, or the failure.
  int flush();
  // Makes every write to the images so far durable. 0, or -1 when one failed or an image
  // was replaced under the session.
  int sync();
  // Releases the mounted volume (written back first) and makes the images' writes
  // durable; the next command mounts afresh.
  void release();

 private:
  std::unique_ptr<ReportState> report_;
  std::unique_ptr<ImageDisk> disk_;
  std::unique_ptr<HostFs> host_;
  std::unique_ptr<VolumeState> vs_;
};

}  // namespace ferry::engine

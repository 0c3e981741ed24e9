// Disk services over disk images and raw devices: a drive map gives each BIOS drive
// number a file, whose 512-byte sectors the drive then holds.
//
// Every drive has 18 sectors per track and 2 heads, with as many cylinders as the
// image needs (at least 80 on a diskette drive); diskette drives (0, 1) report drive
// type 4, cartridge drives (0x80-0x86) type 0. One geometry for every drive keeps a
// caller that has not yet queried the parameters on the same sector mapping.
//
// The medium is looked at on every call: a missing file is "no medium", and a file that
// was replaced, resized or modified by someone else since the last look raises the
// change line once.
//
// Within a batch (one command of ferry, one action of the window) a drive serves the
// file its first look of the batch found, and no other (a drive without a medium then
// stays without one): once that file is replaced,
// resized or modified by someone else, the drive has no medium until the batch ends, so
// that nothing more of the batch (no cached block of the old volume, no DiskCopy
// checksum) is written into either file.
//
// A DiskCopy 4.2 file (alone or in a MacBinary wrapper) is recognised by its header: the
// drive then holds the image's data sectors, its tag bytes stay untouched, and after
// writes the data checksum in the header is brought up to date by sync() and when the
// medium is closed. A stored checksum that does not match is a warning, not a refusal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "volume/disk_services.h"
#include "volume/diskcopy_image.h"

namespace ferry {

enum class ImageAccess {
  read_write,  // opened for writing when the file allows it and has a write permission
               // bit (a mode-444 image is protected, also for root); else write-protected
  read_only,   // never written, not even its modification time
};

// What the file behind a drive is taken for.
enum class ImageFormat {
  detect,  // a DiskCopy 4.2 image when its header says so, otherwise raw sectors
  raw,     // raw sectors from offset 0, whatever the file holds
};

struct ReportState;

class ImageDisk : public DiskServices {
 public:
  static constexpr std::uint16_t kSectorsPerTrack = 18;
  static constexpr std::uint16_t kHeads = 2;
  static constexpr std::uint32_t kDisketteSectors = 2880;
  static constexpr std::uint8_t kFormatFill = 0xF6;

  ImageDisk();
  ~ImageDisk() override;
  ImageDisk(const ImageDisk&) = delete;
  ImageDisk& operator=(const ImageDisk&) = delete;

  // Puts the file at `path` behind `drive` (replacing any earlier mapping). The file
  // need not exist yet: until it does, the drive has no medium.
  void map_drive(std::uint16_t drive, const std::string& path,
                 ImageAccess access = ImageAccess::read_write,
                 ImageFormat format = ImageFormat::detect);
  void unmap_drive(std::uint16_t drive);

  // Sectors the medium in `drive` holds now; 0 with no medium.
  std::uint32_t sector_count(std::uint16_t drive);
  std::uint32_t medium_sectors(std::uint16_t drive) override { return sector_count(drive); }
  // An image file opened for writing takes writes; one opened for reading only refuses
  // them; a device opened for writing is left to a write.
  int write_protection(std::uint16_t drive) override;
  // Whether the medium in `drive` can be written (mapped read-write and opened so).
  bool writable(std::uint16_t drive);

  // The DiskCopy image behind `drive`, when the medium there is one.
  std::optional<DiskCopyImage> diskcopy(std::uint16_t drive);
  // The checksum of that image's data as the file holds it now; nullopt when the medium
  // is no DiskCopy image or its data cannot be read.
  std::optional<std::uint32_t> diskcopy_data_checksum(std::uint16_t drive);
  // Where warnings about a medium go (a DiskCopy checksum that does not match); none
  // are shown without it.
  void set_report(ReportState* report) { report_ = report; }

  // How often the file behind a drive is looked at. By default every call looks. With
  // `on`, a drive is looked at on its first call after look_again() only and trusted
  // until the next: for a caller that runs one short command at a time and wants no
  // file-system lookup per transfer. The next look takes in this program's own writes
  // since the last one, so that they count as no change.
  void look_on_request(bool on) { look_on_request_ = on; }
  void look_again();

  // A batch of work on the drives' files, from begin_batch() to end_batch() (see the top
  // of this file). Within it every write looks at the file first, also on request. A
  // drive whose file changed under the batch shows, once, "The image PATH was replaced
  // or changed by another program; nothing more was written." and refuses every call
  // as "not ready" until the batch ends; its next look after the batch takes in the new
  // file as a change.
  void begin_batch();
  void end_batch();
  // Within a batch, the writes of one group (a flush, the data of one fork) look at the
  // file before the first of them only, and take their own writes into its identity
  // after the last. A group opened inside another ends with the outer one.
  void writes_together(bool on) override;
  // A file takes runs of up to kLongestRun sectors in one call.
  static constexpr std::uint32_t kLongestRun = 2048;
  std::uint32_t longest_run(std::uint16_t /*drive*/) override { return kLongestRun; }
  bool in_batch() const { return batch_; }
  // Whether the file behind `drive` changed under the current or the last batch.
  bool replaced(std::uint16_t drive) const;
  // The file mapped behind `drive`; empty when none is.
  std::string image_path(std::uint16_t drive) const;

  // Makes every write so far durable: stores pending DiskCopy checksums and syncs the
  // data (fdatasync). Returns 0, or -1 when one failed, or when a written file's name no
  // longer leads to the file that was written (another program replaced it meanwhile).
  int sync();

  BiosResult reset(std::uint16_t drive) override;
  BiosResult read(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                  std::uint8_t* buffer) override;
  BiosResult write(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                   const std::uint8_t* buffer) override;
  BiosResult verify(std::uint16_t drive, ChsAddress at, std::uint32_t count) override;
  BiosResult format_track(std::uint16_t drive, std::uint32_t cylinder, std::uint16_t head,
                          std::uint8_t sectors, const AddressField* fields) override;
  BiosResult get_params(std::uint16_t drive, BiosDriveParams& out) override;
  BiosResult media_change(std::uint16_t drive) override;
  BiosResult set_media(std::uint16_t drive, std::uint32_t max_cylinder,
                       std::uint8_t sectors_per_track, DisketteParamTable** table) override;
  DisketteParamTable* parameter_vector() override;
  void set_parameter_vector(DisketteParamTable* table) override;

 private:
  // What identifies the file behind a drive at one look.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Drive {
    std::string path;
    ImageAccess access = ImageAccess::read_write;
    ImageFormat format = ImageFormat::detect;
    int fd = -1;
    bool can_write = false;
    bool block_device = false;
    bool looked = false;          // looked at since it was mapped
    bool seen = false;            // the last look found a medium; identity describes it
    Identity identity;
    bool change_pending = false;  // the change line has a change to report
    std::uint64_t sectors = 0;
    bool dirty = false;           // written since the last sync
    std::uint64_t data_offset = 0;          // where sector 0 lies in the file
    std::optional<DiskCopyImage> diskcopy;  // the header, for a DiskCopy image
    bool checksum_stale = false;  // DiskCopy data written since the checksum was stored
    bool trusted = false;         // looked at since the last look_again (look_on_request)
    bool identity_stale = false;  // own writes not yet taken into the identity
    bool batch_looked = false;    // looked at in the current batch
    bool replaced = false;        // its file changed under the batch; no medium till its end
    bool group_looked = false;    // looked at before a write of the current group
    bool group_wrote = false;     // written in the current group, identity not yet taken in
    std::int64_t group_write_end_ns = 0;  // when its last write of the group returned
  };

  Drive* find(std::uint16_t drive);
  // Looks at the file behind `d`: reopens it when it was replaced or resized, closes it
  // when it is gone. Returns whether a medium is present.
  bool look(Drive& d);
  // Within a batch, a look that found another file than the batch's: the drive gives
  // the medium up for the rest of the batch. Returns false.
  bool give_up_replaced(Drive& d);
  // look(), always looking at the file within a batch (before a write).
  bool look_before_write(Drive& d);
  // Whether `d` was looked at before a write of the current group of writes and is
  // trusted until it ends.
  bool in_looked_group(const Drive& d) const;
  // After a group: its own writes into the identity, unless the file shows more.
  void take_in_group_writes(Drive& d);
  // Whether the file behind `d` is still the one open, as its identity says.
  bool unchanged(const Drive& d) const;
  bool open_medium(Drive& d);
  void close_medium(Drive& d);
  void note_own_write(Drive& d);
  // Recognises a DiskCopy image in the file just opened and checks its data checksum.
  void recognise_container(Drive& d, std::uint64_t size);
  bool data_checksum(Drive& d, std::uint32_t& sum);
  // Stores the checksum of the data as it is now. Returns false when it failed.
  bool store_checksum(Drive& d);
  void refresh_identity(Drive& d);
  // Whether the drive's path still names the file open behind it.
  bool names_opened_file(const Drive& d) const;
  // The absolute sector of `at`, or false when the address is not on the medium.
  bool sector_of(const Drive& d, ChsAddress at, std::uint32_t count, std::uint64_t& sector) const;
  bool transfer(Drive& d, bool reading, std::uint64_t sector, std::uint32_t count,
                std::uint8_t* buffer);

  std::map<std::uint16_t, Drive> drives_;
  DisketteParamTable default_table_;
  DisketteParamTable* vector_ = nullptr;
  ReportState* report_ = nullptr;
  // The files already warned about, as they were then: a drive mapped again (or a second
  // drive on the same file) does not repeat the warning.
  std::map<std::string, Identity> warned_;
  bool look_on_request_ = false;
  bool batch_ = false;
  bool grouped_ = false;
  int group_depth_ = 0;  // brackets of writes_together open within the batch
};

}  // namespace ferry

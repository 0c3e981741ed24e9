// The drive session: the drives, their images, the current drive and its volume state.
#include "engine/drive_session.h"

#include "files/mount.h"
#include "format/format_disk.h"
#include "format/medium_layout.h"
#include "host/host_fs.h"
#include "volume/disk_io.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/image_disk.h"
#include "volume/volume_io.h"
#include "volume/volume_state.h"

namespace ferry::engine {

namespace {

// Makes `drive` current for the life of the guard, then the drive that was.
class DriveSwap {
 public:
  // saved_ is initialised before the body overwrites vs.drive, so it holds the earlier drive. Only
  // the drive number is swapped; the rest of the volume state stays as it was.
  DriveSwap(VolumeState& vs, std::uint16_t drive) : vs_(vs), saved_(vs.drive) { vs.drive = drive; }
  ~DriveSwap() { vs_.drive = saved_; }
  // A copy would put the saved drive back when it died, while the first guard was still in use.
  DriveSwap(const DriveSwap&) = delete;
  DriveSwap& operator=(const DriveSwap&) = delete;

 private:
  VolumeState& vs_;
  std::uint16_t saved_;
};

}  // namespace

// The header repeats these values as literals of its own; a change on one side alone stops the
// build here.
static_assert(DriveSession::kDisketteSectors == ImageDisk::kDisketteSectors);
static_assert(DriveSession::kCartridge44Sectors == kCartridge44Sectors);
static_assert(DriveSession::kCartridge88Sectors == kCartridge88Sectors);
static_assert(DriveSession::kFormatLabelMax == kFormatLabelMax);

// The disk and the volume state hold plain pointers to objects the session owns. Members are
// destroyed in reverse order of declaration, so vs_ goes first and report_ last, and what they
// point to outlives them. Keep that order in the header.
DriveSession::DriveSession(std::map<char, std::string> dos_drives)
    : report_(std::make_unique<ReportState>()),
      disk_(std::make_unique<ImageDisk>()),
      host_(std::make_unique<HostFs>(std::move(dos_drives))),
      vs_(std::make_unique<VolumeState>()) {
  disk_->set_report(report_.get());
  vs_->disk = disk_.get();
  vs_->report = report_.get();
  vs_->host = host_.get();
}

// Defined here because the header only forward-declares HostFs, ImageDisk and VolumeState, and
// unique_ptr needs the complete types to delete them.
DriveSession::~DriveSession() = default;

std::uint16_t DriveSession::drive() const { return vs_->drive; }

// Sets the number only: the marks and remount_needed keep their values until medium_changed() or a
// later look at the drive.
void DriveSession::select_drive(std::uint16_t drive) { vs_->drive = drive; }

void DriveSession::attach_image(std::uint16_t drive, const std::string& path) { disk_->map_drive(drive, path); }

std::uint32_t DriveSession::sector_count(std::uint16_t drive) { return disk_->sector_count(drive); }

std::string DriveSession::image_path(std::uint16_t drive) const { return disk_->image_path(drive); }

void DriveSession::begin_batch() { disk_->begin_batch(); }

void DriveSession::end_batch() { disk_->end_batch(); }

bool DriveSession::in_batch() const { return disk_->in_batch(); }

bool DriveSession::replaced(std::uint16_t drive) const { return disk_->replaced(drive); }

bool DriveSession::has_medium() const { return !vs_->marks.no_disk; }

bool DriveSession::holds_mac_volume() const { return vs_->marks.mac_volume; }

// Leaves the no_disk mark as it was; the overload below sets it as well.
void DriveSession::medium_changed() { vs_->remount_needed = 1; }

void DriveSession::medium_changed(bool present) {
  vs_->marks.no_disk = !present;
  vs_->remount_needed = 1;
}

// Reads the master block held in memory, not the disk, and only when both marks say a Mac volume
// is there. The stored name starts with its length byte, so 4 followed by "Disk" becomes "Disk";
// the extra byte of the buffer is for the closing zero.
std::string DriveSession::volume_name() const {
  if (vs_->marks.no_disk || !vs_->marks.mac_volume) return {};
  char name[mdb::kVolumeNameMax + 1] = {};
  pstr_to_cstr(vs_->mdb.data() + mdb::kVolumeName, name, sizeof name);
  return name;
}

int DriveSession::reset() { return disk_reset(*vs_); }

int DriveSession::query_drive(std::uint16_t drive) { return disk_get_params(*vs_, drive); }

std::uint8_t DriveSession::drive_type() const { return vs_->geometry.drive_type; }

int DriveSession::change_line() { return disk_change_line(*vs_); }

int DriveSession::check_write_protect() { return disk_check_write_protect(*vs_); }

int DriveSession::state_message(bool show, int checks) { return disk_state_message(*vs_, show ? 1 : 0, checks); }

void DriveSession::clear_write_protect() { vs_->write_protected = 0; }

// The ferry:: is needed: without it the name would find this member, whose parameters do not
// match.
void DriveSession::error_report(char letter, int code) { ferry::error_report(*vs_, letter, code); }

bool DriveSession::overruns_container() const { return volume_overruns_container(*vs_); }

std::uint32_t DriveSession::current_directory() const { return current_dir_id(*vs_); }

// The guard puts the current drive back after the format's result has been taken, whether it
// succeeded or not.
int DriveSession::format_drive(std::uint16_t drive, const std::string& label) {
  DriveSwap swap(*vs_, drive);
  return format_with_label(*vs_, label.c_str());
}

std::int32_t DriveSession::read_sectors(std::uint16_t drive, std::uint32_t first, std::uint32_t count,
                                        std::uint8_t* out) {
  // Fork data a batch holds back reaches the disk before the disk is read as sectors.
  if (volume_write_held(*vs_) != 0) return -1;
  // Swapped only after the held data is written, so that write still runs with the session's own
  // current drive. If it fails, nothing is read.
  DriveSwap swap(*vs_, drive);
  return disk_io(*vs_, 1, first, count, out);
}

int DriveSession::flush() { return volume_flush(*vs_); }

int DriveSession::sync() { return disk_->sync(); }

// The order matters: releasing the volume writes to the image, and a sync made before it would not
// cover those writes. No result is returned; flush() and sync() give one.
void DriveSession::release() {
  volume_release(*vs_);
  disk_->sync();
}

}  // namespace ferry::engine

// Disk services over disk images and raw devices, one file per mapped BIOS drive.
#include "volume/image_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "volume/bytes.h"
#include "volume/drives.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {

namespace {

constexpr std::uint8_t kDiskette144Type = 4;
constexpr std::uint8_t kCartridgeType = 0;
constexpr std::uint32_t kDisketteCylinders = 80;
constexpr std::uint32_t kVerifyChunk = 128;  // sectors read per step of a verify
constexpr std::uint8_t kStatusWriteFault = 0xCC;
constexpr std::size_t kChecksumChunk = 64 * 1024;
// Writes of at least this many bytes start their write-back at once.
constexpr std::uint64_t kStartWritebackBytes = 128 * 1024;

// The 1.44 MB diskette parameter table: step rate and head unload, head load and DMA,
// motor-off delay, size code 2, 18 sectors, gap length, data length, format gap, fill
// byte, head settle time, motor start time.
constexpr std::uint8_t k144Table[11] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                        0xFF, 0x6C, 0xF6, 0x0F, 0x08};

BiosResult fail(std::uint8_t status) { return BiosResult{true, status}; }
BiosResult success() { return BiosResult{false, kBiosStatusOk}; }

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

ImageDisk::ImageDisk() {
  for (int i = 0; i < 11; ++i) default_table_.bytes[i] = k144Table[i];
  vector_ = &default_table_;
}

ImageDisk::~ImageDisk() {
  for (auto& [number, d] : drives_) {
    // Within a batch a DiskCopy checksum goes only into the file the batch worked on.
    if (batch_ && d.checksum_stale && !unchanged(d)) d.checksum_stale = false;
    close_medium(d);
  }
}

void ImageDisk::map_drive(std::uint16_t drive, const std::string& path, ImageAccess access,
                          ImageFormat format) {
  unmap_drive(drive);
  Drive d;
  d.path = path;
  d.access = access;
  d.format = format;
  drives_[drive] = d;
}

void ImageDisk::unmap_drive(std::uint16_t drive) {
  auto it = drives_.find(drive);
  if (it == drives_.end()) return;
  close_medium(it->second);
  drives_.erase(it);
}

std::string ImageDisk::image_path(std::uint16_t drive) const {
  auto it = drives_.find(drive);
  return it == drives_.end() ? std::string() : it->second.path;
}

void ImageDisk::begin_batch() {
  batch_ = true;
  for (auto& [number, d] : drives_) {
    d.batch_looked = false;
    d.replaced = false;
  }
}

void ImageDisk::end_batch() {
  group_depth_ = 0;  // every group ends with the batch
  writes_together(false);
  batch_ = false;
  for (auto& [number, d] : drives_) d.batch_looked = false;
}

bool ImageDisk::replaced(std::uint16_t drive) const {
  auto it = drives_.find(drive);
  return it != drives_.end() && it->second.replaced;
}

ImageDisk::Drive* ImageDisk::find(std::uint16_t drive) {
  auto it = drives_.find(drive);
  return it == drives_.end() ? nullptr : &it->second;
}

std::uint32_t ImageDisk::sector_count(std::uint16_t drive) {
  Drive* d = find(drive);
  if (d == nullptr || !look(*d)) return 0;
  return d->sectors > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(d->sectors);
}

bool ImageDisk::writable(std::uint16_t drive) {
  Drive* d = find(drive);
  return d != nullptr && look(*d) && d->can_write;
}

int ImageDisk::write_protection(std::uint16_t drive) {
  Drive* d = find(drive);
  if (d == nullptr || !look(*d)) return -1;
  // A device opened for writing may still refuse writes (set read-only): a write tells.
  if (d->can_write && d->block_device) return -1;
  return d->can_write ? 0 : 1;
}

std::optional<DiskCopyImage> ImageDisk::diskcopy(std::uint16_t drive) {
  Drive* d = find(drive);
  if (d == nullptr || !look(*d)) return std::nullopt;
  return d->diskcopy;
}

std::optional<std::uint32_t> ImageDisk::diskcopy_data_checksum(std::uint16_t drive) {
  Drive* d = find(drive);
  std::uint32_t sum = 0;
  if (d == nullptr || !look(*d) || !data_checksum(*d, sum)) return std::nullopt;
  return sum;
}

int ImageDisk::sync() {
  int result = 0;
  for (auto& [number, d] : drives_) {
    if (d.fd < 0) continue;
    // Within a batch the checksum is stored only into the batch's own file.
    if (d.checksum_stale && batch_ && !look_before_write(d)) {
      result = -1;
      continue;
    }
    if (d.checksum_stale && !store_checksum(d)) result = -1;
    if (!d.dirty) continue;
    if (fdatasync(d.fd) != 0) result = -1;
    else d.dirty = false;
    // The writes went to the file that was opened; when its name now leads elsewhere
    // (replaced or taken away by another program meanwhile), they are not where the
    // caller will look for them.
    if (!d.block_device && !names_opened_file(d)) result = -1;
  }
  return result;
}

bool ImageDisk::names_opened_file(const Drive& d) const {
  struct stat st{};
  return stat(d.path.c_str(), &st) == 0 && st.st_dev == d.identity.device && st.st_ino == d.identity.inode;
}

// --- the medium ---------------------------------------------------------------------

bool ImageDisk::open_medium(Drive& d) {
  struct stat st{};
  // Only regular files and block devices hold sectors; anything else (a folder, a pipe
  // that would block the open) is no medium.
  if (stat(d.path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
    return false;
  int fd = -1;
  bool can_write = false;
  // A file without any write permission bit is write-protected, also for a user (root)
  // whom the system would let write it: its owner has set it so.
  if (d.access == ImageAccess::read_write && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) {
    fd = open(d.path.c_str(), O_RDWR | O_CLOEXEC);
    can_write = fd >= 0;
  }
  if (fd < 0) fd = open(d.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Judge the file actually opened, not the name looked at before.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    close(fd);
    return false;
  }
  d.fd = fd;
  d.can_write = can_write;
  d.block_device = S_ISBLK(st.st_mode);
  std::int64_t size = st.st_size;
  if (d.block_device) {
    off_t end = lseek(fd, 0, SEEK_END);
    size = end < 0 ? 0 : end;
  }
  d.identity = Identity{d.block_device ? st.st_rdev : st.st_dev, st.st_ino, size,
                        d.block_device ? 0 : mtime_ns(st)};
  d.sectors = static_cast<std::uint64_t>(size) / kSectorSize;
  d.dirty = false;
  d.data_offset = 0;
  d.diskcopy.reset();
  d.checksum_stale = false;
  if (!d.block_device && d.format == ImageFormat::detect)
    recognise_container(d, static_cast<std::uint64_t>(size));
  return true;
}

void ImageDisk::recognise_container(Drive& d, std::uint64_t size) {
  std::uint8_t head[diskcopy::kProbeSize] = {};
  ssize_t n = pread(d.fd, head, sizeof head, 0);
  if (n <= 0) return;
  auto img = diskcopy_recognise(std::span<const std::uint8_t>(head, static_cast<std::size_t>(n)), size);
  if (!img) return;
  d.diskcopy = img;
  d.data_offset = img->data_offset();
  d.sectors = img->sectors();
  std::uint32_t sum = 0;
  if (data_checksum(d, sum) && sum == img->data_checksum) return;
  auto warned = warned_.find(d.path);
  if (warned != warned_.end() && warned->second == d.identity) return;
  warned_[d.path] = d.identity;
  message_box(report_,
              format_message("The DiskCopy image %s has a wrong data checksum (stored %08X, "
                             "data %08X); it may be damaged.",
                             d.path.c_str(), img->data_checksum, sum),
              MsgButtons::ok, MsgIcon::exclamation);
}

bool ImageDisk::data_checksum(Drive& d, std::uint32_t& sum) {
  if (!d.diskcopy) return false;
  std::vector<std::uint8_t> chunk(kChecksumChunk);
  std::uint64_t length = d.diskcopy->data_size;
  sum = 0;
  for (std::uint64_t done = 0; done < length;) {
    std::size_t step = length - done < chunk.size() ? static_cast<std::size_t>(length - done) : chunk.size();
    ssize_t n = pread(d.fd, chunk.data(), step, static_cast<off_t>(d.data_offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || n % 2 != 0) return false;
    sum = diskcopy_checksum(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)), sum);
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool ImageDisk::store_checksum(Drive& d) {
  std::uint32_t sum = 0;
  if (!d.diskcopy || !d.can_write || !data_checksum(d, sum)) return false;
  std::uint8_t field[4];
  put_be32(field, sum);
  off_t at = static_cast<off_t>(d.diskcopy->header_offset + diskcopy::kDataChecksum);
  if (pwrite(d.fd, field, sizeof field, at) != static_cast<ssize_t>(sizeof field)) return false;
  d.diskcopy->data_checksum = sum;
  d.checksum_stale = false;
  d.dirty = true;
  refresh_identity(d);
  return true;
}

void ImageDisk::close_medium(Drive& d) {
  if (d.fd >= 0) {
    if (d.checksum_stale) store_checksum(d);
    if (d.dirty) fdatasync(d.fd);
    close(d.fd);
  }
  d.fd = -1;
  d.can_write = false;
  d.sectors = 0;
  d.dirty = false;
}

void ImageDisk::look_again() {
  for (auto& [number, d] : drives_) d.trusted = false;
}

bool ImageDisk::unchanged(const Drive& d) const {
  struct stat st{};
  if (d.fd < 0 || stat(d.path.c_str(), &st) != 0) return false;
  if (d.block_device) {
    off_t end = lseek(d.fd, 0, SEEK_END);
    return Identity{st.st_rdev, st.st_ino, end < 0 ? 0 : end, 0} == d.identity;
  }
  return Identity{st.st_dev, st.st_ino, st.st_size, mtime_ns(st)} == d.identity;
}

bool ImageDisk::give_up_replaced(Drive& d) {
  d.replaced = true;
  d.trusted = false;
  // Neither the old file nor the new one gets the checksum of what the batch wrote.
  d.checksum_stale = false;
  close_medium(d);
  message_box(report_,
              format_message("The image %s was replaced or changed by another program; "
                             "nothing more was written.",
                             d.path.c_str()),
              MsgButtons::ok, MsgIcon::stop);
  return false;
}

bool ImageDisk::look_before_write(Drive& d) {
  if (in_looked_group(d)) return true;
  if (batch_) d.trusted = false;
  const bool present = look(d);
  d.group_looked = grouped_ && present;
  return present;
}

bool ImageDisk::in_looked_group(const Drive& d) const {
  return grouped_ && d.group_looked && d.fd >= 0 && !d.replaced;
}

void ImageDisk::writes_together(bool on) {
  if (!batch_) on = false;
  if (on && group_depth_++ > 0) return;
  if (!on && group_depth_ > 1) {
    --group_depth_;
    return;
  }
  if (!on) {
    group_depth_ = 0;
    for (auto& [number, d] : drives_) {
      if (d.group_wrote && d.fd >= 0) take_in_group_writes(d);
      d.group_looked = d.group_wrote = false;
    }
  }
  grouped_ = on;
}

void ImageDisk::take_in_group_writes(Drive& d) {
  if (d.block_device) return;
  struct stat st{};
  if (fstat(d.fd, &st) != 0) return;
  const Identity now{st.st_dev, st.st_ino, st.st_size, mtime_ns(st)};
  // The group's writes moved only the modification time, to no later than the end of
  // its last write. Anything else is another program's change: the identity stays as
  // it was, so that the next look meets the change.
  if (now.device != d.identity.device || now.inode != d.identity.inode || now.size != d.identity.size ||
      now.mtime_ns > d.group_write_end_ns)
    return;
  d.identity = now;
  if (!d.diskcopy) d.sectors = static_cast<std::uint64_t>(st.st_size) / kSectorSize;
}

bool ImageDisk::look(Drive& d) {
  if (batch_ && d.replaced) return false;
  if (in_looked_group(d)) return true;  // the group's first write looked
  if (look_on_request_ && d.trusted) return d.seen;
  d.trusted = look_on_request_;
  struct stat st{};
  bool present = stat(d.path.c_str(), &st) == 0;
  if (present && d.fd >= 0) {
    Identity now{st.st_dev, st.st_ino, st.st_size, mtime_ns(st)};
    // This program's own writes since the last look moved only the modification time.
    if (d.identity_stale && !d.block_device && now.device == d.identity.device &&
        now.inode == d.identity.inode && now.size == d.identity.size)
      d.identity.mtime_ns = now.mtime_ns;
    d.identity_stale = false;
    if (d.block_device) {
      off_t end = lseek(d.fd, 0, SEEK_END);
      now = Identity{st.st_rdev, st.st_ino, end < 0 ? 0 : end, 0};
    }
    if (now == d.identity) {
      d.batch_looked = batch_;
      return true;
    }
  }
  // Within a batch only the file of its first look is served; a drive that had no
  // medium then has none until the batch ends.
  if (batch_ && d.batch_looked) return d.seen ? give_up_replaced(d) : false;
  // First look, a replaced or changed file, or no file at all: start over. Any
  // difference from an earlier look (a medium taken out, put in or replaced) is a change;
  // the first look of a mapping has nothing to compare with.
  bool had_medium = d.seen;
  close_medium(d);
  d.seen = present && open_medium(d);
  if (d.looked && (had_medium || d.seen)) d.change_pending = true;
  d.looked = true;
  d.batch_looked = batch_;
  return d.seen;
}

void ImageDisk::note_own_write(Drive& d) {
  d.dirty = true;
  if (d.diskcopy) d.checksum_stale = true;
  // A trusted drive takes its own writes in at its next look; within a batch they are
  // taken in at once, so that the look before the next write sees any other change.
  if (look_on_request_ && d.trusted && !batch_) {
    d.identity_stale = true;
    return;
  }
  // Within a group of writes, taken in after its last write.
  if (in_looked_group(d)) {
    struct timespec end{};
    clock_gettime(CLOCK_REALTIME, &end);
    d.group_write_end_ns = std::int64_t{end.tv_sec} * 1000000000 + end.tv_nsec;
    d.group_wrote = true;
    return;
  }
  refresh_identity(d);
}

void ImageDisk::refresh_identity(Drive& d) {
  d.identity_stale = false;
  if (d.block_device) return;
  // Our own writes move the modification time; they are no change of medium.
  struct stat st{};
  if (fstat(d.fd, &st) == 0) {
    d.identity = Identity{st.st_dev, st.st_ino, st.st_size, mtime_ns(st)};
    if (!d.diskcopy) d.sectors = static_cast<std::uint64_t>(st.st_size) / kSectorSize;
  }
}

bool ImageDisk::sector_of(const Drive& d, ChsAddress at, std::uint32_t count,
                          std::uint64_t& sector) const {
  if (at.sector < 1 || at.sector > kSectorsPerTrack || at.head >= kHeads) return false;
  sector = (std::uint64_t{at.cylinder} * kHeads + at.head) * kSectorsPerTrack + at.sector - 1;
  return sector + count <= d.sectors;
}

bool ImageDisk::transfer(Drive& d, bool reading, std::uint64_t sector, std::uint32_t count,
                         std::uint8_t* buffer) {
  std::uint64_t total = std::uint64_t{count} * kSectorSize;
  off_t offset = static_cast<off_t>(d.data_offset + sector * kSectorSize);
  std::uint64_t done = 0;
  while (done < total) {
    ssize_t n = reading ? pread(d.fd, buffer + done, total - done, offset + static_cast<off_t>(done))
                        : pwrite(d.fd, buffer + done, total - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
#ifdef SYNC_FILE_RANGE_WRITE
  // A long write starts on its way to the disk at once, so that the sync that makes the
  // command durable has less left to wait for. Only a start: the sync still decides.
  if (!reading && total >= kStartWritebackBytes)
    (void)sync_file_range(d.fd, offset, static_cast<off_t>(total), SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

// --- the services -------------------------------------------------------------------

BiosResult ImageDisk::reset(std::uint16_t drive) {
  return find(drive) ? success() : fail(kBiosStatusBadCommand);
}

BiosResult ImageDisk::read(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                           std::uint8_t* buffer) {
  Drive* d = find(drive);
  if (d == nullptr) return fail(kBiosStatusBadCommand);
  if (!look(*d)) return fail(kBiosStatusTimeout);
  std::uint64_t sector = 0;
  if (count == 0 || buffer == nullptr || !sector_of(*d, at, count, sector))
    return fail(kBiosStatusSectorNotFound);
  return transfer(*d, true, sector, count, buffer) ? success() : fail(kBiosStatusReadError);
}

BiosResult ImageDisk::write(std::uint16_t drive, ChsAddress at, std::uint32_t count,
                            const std::uint8_t* buffer) {
  Drive* d = find(drive);
  if (d == nullptr) return fail(kBiosStatusBadCommand);
  if (!look_before_write(*d)) return fail(kBiosStatusTimeout);
  if (!d->can_write) return fail(kBiosStatusWriteProtected);
  std::uint64_t sector = 0;
  if (count == 0 || buffer == nullptr || !sector_of(*d, at, count, sector))
    return fail(kBiosStatusSectorNotFound);
  bool ok = transfer(*d, false, sector, count, const_cast<std::uint8_t*>(buffer));
  note_own_write(*d);
  return ok ? success() : fail(kStatusWriteFault);
}

BiosResult ImageDisk::verify(std::uint16_t drive, ChsAddress at, std::uint32_t count) {
  Drive* d = find(drive);
  if (d == nullptr) return fail(kBiosStatusBadCommand);
  if (!look(*d)) return fail(kBiosStatusTimeout);
  std::uint64_t sector = 0;
  if (count == 0 || !sector_of(*d, at, count, sector)) return fail(kBiosStatusSectorNotFound);
  std::vector<std::uint8_t> scratch(kVerifyChunk * kSectorSize);
  for (std::uint32_t done = 0; done < count;) {
    std::uint32_t step = count - done < kVerifyChunk ? count - done : kVerifyChunk;
    if (!transfer(*d, true, sector + done, step, scratch.data())) return fail(kBiosStatusReadError);
    done += step;
  }
  return success();
}

BiosResult ImageDisk::format_track(std::uint16_t drive, std::uint32_t cylinder,
                                   std::uint16_t head, std::uint8_t sectors,
                                   const AddressField* fields) {
  Drive* d = find(drive);
  // Cartridges are never formatted physically.
  if (d == nullptr || is_cartridge_drive(drive)) return fail(kBiosStatusBadCommand);
  if (!look_before_write(*d)) return fail(kBiosStatusTimeout);
  if (!d->can_write) return fail(kBiosStatusWriteProtected);
  if (fields == nullptr || sectors == 0 || sectors > kSectorsPerTrack || head >= kHeads)
    return fail(kBiosStatusBadCommand);
  // An image may grow to a full diskette while it is formatted, never beyond; a DiskCopy
  // image keeps the size its header gives.
  std::uint64_t limit = d->sectors > kDisketteSectors || d->diskcopy ? d->sectors : kDisketteSectors;
  std::uint64_t track = (std::uint64_t{cylinder} * kHeads + head) * kSectorsPerTrack;
  if (track + kSectorsPerTrack > limit) return fail(kBiosStatusSectorNotFound);
  // A raw device is a diskette that is formatted already.
  if (d->block_device) return success();

  // A track past the end grows the file: the sectors it holds count at once.
  const bool grows = track + kSectorsPerTrack > d->sectors;
  std::uint8_t fill = vector_ != nullptr ? vector_->bytes[kDptFillByte] : kFormatFill;
  std::vector<std::uint8_t> blank(kSectorSize, fill);
  for (std::uint8_t i = 0; i < sectors; ++i) {
    std::uint8_t s = fields[i].sector;
    if (s < 1 || s > kSectorsPerTrack) return fail(kBiosStatusSectorNotFound);
    if (!transfer(*d, false, track + s - 1, 1, blank.data())) {
      note_own_write(*d);
      if (grows) refresh_identity(*d);
      return fail(kStatusWriteFault);
    }
  }
  note_own_write(*d);
  if (grows) refresh_identity(*d);
  return success();
}

BiosResult ImageDisk::get_params(std::uint16_t drive, BiosDriveParams& out) {
  Drive* d = find(drive);
  if (d == nullptr) return fail(kBiosStatusBadCommand);
  look(*d);
  std::uint64_t per_cylinder = std::uint64_t{kSectorsPerTrack} * kHeads;
  std::uint64_t cylinders = (d->sectors + per_cylinder - 1) / per_cylinder;
  bool diskette = !is_cartridge_drive(drive);
  if (diskette && cylinders < kDisketteCylinders) cylinders = kDisketteCylinders;
  if (cylinders == 0) cylinders = 1;
  out.drive_type = diskette ? kDiskette144Type : kCartridgeType;
  out.sectors_per_track = static_cast<std::uint8_t>(kSectorsPerTrack);
  out.max_head = static_cast<std::uint8_t>(kHeads - 1);
  out.max_cylinder = static_cast<std::uint32_t>(cylinders - 1);
  return success();
}

BiosResult ImageDisk::media_change(std::uint16_t drive) {
  Drive* d = find(drive);
  if (d == nullptr) return fail(kBiosStatusBadCommand);
  if (!look(*d)) return fail(kBiosStatusTimeout);
  if (d->change_pending) {
    d->change_pending = false;
    return fail(kBiosStatusMediaChanged);
  }
  return success();
}

BiosResult ImageDisk::set_media(std::uint16_t drive, std::uint32_t max_cylinder,
                                std::uint8_t sectors_per_track, DisketteParamTable** table) {
  Drive* d = find(drive);
  if (d == nullptr || is_cartridge_drive(drive)) return fail(kBiosStatusBadCommand);
  if (!look(*d)) return fail(kBiosStatusTimeout);
  if (max_cylinder != kDisketteCylinders - 1 || sectors_per_track != kSectorsPerTrack)
    return fail(kBiosStatusBadCommand);
  if (table != nullptr) *table = &default_table_;
  return success();
}

DisketteParamTable* ImageDisk::parameter_vector() { return vector_; }

void ImageDisk::set_parameter_vector(DisketteParamTable* table) { vector_ = table; }

}  // namespace ferry

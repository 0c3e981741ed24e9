// The Volume handle: opening an image with its lock, the volume's description and
// listing, batches and the check.
#include "engine/volume.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "engine/session.h"
#include "files/catalog_record.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/drives.h"
#include "volume/flush.h"
#include "volume/foreign_medium.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {


}  // namespace

Volume::Volume(std::unique_ptr<State> state) : s_(std::move(state)) {}

Volume::~Volume() {
  if (!s_) return;
  if (s_->explicit_batch) commit();
  s_->disk->end_batch();
}

Result<std::unique_ptr<Volume>> Volume::open(const std::string& image, const OpenOptions& options) {
  struct stat st {};
  if (::stat(image.c_str(), &st) != 0)
    return error(Fault::unavailable, image + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode))
    return error(Fault::unavailable, image + ": is a folder, not a disk image");
  if (options.partition < 1) return error(Fault::usage, "partitions count from 1");

  auto s = std::make_unique<State>();
  s->image = image;
  s->partition = options.partition;
  s->sink.on_message = options.on_message;
  const bool read_only = options.access == Access::read_only;
  switch (s->lock.acquire(image, read_only ? LockKind::shared : LockKind::exclusive, options.wait)) {
    case LockResult::held: break;
    case LockResult::busy: return error(Fault::busy, image_in_use_text(image));
    case LockResult::unavailable:
      return error(Fault::unavailable, image + ": " + std::strerror(s->lock.error()));
  }
  // One operation at a time: the image is looked at once per command, not per transfer.
  // The handle's life is one batch: once the image is replaced or changed by another
  // program, nothing more is written to it.
  s->disk->look_on_request(true);
  s->disk->begin_batch();
  s->report.sink = &s->sink;
  s->disk->set_report(&s->report);
  s->vs.disk = s->disk.get();
  s->vs.report = &s->report;
  s->vs.host = s->host.get();

  const ImageAccess access = read_only ? ImageAccess::read_only : ImageAccess::read_write;
  s->disk->map_drive(kFirstCartridgeDrive, image, access);
  if (s->disk->sector_count(kFirstCartridgeDrive) == ImageDisk::kDisketteSectors) {
    s->disk->unmap_drive(kFirstCartridgeDrive);
    s->disk->map_drive(kDriveA, image, access);
    s->vs.drive = kDriveA;
  } else {
    s->vs.drive = kFirstCartridgeDrive;
  }
  s->vs.partition_number = 1;
  s->vs.remount_needed = 1;
  if (options.batch) {
    s->explicit_batch = true;
    volume_batch_begin(s->vs);
  }
  Run run(*s);
  if (disk_get_params(s->vs, s->vs.drive) < 0) return command_error(*s, 'i', ERR_DISK);
  if (options.partition != 1) {
    PartitionFound found;
    const std::int16_t r = op_partition(fresh(*s), s->partition, true, found);
    if (r < 0) return command_error(*s, 'A', r);
    if (r == 0)
      return error(Fault::unavailable,
                   image + " has no HFS partition " + std::to_string(options.partition));
  }
  const std::int16_t r = op_check(fresh(*s));
  if (r < 0) {
    // What the message says depends on whether a medium was there at all.
    s->vs.marks.no_disk = !is_cartridge_drive(s->vs.drive) && disk_change_line(s->vs) < 0;
    s->vs.marks.mac_volume = false;
    Error e = command_error(*s, 'f', r);
    if (e.fault == Fault::failed) e.fault = Fault::unavailable;
    return e;
  }
  s->vs.marks.no_disk = false;
  s->vs.marks.mac_volume = true;
  Status done = run.finish(Done{});
  if (!done) return done.error();
  return std::unique_ptr<Volume>(new Volume(std::move(s)));
}

Result<VolumeInfo> Volume::info() {
  Run run(*s_);
  VolumeHere v;
  const std::int16_t r = op_volume_here(fresh(*s_), v);
  if (r < 0) return command_error(*s_, 'v', r);
  VolumeInfo out;
  out.name = v.name;
  out.total_sectors = v.total_sectors;
  out.free_sectors = v.free_sectors;
  out.block_size = s_->vs.block_size;
  out.allocation_blocks = be16(s_->vs.mdb.data() + mdb::kTotalBlocks);
  out.partition_start = s_->vs.partition_start;
  out.wraps_hfs_plus = hfs_wraps_hfs_plus(s_->vs);
  out.write_protected = s_->vs.write_protected != 0;
  return out;
}

Result<std::vector<Entry>> Volume::list(const MacPath& dir, bool all) {
  Run run(*s_);
  Result<std::uint32_t> id = enter(*s_, dir);
  if (!id) return id.error();
  std::vector<Entry> out;
  // The listing ends with result 0 past the directory's last entry.
  for (std::int32_t i = 1; i < INT32_MAX; ++i) {
    Listed l;
    const std::int16_t r = op_list(fresh(*s_), i, l);
    if (r < 0) return command_error(*s_, 'l', r);
    if (r == 0) break;
    // The Finder's desktop files of the root.
    if (!all && is_desktop_entry(l.parent, l.name.c_str())) continue;
    out.push_back(entry_of(l, *id));
  }
  for (Entry& e : out)
    if (auto bad = read_details(*s_, e)) return *bad;
  return out;
}

Result<Entry> Volume::lookup(const MacPath& path) {
  Run run(*s_);
  return enter_and_find(*s_, path);
}

Status Volume::begin() {
  if (s_->explicit_batch) return error(Fault::usage, "a batch is open already");
  s_->explicit_batch = true;
  // The operations leave their changes in the block cache for commit(), writing back
  // part way only when the cache gets crowded or the order of the writes needs it.
  volume_batch_begin(s_->vs);
  return Done{};
}

Status Volume::commit() {
  if (!s_->explicit_batch) return error(Fault::usage, "no batch is open");
  s_->explicit_batch = false;
  const int flushed = volume_batch_end(s_->vs);
  Status synced = sync(*s_);
  if (!synced) return synced;
  if (flushed != 0) return error(Fault::failed, s_->image + ": the changes could not be written");
  return Done{};
}

Result<CheckReport> Volume::check() {
  // The same findings as check_all(), without the count of problems.
  Result<FullCheck> full = check_all();
  if (!full) return full.error();
  CheckReport out;
  out.problems = std::move(full->problems);
  out.files = full->files;
  out.directories = full->directories;
  out.used_blocks = full->used_blocks;
  out.free_blocks = full->free_blocks;
  return out;
}

}  // namespace ferry::engine

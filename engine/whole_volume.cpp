// The Volume handle's operations on the volume as a whole: whether it can be written,
// its name, its next catalog ID, and the full check with the image's checksum.
#include <sys/stat.h>

#include <cstdio>

#include "btree/check.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "files/volume_rename.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/drives.h"
#include "volume/hfs_format.h"
#include "volume/volume_io.h"

namespace ferry::engine {

namespace {

constexpr int kStateWritable = 4;  // the writable check of disk_state_message

}  // namespace

Status Volume::writable() {
  VolumeState& vs = s_->vs;
  if (!vs.write_protected) return Done{};
  // A volume longer than its partition (or the image) is never written; say why.
  if (volume_overruns_container(vs))
    return error(Fault::write_protected,
                 s_->image + ": " + volume_overrun_text(vs) + "; it is write-protected");
  if (!is_cartridge_drive(vs.drive)) {
    // The diskette's refusal as the window words it, taken rather than shown.
    vs.marks.write_protect = true;
    auto shown = std::move(s_->sink.on_message);
    s_->sink.on_message = nullptr;
    s_->sink.last_message.clear();
    disk_state_message(vs, 1, kStateWritable);
    s_->sink.on_message = std::move(shown);
    return error(Fault::write_protected, s_->sink.last_message, 1);
  }
  return error(Fault::write_protected, s_->image + ": the volume is write-protected");
}

Status Volume::set_volume_name(const std::string& name) {
  if (name.empty() || name.size() > mdb::kVolumeNameMax || name.find(':') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return error(Fault::usage, "not a volume name");
  if (Status w = writable(); !w) return w;
  Run run(*s_);
  if (volume_rename(s_->vs, name.c_str()) != kRenameDone)
    return run.finish(error(Fault::failed,
                            "the volume could not be renamed (its catalog could not be changed)"));
  return run.finish(Done{});
}

Volume::Container Volume::container() {
  if (const auto image = s_->disk->diskcopy(s_->vs.drive))
    return image->macbinary ? Container::macbinary_diskcopy : Container::diskcopy;
  struct stat st {};
  const bool device =
      ::stat(s_->image.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
  return device ? Container::device : Container::raw;
}

Result<std::uint32_t> Volume::next_catalog_id() {
  return be32(s_->vs.mdb.data() + mdb::kNextId);
}

Result<Volume::FullCheck> Volume::check_all() {
  Run run(*s_);
  FullCheck out;
  CheckCounts counts;
  if (volume_check(s_->vs, out.problems, counts) < 0)
    return error(Fault::failed, "the volume cannot be checked");
  out.count = counts.problems;
  out.files = counts.files;
  out.directories = counts.directories;
  out.used_blocks = counts.used_blocks;
  out.free_blocks = counts.free_blocks;
  // A DiskCopy image whose data does not match the checksum in its header: DiskCopy-aware
  // tools refuse it, so it counts as a problem, before those of the volume it holds.
  if (const auto image = s_->disk->diskcopy(s_->vs.drive)) {
    const auto sum = s_->disk->diskcopy_data_checksum(s_->vs.drive);
    char line[128] = {};
    if (!sum) {
      std::snprintf(line, sizeof line, "DiskCopy image: the data cannot be read for its checksum");
    } else if (*sum != image->data_checksum) {
      std::snprintf(line, sizeof line, "DiskCopy image: data checksum %08X, the header holds %08X",
                    static_cast<unsigned>(*sum), static_cast<unsigned>(image->data_checksum));
    }
    if (line[0] != '\0') {
      out.problems.insert(out.problems.begin(), line);
      ++out.count;
    }
  }
  return out;
}

}  // namespace ferry::engine

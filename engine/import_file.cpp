// The Volume handle's copies in of host files that the front end reads itself: a fork
// from a byte source, an AppleSingle or AppleDouble file's parts, a Finder side file,
// and what the host file gives the Mac file after its fork (dates, type and creator,
// the default-Finder step), and a host folder's dates on its Mac folder.
#include "engine/full_copy.h"
#include "engine/reported_error.h"
#include "engine/session.h"
#include "files/apple_file_transfer.h"
#include "files/file_info.h"
#include "files/folder_info.h"
#include "files/fork_transfer.h"
#include "files/mount.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {

// What the copy's progress counts against.
void count_against(VolumeState& vs, ForkSelector part, std::uint64_t length) {
  // Without a report state there is nothing to count in, and the copy runs all the same.
  if (ReportState* rs = vs.report) {
    rs->fork_selector = part;
    // Both lengths get the same figure, so the total is right whichever fork is selected.
    rs->entry_data_length = rs->entry_resource_length = static_cast<std::uint32_t>(length);
  }
}

}  // namespace

Status Volume::import_fork_here(const std::string& mac_name, Fork fork, std::uint32_t length,
                                const ByteSource& source) {
  // Refused before the Run opens: the other Fork values do not name one fork that a single byte
  // source could fill.
  if (fork != Fork::data && fork != Fork::resource)
    return error(Fault::usage, "a fork is data or resource");
  Run run(*s_);
  // Asked before the progress is set and any byte is taken from the source, so a protected volume
  // gives its own error rather than a failed transfer.
  if (std::optional<Error> e = refuse_write_protected(*s_)) return *e;
  const bool data = fork == Fork::data;
  count_against(s_->vs, data ? ForkSelector::data : ForkSelector::resource, length);
  // The flag is 1 for the data fork and 0 for the resource fork. The answer is only yes or no, so
  // a failure is reported under the general transfer code.
  if (fork_import(s_->vs, mac_name.c_str(), data ? 1 : 0, length, source)) return run.finish(Done{});
  return run.finish(reported_error(*s_, 'q', ERR_TRANSFER));
}

Status Volume::import_apple_here(const std::string& mac_name, const AppleFileParts& parts,
                                 std::uint32_t data_length, const ByteSource& data,
                                 const ByteSource& resource) {
  Run run(*s_);
  if (std::optional<Error> e = refuse_write_protected(*s_)) return *e;
  // Progress starts on the data fork with its length; the resource fork's length is not known
  // here.
  count_against(s_->vs, ForkSelector::data, data_length);
  const std::int16_t r = apple_file_to_mac(s_->vs, mac_name.c_str(), parts, data_length, data, resource);
  if (r >= 0) return run.finish(Done{});
  return run.finish(reported_error(*s_, 'q', r));
}

Status Volume::import_finder_file_here(const std::string& mac_name, const std::string& dos_path,
                                       std::uint64_t length) {
  Run run(*s_);
  if (std::optional<Error> e = refuse_write_protected(*s_)) return *e;
  // A copy of one part. The finder step stays at none, and copy_to_mac_parts would not apply one
  // after this part anyway, so the type and creator from the file stand.
  ToMacCopy copy;
  copy.mac_name = mac_name;
  copy.parts = {{ForkSelector::finder_file, dos_path, length}};
  const std::int16_t r = copy_to_mac_parts(s_->vs, copy);
  if (r >= 0) return run.finish(Done{});
  return run.finish(reported_error(*s_, 'q', r));
}

// Reads the file's record, lays over it the fields that info holds and stores it back, so a field
// left unset keeps its value. The file must already be in the current directory, which is why this
// follows the fork's copy.
Status Volume::import_info_here(const std::string& mac_name, const ImportedInfo& info) {
  Run run(*s_);
  const std::uint32_t dir = current_dir_id(s_->vs);
  MacFileInfo file;
  // Only 1 is a file's record. A missing name (0) or a directory (-2), as find_by_key reads these
  // results, ends here with nothing changed, so run.finish is not called.
  if (file_info_read(s_->vs, dir, mac_name.c_str(), file) != 1)
    return error(Fault::failed, "the file's record cannot be read");
  if (info.created) file.create_date = *info.created;
  if (info.modified) file.modify_date = *info.modified;
  if (info.type) file.type = *info.type;
  if (info.creator) file.creator = *info.creator;
  if (file_info_store(s_->vs, dir, mac_name.c_str(), file) != 0)
    return run.finish(error(Fault::failed, "the file's record could not be changed"));
  return run.finish(Done{});
}

Status Volume::finder_step_here(const std::string& mac_name, const FinderStep& step) {
  // A step with nothing to do succeeds before a Run opens, without touching the volume.
  if (!finder_step_active(step)) return Done{};
  Run run(*s_);
  const std::int16_t r = apply_finder_step(s_->vs, mac_name, step);
  if (r >= 0) return run.finish(Done{});
  return run.finish(error(Fault::failed, "the type and creator could not be set"));
}

Status Volume::import_folder_info_here(std::uint32_t parent, const std::string& name,
                                       std::uint32_t modified, const AppleFileParts* parts) {
  Run run(*s_);
  MacFolderInfo info;
  if (folder_info_read(s_->vs, parent, name.c_str(), info) != 1)
    return error(Fault::not_found, "no such directory");
  // Only this date is replaced; the rest of the record goes back as it was read.
  info.modify_date = modified;
  // The date is stored first, and the parts are applied only if that worked. Null parts mean the
  // date alone.
  if (folder_info_store(s_->vs, parent, name.c_str(), info) != 0 ||
      (parts != nullptr && apple_parts_to_folder(s_->vs, parent, name.c_str(), *parts) != 0))
    return run.finish(error(Fault::failed, "the directory's record could not be changed"));
  return run.finish(Done{});
}

}  // namespace ferry::engine

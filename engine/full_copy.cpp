// The full Mac copy's parts and the default-Finder step, over the copy operations.
#include "engine/full_copy.h"

#include "engine/default_finder.h"
#include "engine/operations.h"
#include "files/file_info.h"
#include "files/mount.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {

// Keeps the batch's bytes done of the files before this one through a copy.
class BatchBase {
 public:
  explicit BatchBase(ReportState* rs) : rs_(rs), base_(rs ? rs->batch_done : 0) {}
  // Puts the count back on every way out, so the bytes of this file are not left in it.
  ~BatchBase() {
    if (rs_) rs_->batch_done = base_;
  }
  // Sets the count from the base and does not add to it. With a base of 1000 and a data fork of
  // 300 bytes, the resource fork starts at 1300.
  void advance_to(std::uint64_t forks_before) {
    if (rs_) rs_->batch_done = base_ + forks_before;
  }

 private:
  ReportState* rs_;
  std::uint64_t base_;
};

// One part of a Mac file to the host.
std::int16_t part_to_host(VolumeState& vs, const ToHostCopy& copy, ForkSelector part,
                          const std::string& host_name) {
  if (ReportState* rs = vs.report) {
    rs->fork_selector = part;
    rs->entry_data_length = copy.data_length;
    rs->entry_resource_length = copy.resource_length;
  }
  // A caller's copy_part takes the place of the copy operation; Volume::export_full_copy uses it
  // to write the host files itself. The report fields above are set either way.
  if (copy.copy_part) return copy.copy_part(part, host_name);
  return op_copy_to_host(vs, copy.text, part, copy.dir_id, copy.mac_name, host_name);
}

// One host file into its part of a Mac file.
std::int16_t part_to_mac(VolumeState& vs, const ToMacCopy& copy, const ToMacPart& part) {
  if (ReportState* rs = vs.report) {
    rs->fork_selector = part.part;
    // Each part comes from a host file of its own, so its length is set for both forks and
    // `part.part` says which one is meant.
    rs->entry_data_length = rs->entry_resource_length = static_cast<std::uint32_t>(part.length);
  }
  return op_copy_to_mac(vs, copy.text, part.part, copy.mac_name, part.dos_path);
}

bool cancelled(const VolumeState& vs) { return vs.report != nullptr && vs.report->cancel_requested; }

}  // namespace

std::int16_t copy_to_host_parts(VolumeState& vs, const ToHostCopy& copy) {
  BatchBase batch(vs.report);
  // The `before` hook, the copy, then the `after` hook, which sees the result and decides whether
  // to go on. Without that hook the copy goes on even after a failure, unlike copy_to_mac_parts.
  const auto run = [&](ForkSelector part, const std::string& host_name) {
    if (copy.hooks.before) copy.hooks.before(part);
    const std::int16_t r = part_to_host(vs, copy, part, host_name);
    const bool go_on = copy.hooks.after ? copy.hooks.after(part, r) : true;
    return std::pair{r, go_on};
  };
  // A single part goes to host_name exactly as given, without a side file's name, and there is no
  // next part for go_on to matter to.
  if (!copy.full) return run(copy.part, copy.host_name).first;

  std::int16_t first_failure = 0, last = 0;
  std::uint64_t forks_before = 0;
  for (const ForkSelector part : kFullCopyParts) {
    batch.advance_to(forks_before);
    const auto [r, go_on] = run(part, side_file_name(copy.host_name, part));
    last = r;
    if (r < 0 && first_failure == 0) first_failure = r;
    if (!go_on || cancelled(vs)) break;
    // Added even if the part failed, so the next part's progress starts where it would have after
    // a complete copy.
    forks_before += part == ForkSelector::data       ? copy.data_length
                    : part == ForkSelector::resource ? copy.resource_length
                                              : 0;
  }
  // The first failure wins over later successes: results 0, -5, 1 give -5, while 0, 0, 1 give 1.
  return first_failure < 0 ? first_failure : last;
}

// A type or creator given outright is enough; the default Finder settings count only when both
// pointers are set.
bool finder_step_active(const FinderStep& step) {
  if (step.type || step.creator) return true;
  return step.settings != nullptr && step.state != nullptr &&
         default_finder_active(*step.settings, *step.state);
}

std::int16_t apply_finder_step(VolumeState& vs, const std::string& mac_name, const FinderStep& step) {
  // A given type or creator replaces the default step altogether. Only the fields given are
  // changed, in the file of that name in the current directory.
  if (step.type || step.creator) {
    const std::uint32_t dir = current_dir_id(vs);
    MacFileInfo info;
    if (file_info_read(vs, dir, mac_name.c_str(), info) != 1) return ERR_TRANSFER;
    if (step.type) info.type = *step.type;
    if (step.creator) info.creator = *step.creator;
    return file_info_store(vs, dir, mac_name.c_str(), info) == 0 ? RESULT_OK : ERR_TRANSFER;
  }
  // Having nothing to apply is a success.
  if (step.settings == nullptr || step.state == nullptr) return RESULT_OK;
  return default_finder_step(vs, *step.settings, *step.state, mac_name);
}

std::int16_t copy_to_mac_parts(VolumeState& vs, const ToMacCopy& copy) {
  std::int16_t first_failure = 0, last = 0;
  for (const ToMacPart& part : copy.parts) {
    if (copy.hooks.before) copy.hooks.before(part.part);
    const std::int16_t r = part_to_mac(vs, copy, part);
    last = r;
    if (r < 0 && first_failure == 0) first_failure = r;
    // Without an `after` hook the first failure ends the copy; with one, the hook alone decides.
    const bool go_on = copy.hooks.after ? copy.hooks.after(part.part, r) : r >= 0;
    if (!go_on) break;
    // A finder_file part brings its own type and creator, which the step would overwrite. After a
    // failed part the step is left out as well.
    if (r < 0 || part.part == ForkSelector::finder_file || !finder_step_active(copy.finder)) continue;
    if (copy.hooks.finder_starts) copy.hooks.finder_starts();
    const std::int16_t step = apply_finder_step(vs, copy.mac_name, copy.finder);
    // The step's result reaches the return value only when finder_done asks to stop.
    if (copy.hooks.finder_done && !copy.hooks.finder_done(step)) {
      if (step < 0 && first_failure == 0) first_failure = step;
      break;
    }
  }
  return first_failure < 0 ? first_failure : last;
}

}  // namespace ferry::engine

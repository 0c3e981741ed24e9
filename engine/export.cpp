// The Volume handle's copies out for a front end that writes its host files itself: one
// fork, the side files of a full Mac copy, AppleSingle and AppleDouble, and MacBinary II.
#include <algorithm>
#include <array>
#include <optional>

#include "engine/full_copy.h"
#include "engine/reported_error.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "files/apple_file.h"
#include "files/apple_file_transfer.h"
#include "files/file_info.h"
#include "files/fork_transfer.h"
#include "files/macbinary_transfer.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {

// The sink, with a note of whether it was the sink that stopped the copy.
struct Watched {
  const Volume::ByteSink& sink;
  bool stopped = false;
  // The returned function holds this Watched by its address, and the Watched holds the sink by
  // reference, so both must outlive the copy they are handed to.
  ForkSink callable() {
    return [this](const std::uint8_t* bytes, std::size_t n) {
      if (sink(bytes, n)) return true;
      stopped = true;
      return false;
    };
  }
};

// Fork `fork` (data or resource) of file `name` of directory `parent` to `sink`.
Status send_fork(State& s, std::uint32_t parent, const std::string& name, Fork fork,
                 std::uint32_t length, const Volume::ByteSink& sink) {
  Watched w{sink};
  // A copy the sink itself stopped gives Done, whatever fork_export returned: the volume has not
  // failed, and the caller knows of the stop from its own sink. Only a failure with `stopped`
  // still false becomes an error.
  if (fork_export(s.vs, parent, name.c_str(), fork == Fork::data ? 1 : 0, length, w.callable()) ||
      w.stopped)
    return Done{};
  return reported_error(s, 'p', ERR_TRANSFER);
}

Fork fork_of(ForkSelector part) {
  switch (part) {
    case ForkSelector::resource: return Fork::resource;
    case ForkSelector::finder_file: return Fork::finder_info;
    default: return Fork::data;
  }
}

}  // namespace

Status Volume::export_fork(std::uint32_t parent, const std::string& name, Fork fork,
                           std::uint32_t length, const ByteSink& sink) {
  // Has to be refused here, because send_fork passes on everything that is not the data fork as
  // the resource fork.
  if (fork != Fork::data && fork != Fork::resource)
    return error(Fault::usage, "a fork is data or resource");
  Run run(*s_);
  return send_fork(*s_, parent, name, fork, length, sink);
}

// Reads the file's information once, then lets copy_to_host_parts choose the parts and name the
// side files. For each part the lambda in copy_part calls `write`, which opens the host file and
// pulls the bytes through the `fill` it is given.
Status Volume::export_full_copy(std::uint32_t parent, const std::string& name, const std::string& base,
                                const SideWriter& write, bool blank_finder_file) {
  Run run(*s_);
  MacFileInfo info;
  if (file_info_read(s_->vs, parent, name.c_str(), info) != 1) return reported_error(*s_, 'p', ERR_TRANSFER);
  std::array<std::uint8_t, kFinderSideFileSize> finder{};
  std::copy(info.type.begin(), info.type.end(), finder.begin());
  std::copy(info.creator.begin(), info.creator.end(), finder.begin() + info.type.size());
  // Only the type and creator were copied in and the rest is zero, so `blank` means that the file
  // has neither.
  const bool blank = std::all_of(finder.begin(), finder.end(), [](std::uint8_t b) { return b == 0; });

  std::optional<Error> first_failure;
  ToHostCopy copy;
  copy.full = true;
  copy.dir_id = parent;
  copy.mac_name = name;
  copy.host_name = base;
  copy.data_length = info.data_length;
  copy.resource_length = info.resource_length;
  // The lambda refers to locals of this method, which works because copy_to_host_parts calls it
  // before it returns.
  copy.copy_part = [&](ForkSelector part, const std::string& host_name) -> std::int16_t {
    SideFile file;
    file.fork = fork_of(part);
    file.host_name = host_name;
    file.length = file.fork == Fork::data       ? info.data_length
                  : file.fork == Fork::resource ? info.resource_length
                                                : static_cast<std::uint32_t>(finder.size());
    // Without a type and creator there is no Finder side file unless the caller wants one; the
    // part counts as done and `write` is not called.
    if (file.fork == Fork::finder_info && blank && !blank_finder_file) return RESULT_OK;
    // Set by `fill` when reading the volume fails. A `write` that fails while this is still empty
    // is therefore a failure on the host's side.
    std::optional<Error> volume_failure;
    const SideFill fill = [&](const ByteSink& sink) -> Status {
      if (file.fork == Fork::finder_info) {
        sink(finder.data(), finder.size());
        return Done{};
      }
      Status sent = send_fork(*s_, parent, name, file.fork, file.length, sink);
      if (!sent) volume_failure = sent.error();
      return sent;
    };
    if (write(file, fill)) return file.fork == Fork::finder_info ? RESULT_ITEM : RESULT_OK;
    // With no `after` hook set, the copy goes on to the next part after a failure, so a later
    // failure must not replace the first.
    if (!first_failure)
      first_failure = volume_failure ? *volume_failure
                                     : error(Fault::host, host_name + ": the host file was not written");
    return ERR_TRANSFER;
  };
  // The result can be dropped: wherever the lambda returns ERR_TRANSFER, first_failure is already
  // set and says more.
  copy_to_host_parts(s_->vs, copy);
  if (first_failure) return *first_failure;
  return Done{};
}

Status Volume::export_apple_file(std::uint32_t parent, const std::string& name, bool single,
                                 const ByteSink& sink) {
  Run run(*s_);
  Watched w{sink};
  const std::int16_t r = apple_file_from_mac(s_->vs, parent, name.c_str(), single, w.callable());
  if (r == RESULT_OK || w.stopped) return Done{};
  // A positive result other than RESULT_OK is a failure too, but is no error code, so ERR_TRANSFER
  // stands in for it.
  return reported_error(*s_, 'p', r < 0 ? r : ERR_TRANSFER);
}

Result<std::vector<std::uint8_t>> Volume::apple_folder_header(std::uint32_t parent,
                                                              const std::string& name) {
  Run run(*s_);
  AppleFileParts parts;
  if (apple_parts_of_folder(s_->vs, parent, name.c_str(), parts) != 0)
    return reported_error(*s_, 'p', ERR_TRANSFER);
  return apple_file_header(parts);
}

Status Volume::export_macbinary(std::uint32_t parent, const std::string& name, const ByteSink& sink) {
  Run run(*s_);
  Watched w{sink};
  const std::int16_t r = macbinary_from_mac(s_->vs, parent, name.c_str(), w.callable());
  // Here every result from 0 up is a success, unlike export_apple_file, which takes only
  // RESULT_OK.
  if (r >= 0 || w.stopped) return Done{};
  return reported_error(*s_, 'p', r);
}

// Gives the error a failed export would return, from the state as it stands, without opening a
// Run.
Error Volume::transfer_failure() { return reported_error(*s_, 'p', ERR_TRANSFER); }

}  // namespace ferry::engine

// The Volume handle's copies out for a front end that writes its host files itself: one
// fork, AppleSingle and AppleDouble, and MacBinary II.
#include "engine/reported_error.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "files/apple_file.h"
#include "files/apple_file_transfer.h"
#include "files/fork_transfer.h"
#include "files/macbinary_transfer.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {

// The sink, with a note of whether it was the sink that stopped the copy.
struct Watched {
  const Volume::ByteSink& sink;
  bool stopped = false;
  ForkSink callable() {
    return [this](const std::uint8_t* bytes, std::size_t n) {
      if (sink(bytes, n)) return true;
      stopped = true;
      return false;
    };
  }
};

}  // namespace

Status Volume::export_fork(std::uint32_t parent, const std::string& name, Fork fork,
                           std::uint32_t length, const ByteSink& sink) {
  if (fork != Fork::data && fork != Fork::resource)
    return error(Fault::usage, "a fork is data or resource");
  Run run(*s_);
  Watched w{sink};
  if (fork_export(s_->vs, parent, name.c_str(), fork == Fork::data ? 1 : 0, length, w.callable()) ||
      w.stopped)
    return Done{};
  return reported_error(*s_, 'p', ERR_TRANSFER);
}

Status Volume::export_apple_file(std::uint32_t parent, const std::string& name, bool single,
                                 const ByteSink& sink) {
  Run run(*s_);
  Watched w{sink};
  const std::int16_t r = apple_file_from_mac(s_->vs, parent, name.c_str(), single, w.callable());
  if (r == RESULT_OK || w.stopped) return Done{};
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
  if (r >= 0 || w.stopped) return Done{};
  return reported_error(*s_, 'p', r);
}

Error Volume::transfer_failure() { return reported_error(*s_, 'p', ERR_TRANSFER); }

}  // namespace ferry::engine

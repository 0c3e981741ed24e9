// The default-Finder step, through the command letter 'q' so that it takes the letter's
// pre-check and write-back.
#include "engine/default_finder.h"

#include <algorithm>
#include <cstring>

#include "engine/command.h"
#include "files/side_files.h"
#include "files/text_util.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

constexpr std::size_t kMaxMacName = 31;

}  // namespace

std::int16_t default_finder_step(VolumeState& vs, const Settings& s, const DefaultFinderState& state,
                                 const std::string& mac_name) {
  if (!default_finder_active(s, state) || mac_name.empty()) return 0;
  char name[kCommandNameSize] = {};
  std::memcpy(name, mac_name.data(), std::min(mac_name.size(), kMaxMacName));
  if (s.CopyFinder == kFinderModeArray) {
    std::int16_t mode = fork_mode(ForkSelector::finder_text);
    return volume_command(vs, 'q', &mode, nullptr, name, nullptr, state.type.c_str(), nullptr,
                          state.creator.c_str(), nullptr, 0);
  }
  std::int16_t mode = fork_mode(ForkSelector::finder_file);
  std::int16_t r = volume_command(vs, 'q', &mode, nullptr, name, nullptr, s.DefaultFinder.c_str(),
                                  nullptr, nullptr, nullptr, 0);
  if (r != 0) {
    message_box(vs.report, text_printf("Can't copy default finder file: %s.", s.DefaultFinder.c_str()),
                MsgButtons::ok, MsgIcon::exclamation);
  }
  return r;
}

}  // namespace ferry

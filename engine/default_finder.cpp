// The default-Finder step, as a copy to the Mac of the type and creator (the copy
// operation's frame gives it the pre-check and the write-back).
#include "engine/default_finder.h"

#include "engine/operations.h"
#include "files/side_files.h"
#include "files/text_util.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {

std::int16_t default_finder_step(VolumeState& vs, const Settings& s, const DefaultFinderState& state,
                                 const std::string& mac_name) {
  if (!default_finder_active(s, state) || mac_name.empty()) return 0;
  const std::string name = mac_name.substr(0, kMaxNameLength);
  if (s.CopyFinder == kFinderModeArray)
    return engine::op_copy_to_mac(vs, false, ForkSelector::finder_text, name, state.type, state.creator);
  const std::int16_t r = engine::op_copy_to_mac(vs, false, ForkSelector::finder_file, name, s.DefaultFinder);
  if (r != 0) {
    message_box(vs.report, text_printf("Can't copy default finder file: %s.", s.DefaultFinder.c_str()),
                MsgButtons::ok, MsgIcon::exclamation);
  }
  return r;
}

}  // namespace ferry

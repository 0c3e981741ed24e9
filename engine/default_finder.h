// The default-Finder step: the type and creator that the options give a file just copied
// to the Mac (the finder file, or the finder array's row).
#pragma once

#include <cstdint>
#include <string>

#include "files/finder_defaults.h"
#include "files/settings.h"
#include "volume/volume_state.h"

namespace ferry {

// The default-Finder step after a data or resource fork copy to the Mac: sets the Finder
// type and creator of mac_name in the current Mac directory by a copy to the Mac of its
// Finder part (part 2 from the finder file, part 3 the row's type and creator). A finder
// file that cannot be applied shows "Can't copy default finder file: %s.". Returns the
// copy's result, or 0 when the step is not active.
std::int16_t default_finder_step(VolumeState& vs, const Settings& s, const DefaultFinderState& state,
                                 const std::string& mac_name);

}  // namespace ferry

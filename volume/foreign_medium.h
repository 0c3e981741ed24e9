// What a medium holds when it holds no HFS volume the mount can use: an MFS volume, an
// HFS Plus or HFSX volume, an Apple partition map without an HFS partition, an ISO 9660
// disc; and whether a mounted HFS volume is only the wrapper of an HFS Plus volume.
#pragma once

#include <string>

#include "volume/volume_state.h"

namespace ferry {

// Looks at the current drive (its geometry queried) after a mount found no HFS volume
// and names what is there instead, as a message for the user; empty when nothing known
// is recognised (or the medium cannot be read).
std::string foreign_medium_text(VolumeState& vs);

// Whether the mounted volume's master block says that it wraps an HFS Plus volume.
bool hfs_wraps_hfs_plus(const VolumeState& vs);

}  // namespace ferry

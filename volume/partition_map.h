// Finding an HFS partition on a drive through its partition map: the Apple partition map
// ("PM") or the older map ("TS").
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// The wanted-th "Apple_HFS" partition of the drive (name needs 33 bytes; any out may be
// null). Returns 1 found, 0 not found, -1 read failure.
int partition_find(VolumeState& vs, char* name, std::uint32_t* start, std::uint32_t* size,
                   int wanted);

}  // namespace ferry

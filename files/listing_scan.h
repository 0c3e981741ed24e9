// A directory scanned for a name as the listing lists it: the entries of the current
// directory from position 1 on, as command l delivers them, without one command per
// entry and with the leaves read once for many scans.
#pragma once

#include <cstdint>
#include <string>

#include "volume/volume_state.h"

namespace ferry {

// What a scan found: the first entry in listing order whose name equals the wanted
// name with A-Z folded.
struct ScanHit {
  bool directory = false;
  std::uint32_t size1 = 0;  // valence, or data-fork length
};

// Runs the pre-check of the command interface once, then walks the current directory's
// entries exactly as positions 1, 2, ... of command l would give them, and stops at the
// first whose name equals `wanted` (A-Z folded). Returns 1 with `hit`, or 0 when no
// entry matches before the listing would end or fail.
int listing_find_name(VolumeState& vs, const std::string& wanted, ScanHit& hit);

}  // namespace ferry

// The volume checker: reads a mounted volume and reports every inconsistency of its two
// trees, its catalog, its forks' extents and its bitmap, one short line each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volume/volume_state.h"

namespace ferry {

// What the checker counted on its way.
struct CheckCounts {
  std::uint32_t files = 0;
  std::uint32_t directories = 0;   // the root included
  std::uint32_t used_blocks = 0;   // allocation blocks of the tree files and the forks
  std::uint32_t free_blocks = 0;   // zeros in the bitmap
  std::uint32_t problems = 0;      // all found, also those past the listing limit
};

// The most problem lines listed; past it one line says how many more were found.
inline constexpr std::size_t kCheckProblemLimit = 500;

// Checks the mounted volume without changing it. Appends one line per problem found
// (e.g. "catalog node 7: records out of order at 3").
// Returns 0 clean, 1 problems found, -1 the volume cannot be checked (not mounted).
int volume_check(VolumeState& vs, std::vector<std::string>& problems);
int volume_check(VolumeState& vs, std::vector<std::string>& problems, CheckCounts& counts);

// The problems alone, for tests: empty when the volume is clean; one line saying so when
// it cannot be checked.
std::vector<std::string> volume_check(VolumeState& vs);

}  // namespace ferry

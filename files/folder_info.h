// The dates and Finder information of one Mac folder, read from its catalog directory
// record and stored back into it.
#pragma once

#include <array>
#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

struct MacFolderInfo {
  std::uint32_t create_date = 0;  // seconds since 1904
  std::uint32_t modify_date = 0;
  std::array<std::uint8_t, 16> finder_info{};   // window rectangle, flags, location, view
  std::array<std::uint8_t, 16> extended_info{}; // scroll position and the rest
};

// Reads folder (parent, name). Returns 1 found, 0 not found, -2 the name is a file, -1
// failure.
int folder_info_read(VolumeState& vs, std::uint32_t parent, const char* name, MacFolderInfo& out);

// Stores the dates and both Finder information blocks of `info` into folder (parent,
// name) and flushes the volume. Returns 0, or -1.
int folder_info_store(VolumeState& vs, std::uint32_t parent, const char* name,
                      const MacFolderInfo& info);

}  // namespace ferry

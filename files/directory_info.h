// The Finder flags and dates of one Mac directory: read from its catalog record, and
// stored back into it (its ID, valence and contents left as they are).
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

struct MacDirectoryInfo {
  std::uint16_t finder_flags = 0;  // of the Finder's directory information
  std::uint32_t create_date = 0;   // seconds since 1904
  std::uint32_t modify_date = 0;
  std::uint16_t valence = 0;       // read only
  std::uint32_t dir_id = 0;        // read only
};

// Reads directory (parent, name) of the catalog. Returns 1 found, 0 not found, -2 the
// name is a file, -1 failure (the record malformed, the catalog unreadable).
int directory_info_read(VolumeState& vs, std::uint32_t parent, const char* name,
                        MacDirectoryInfo& out);

// Stores the Finder flags and both dates of `info` into the record of directory
// (parent, name), also into the current directory's copy when it is that directory, and
// flushes the volume. Returns 0, or -1 (write-protected, not found, a failed write or
// flush).
int directory_info_store(VolumeState& vs, std::uint32_t parent, const char* name,
                         const MacDirectoryInfo& info);

}  // namespace ferry

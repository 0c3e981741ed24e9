// The Finder information and dates of one Mac file as a whole: read from its catalog
// record, and stored back into it (the forks and the file's ID left as they are).
#pragma once

#include <array>
#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

inline constexpr std::uint8_t kFileLockedFlag = 0x01;  // file record flags, bit 0
inline constexpr std::uint8_t kFileThreadFlag = 0x02;  // the file has a file thread record

// What a catalog file record says about the file besides where its forks lie.
struct MacFileInfo {
  std::array<std::uint8_t, 4> type{};
  std::array<std::uint8_t, 4> creator{};
  std::uint16_t finder_flags = 0;
  std::uint16_t location_v = 0;  // the icon's place in its window
  std::uint16_t location_h = 0;
  std::uint16_t folder = 0;
  bool locked = false;
  std::array<std::uint8_t, 16> extended{};  // the extended Finder information
  std::uint32_t create_date = 0;  // seconds since 1904
  std::uint32_t modify_date = 0;
  std::uint32_t data_length = 0;      // read only
  std::uint32_t resource_length = 0;  // read only
  std::uint32_t file_id = 0;          // read only
};

// Reads file (dir_id, name) of the catalog. Returns 1 found, 0 not found, -2 the name is
// a directory, -1 failure (the record malformed, the catalog unreadable).
int file_info_read(VolumeState& vs, std::uint32_t dir_id, const char* name, MacFileInfo& out);

// Stores type, creator, Finder flags, position, folder, the extended Finder information,
// the locked flag and both dates of
// `info` into the record of file (dir_id, name) and flushes the volume. A desktop file of
// a new volume is left unchanged. Returns 0, or -1 (write-protected, not found, a failed
// write or flush).
int file_info_store(VolumeState& vs, std::uint32_t dir_id, const char* name,
                    const MacFileInfo& info);

}  // namespace ferry

// The file and directory operations behind the command letters l, P, p, Q, q, m, n, N.
// volume_command dispatches to these after its pre-check; they return its result codes.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// l: the index-th entry (from 1) of the current directory. kind 1 directory / 0 file,
// parent ID, name (32 bytes), size1 valence or data length, size2 0 or resource length.
// Returns 1 entry, 0 past the end, -4.
std::int16_t list_entry(VolumeState& vs, std::int32_t index, std::int16_t* kind,
                        std::uint32_t* parent, char* name, std::int32_t* size1,
                        std::int32_t* size2);

// P (text conversion for mode 1) and p: Mac file (dir_id, mac_name) to the DOS file
// dos_name relative to the host side's current drive and directory: mode 1 the data fork,
// 0 the resource fork (an empty fork makes an empty file), 2 the 8 bytes of type and
// creator (result 1). The DOS file takes its name only when complete; after a failure
// (-12) an older file of that name is as it was.
std::int16_t copy_to_dos(VolumeState& vs, char letter, std::int16_t mode, std::uint32_t dir_id,
                         const char* mac_name, const char* dos_name);

// Q (text conversion for mode 1) and q: DOS file source_path (full DOS path) to Mac file
// mac_name in the current directory; mode 3 takes type from source_path, creator from
// target_name.
std::int16_t copy_to_mac(VolumeState& vs, char letter, std::int16_t mode, const char* mac_name,
                         const char* source_path, const char* target_name);

// m: 0 or -10. n: 1 or -11. N: 1 deleted, 0 protected desktop file, -11.
std::int16_t make_directory(VolumeState& vs, const char* name);
std::int16_t remove_directory(VolumeState& vs, std::uint32_t parent, const char* name);
std::int16_t delete_file(VolumeState& vs, std::uint32_t parent, const char* name);

}  // namespace ferry

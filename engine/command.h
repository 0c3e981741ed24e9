// The engine's one entry: a command letter with ten in and out arguments.
#pragma once

#include <cstdint>

#include "volume/result_codes.h"  // the commands' results, ERR_ codes
#include "volume/volume_state.h"

namespace ferry {

// Runs command letter `command` (see the command table in command.cpp). Every pointer
// may be null when the command does not use it; name out-buffers need 33 bytes.
// `index` is a listing position (command l, from 1) or a partition number (A, a).
// Returns the signed 16-bit result: 1 an item, 0 success, negative an ERR_ code.
std::int16_t volume_command(VolumeState& vs, char command, std::int16_t* mode, std::uint32_t* id,
                            char* name, std::int32_t* value1, const char* source_path,
                            std::int32_t* value2, const char* target_name, std::int16_t* mounted,
                            std::int32_t index);

}  // namespace ferry

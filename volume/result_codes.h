// What crosses the command interface besides its letters: the result codes (negative
// is failure) and the size of its name buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferry {

// Every name buffer given to volume_command holds this many bytes: the longest name it
// gives back, a partition's name of 32 bytes, with its NUL.
inline constexpr std::size_t kCommandNameSize = 33;

inline constexpr std::int16_t RESULT_ITEM = 1;   // an entry, partition or deletion was produced
inline constexpr std::int16_t RESULT_OK = 0;
inline constexpr std::int16_t ERR_DISK = -1;
inline constexpr std::int16_t ERR_NOT_HFS = -2;
inline constexpr std::int16_t ERR_CHDIR = -3;
inline constexpr std::int16_t ERR_LIST = -4;
inline constexpr std::int16_t ERR_OPEN_CLOSE = -5;  // internal between the copy handlers
inline constexpr std::int16_t ERR_FLOPPY = -6;      // "Floppy read/write error."; no producer in the engine
inline constexpr std::int16_t ERR_UNKNOWN_COMMAND = -7;
inline constexpr std::int16_t ERR_MKDIR = -10;
inline constexpr std::int16_t ERR_DELETE = -11;
inline constexpr std::int16_t ERR_TRANSFER = -12;
inline constexpr std::int16_t ERR_REFRESH = -13;     // the Mac side's listing failed (pane refresh)

}  // namespace ferry

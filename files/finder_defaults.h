// The default Finder type and creator that files copied to the Mac receive: the finder
// array of known application types, the finder file (a DOS file whose first 8 bytes are
// a type and a creator) and the default-Finder state; engine/default_finder.h applies it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "files/settings.h"
#include "host/host_fs.h"
#include "volume/volume_state.h"

namespace ferry {

// Default-Finder modes (option CopyFinder).
inline constexpr std::int16_t kFinderModeNone = 0;
inline constexpr std::int16_t kFinderModeFile = 1;
inline constexpr std::int16_t kFinderModeArray = 2;

inline constexpr std::size_t kFinderInfoBytes = 8;  // type, then creator

struct FinderRow {
  const char* type;         // 4 characters
  const char* creator;      // 4 characters
  const char* description;  // what the finder-array dialog lists
};

// The rows of the finder array in the order the finder-array dialog lists them.
std::span<const FinderRow> finder_array();

// The nIndex value stored for row r: 3 r + 2; -1 for no row (r < 0).
std::int16_t finder_index_of_row(int row);
// The row a stored nIndex designates (nIndex / 3), or -1 when nIndex designates none:
// below 1 or beyond the last row.
int finder_row_of_index(std::int16_t nIndex);

// What the copy to the Mac uses of a finder-array choice.
struct DefaultFinderState {
  std::string type;         // empty until a row is chosen or restored
  std::string creator;
  std::string description;  // shown beside "Finder Array:"
};

// The finder-array dialog's OK with `row` current (-1 when none is selected): nIndex
// becomes 3 row + 2; when that designates a row (greater than 1) the row's type, creator
// and description enter the state, otherwise the state is left as it was.
void finder_array_choose(Settings& s, DefaultFinderState& state, int row);

// A finder-array choice restored from the options: when nIndex designates a row, the
// state takes that row; otherwise the state is emptied.
void finder_state_restore(const Settings& s, DefaultFinderState& state);

// The first 8 bytes of the finder file at dos_path. 0, or -1 when it cannot be opened or
// is shorter than 8 bytes.
int finder_file_read(const HostFs& host, const std::string& dos_path,
                     std::array<std::uint8_t, kFinderInfoBytes>& out);

// True when the default-Finder step has something to apply: mode 1 with a finder file
// path, mode 2 with a chosen row.
bool default_finder_active(const Settings& s, const DefaultFinderState& state);

}  // namespace ferry

// The DOS side files of a full Mac copy: one base name of at most 8 characters with
// ".m~" (data fork), ".m~r" (resource fork) or ".m~f" (8 bytes: type, then creator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "volume/fork_selector.h"

namespace ferry {

inline constexpr std::string_view kSideDataSuffix = ".m~";
inline constexpr std::string_view kSideResourceSuffix = ".m~r";
inline constexpr std::string_view kSideFinderSuffix = ".m~f";
inline constexpr std::size_t kSideBaseMax = 8;
inline constexpr std::size_t kFinderSideFileSize = 8;

// The side file name of `base` for a fork selector (data, resource, Finder file). Any
// other selector yields the base unchanged.
std::string side_file_name(std::string_view base, ForkSelector selector);

// A DOS name read as a side file goes by its last ".m~" (ASCII case ignored): what
// stands before it is the Mac file's name, whatever that holds (dots and ".m~"
// included), and what follows picks the part. For the names a full Mac copy makes,
// NAME.m~, NAME.m~r and NAME.m~f, that is the final suffix.

// Which part of a Mac file a DOS file feeds: one whose last ".m~" is followed by 'r' the
// resource fork, by 'f' the Finder type and creator (finder_file); any other the data fork.
ForkSelector side_file_selector(std::string_view dos_name);

// True when the DOS name holds ".m~" (a data, resource or Finder side file).
bool is_side_file(std::string_view dos_name);

// The Mac name a DOS file goes back to: for a side file the text before its last ".m~"
// ("HardPressed.CDV.m~r" goes back to "HardPressed.CDV"), otherwise the name unchanged.
std::string side_file_mac_name(std::string_view dos_name);

}  // namespace ferry

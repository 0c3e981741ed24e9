// The Finder flags of a file's or directory's Finder information (Entry::finder_flags,
// AttributeChanges), by their names for a front end.
#pragma once

#include <cstdint>

#include "volume/hfs_format.h"

namespace ferry::engine {

inline constexpr std::uint16_t kFlagAlias = kFinderFlagAlias;
inline constexpr std::uint16_t kFlagInvisible = kFinderFlagInvisible;
inline constexpr std::uint16_t kFlagBundle = kFinderFlagBundle;
inline constexpr std::uint16_t kFlagSystem = kFinderFlagSystem;
inline constexpr std::uint16_t kFlagStationery = kFinderFlagStationery;
inline constexpr std::uint16_t kFlagCustomIcon = kFinderFlagCustomIcon;
inline constexpr std::uint16_t kFlagInited = kFinderFlagInited;  // placed by the Finder
inline constexpr std::uint16_t kFlagOnDesk = kFinderFlagOnDesk;

}  // namespace ferry::engine

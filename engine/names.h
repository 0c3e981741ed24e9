// Names of the volume for a front end: Mac Roman <-> UTF-8, what a catalog name can
// hold, and whether the catalog takes two names for one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ferry::engine {

// The longest name of a file or directory, and of the volume.
inline constexpr std::size_t kMaxNameLength = 31;
inline constexpr std::size_t kMaxVolumeNameLength = 27;

// UTF-8 as the volume's Mac Roman bytes; nullopt when Mac Roman cannot hold a character.
std::optional<std::string> utf8_to_mac(const std::string& utf8);
// The volume's Mac Roman bytes in UTF-8.
std::string mac_to_utf8(const std::string& mac);

// Why a catalog cannot store a name (Mac Roman bytes) whole.
enum class NameFault { none, too_long, nul };
NameFault name_fault(const std::string& mac);

// Whether the catalog takes the two Mac Roman names for one name (case folded also for
// the accented letters, accents significant).
bool same_catalog_name(const std::string& a, const std::string& b);

}  // namespace ferry::engine

// Host files for a front end that writes and reads them itself: their names (full Mac
// names in UTF-8, the window's DOS 8.3 names, the side files of a full Mac copy) and
// text line ends and characters between the two sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/volume.h"

namespace ferry::engine {

// The host name of a Mac name (Mac Roman) in UTF-8, a '/' of it as ':'; empty when none
// can be made.
std::string host_name_of(const std::string& mac_name);
// The window's DOS 8.3 name of a Mac name (Mac Roman), and the 8-character base name of
// a full Mac copy's side files; empty when none can be made.
std::string dos_plain_name(const std::string& mac_name);
std::string dos_base_name(const std::string& mac_name);
// Whether `name` is one host file name (not empty, ".", ".." or holding a '/').
bool dos_name_is_safe(const std::string& name);
// The key under which the DOS side takes two host names for one (ASCII case folded).
std::string dos_name_key(const std::string& name);

// The side file of a full Mac copy with base name `base` that holds `fork` (data,
// resource or finder_info): NAME.m~, NAME.m~r, NAME.m~f.
std::string side_file_name(const std::string& base, Fork fork);
// The bytes of a Finder side file: type, then creator.
inline constexpr std::size_t kFinderSideFileSize = 8;

// Mac text to host text, appended to out: Mac Roman as UTF-8, a CR as an LF.
void mac_text_to_host(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
// Mac text to the window's DOS text, appended to out: a CR as CR LF, the bytes unchanged.
void mac_to_dos_text(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
// The end-of-file mark that ends the window's DOS text.
inline constexpr std::uint8_t kDosEndOfFile = 0x1A;

}  // namespace ferry::engine

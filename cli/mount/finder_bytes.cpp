// The Finder information bytes of files and folders (see finder_bytes.h).
#include "cli/mount/finder_bytes.h"

#include <algorithm>

namespace ferry {

// The file's Finder information as macOS presents it: FInfo (type, creator, flags, icon
// position v and h, folder), then FXInfo, the extended information.
std::string finder_info_bytes(const MacFileInfo& info) {
  std::string b(kFinderInfoBytes, '\0');
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<char>(info.type[i]);
    b[4 + i] = static_cast<char>(info.creator[i]);
  }
  const std::uint16_t words[] = {info.finder_flags, info.location_v, info.location_h, info.folder};
  for (int i = 0; i < 4; ++i) {
    b[8 + 2 * i] = static_cast<char>(words[i] >> 8);
    b[9 + 2 * i] = static_cast<char>(words[i] & 0xFF);
  }
  std::copy(info.extended.begin(), info.extended.end(), b.begin() + 16);
  return b;
}

void finder_info_apply(const std::string& b, MacFileInfo& info) {
  auto word = [&](int at) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(b[at]) << 8) |
                                      static_cast<std::uint8_t>(b[at + 1]));
  };
  for (int i = 0; i < 4; ++i) {
    info.type[i] = static_cast<std::uint8_t>(b[i]);
    info.creator[i] = static_cast<std::uint8_t>(b[4 + i]);
  }
  info.finder_flags = word(8);
  info.location_v = word(10);
  info.location_h = word(12);
  info.folder = word(14);
  std::copy_n(b.begin() + 16, info.extended.size(), info.extended.begin());
}

// A folder's: DInfo (window rectangle, flags, location, view), then DXInfo.
std::string folder_info_bytes(const MacFolderInfo& info) {
  std::string b(info.finder_info.begin(), info.finder_info.end());
  b.append(info.extended_info.begin(), info.extended_info.end());
  return b;
}

void folder_info_apply(const std::string& b, MacFolderInfo& info) {
  std::copy_n(b.begin(), info.finder_info.size(), info.finder_info.begin());
  std::copy_n(b.begin() + 16, info.extended_info.size(), info.extended_info.begin());
}

bool finder_bytes_empty(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

}  // namespace ferry

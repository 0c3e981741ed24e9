// The 32 bytes of Finder information of a file or folder as macOS presents them (the
// FinderInfo attribute, an AppleDouble file's entry 9): for a file FInfo (type, creator,
// flags, icon position v and h, folder) then FXInfo; for a folder DInfo then DXInfo.
#pragma once

#include <string>

#include "files/file_info.h"
#include "files/folder_info.h"

namespace ferry {

inline constexpr std::size_t kFinderInfoBytes = 32;

std::string finder_info_bytes(const MacFileInfo& info);
// `bytes` holds kFinderInfoBytes.
void finder_info_apply(const std::string& bytes, MacFileInfo& info);
std::string folder_info_bytes(const MacFolderInfo& info);
void folder_info_apply(const std::string& bytes, MacFolderInfo& info);
// Whether the 32 bytes are all zero: no Finder information to show.
bool finder_bytes_empty(const std::string& bytes);

}  // namespace ferry

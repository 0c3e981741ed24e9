// One listing of a host folder in place of a "._NAME" probe for each of its files.
#include "cli/pairless_folders.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace ferry {

namespace {

constexpr std::string_view kDoublePrefix = "._";

bool is_double_name(const char* name) { return std::strncmp(name, kDoublePrefix.data(), kDoublePrefix.size()) == 0; }

// What a listing of `folder` says: true when it holds no "._" entry, false when it holds
// one, cannot be read, or has more than `budget` entries.
bool list_pairless(const std::string& folder, std::size_t budget) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return false;
  bool pairless = true;
  std::size_t seen = 0;
  while (const struct dirent* e = ::readdir(d)) {
    if (is_double_name(e->d_name) || ++seen > budget) {
      pairless = false;
      break;
    }
  }
  ::closedir(d);
  return pairless;
}

}  // namespace

bool PairlessFolders::pairless(const std::string& folder, std::size_t files) {
  if (auto it = listed_.find(folder); it != listed_.end()) return it->second;
  if (files < kListFromFiles) return false;
  const bool none = list_pairless(folder, files * kEntriesPerFile);
  listed_.emplace(folder, none);
  return none;
}

bool no_double_names(const std::vector<std::string>& names) {
  return std::none_of(names.begin(), names.end(), [](const std::string& n) { return is_double_name(n.c_str()); });
}

}  // namespace ferry

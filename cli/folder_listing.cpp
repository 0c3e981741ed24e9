// One listing of a host folder in place of a look at each of its files.
#include "cli/folder_listing.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace ferry {

namespace {

// Reads a folder once and answers later questions from memory. Names of regular files are packed
// into one string, and a vector of their offsets is sorted for binary search. A listing that is
// skipped or cut short leaves known_ false, and both queries then answer false.
constexpr std::string_view kDoublePrefix = "._";

bool is_double_name(const char* name) {
  return std::strncmp(name, kDoublePrefix.data(), kDoublePrefix.size()) == 0;
}

}  // namespace

void FolderListing::clear() {
  known_ = false;
  pairless_ = false;
  // Swapping with an empty string gives the memory back, which clear() need not do.
  std::string().swap(names_);
  std::vector<std::uint32_t>().swap(sorted_);
}

void FolderListing::list(const std::string& folder, std::size_t files) {
  clear();
  if (files < kListFromFiles) return;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return;
  const std::size_t budget = files * kEntriesPerFile;
  std::size_t seen = 0;
  bool pairless = true;
  bool complete = true;
  while (const struct dirent* e = ::readdir(d)) {
    // Every entry counts, "." and ".." too: 10 files allow 320 entries, and the 321st drops the
    // listing.
    if (++seen > budget) {
      complete = false;
      break;
    }
    // Tested before the type, so a "._" folder or link counts as well.
    if (is_double_name(e->d_name)) pairless = false;
    if (e->d_type != DT_REG) continue;
    const std::size_t length = std::strlen(e->d_name);
    if (names_.size() + length + 1 > UINT32_MAX) {
      complete = false;
      break;
    }
    sorted_.push_back(static_cast<std::uint32_t>(names_.size()));
    names_.append(e->d_name, length + 1);
  }
  ::closedir(d);
  if (!complete) {
    clear();
    return;
  }
  // Taken after the last append, which may move the buffer.
  const char* base = names_.data();
  std::sort(sorted_.begin(), sorted_.end(),
            [base](std::uint32_t a, std::uint32_t b) { return std::strcmp(base + a, base + b) < 0; });
  known_ = true;
  pairless_ = pairless;
}

bool FolderListing::regular(std::string_view name) const {
  if (!known_ || name.empty() || name.find('\0') != std::string_view::npos) return false;
  const char* base = names_.data();
  // How the NUL-ended name at `a` orders against `name`, as strcmp would.
  const auto order = [base, name](std::uint32_t a) {
    const int c = std::strncmp(base + a, name.data(), name.size());
    // The first name.size() bytes match; a longer stored name sorts after: "abc" against "ab"
    // gives 1.
    return c != 0 ? c : base[a + name.size()] == '\0' ? 0 : 1;
  };
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                                   [&order](std::uint32_t a, std::string_view) { return order(a) < 0; });
  return at != sorted_.end() && order(*at) == 0;
}

bool no_double_names(const std::vector<std::string>& names) {
  return std::none_of(names.begin(), names.end(), [](const std::string& n) { return is_double_name(n.c_str()); });
}

}  // namespace ferry

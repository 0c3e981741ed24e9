// Names of the side files of a full Mac copy.
#include "files/side_files.h"

#include <algorithm>

namespace ferry {

namespace {

// Builds side file names by adding a suffix and takes them apart again at the last ".m~". The
// selector, the test and the Mac name all rest on one search, so they agree on where the base
// ends.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the last ".m~" of the name begins (ASCII case ignored), or npos.
std::size_t last_side_mark(std::string_view name) {
  const std::string_view mark = kSideDataSuffix;
  // find_end yields the last match, so a base may itself hold the mark: in "A.m~B.m~r" the mark is
  // at 5, the letter at 8 is 'r', and the Mac name is "A.m~B".
  auto it = std::find_end(name.begin(), name.end(), mark.begin(), mark.end(),
                          [](char a, char b) { return fold(a) == fold(b); });
  return it == name.end() ? std::string_view::npos : static_cast<std::size_t>(it - name.begin());
}

}  // namespace

std::string side_file_name(std::string_view base, ForkSelector selector) {
  std::string name(base);
  switch (selector) {
    case ForkSelector::data: name += kSideDataSuffix; break;
    case ForkSelector::resource: name += kSideResourceSuffix; break;
    case ForkSelector::finder_file: name += kSideFinderSuffix; break;
    default: break;
  }
  return name;
}

ForkSelector side_file_selector(std::string_view dos_name) {
  const std::size_t mark = last_side_mark(dos_name);
  if (mark == std::string_view::npos) return ForkSelector::data;
  const std::size_t after = mark + kSideDataSuffix.size();
  // A name ending at the mark gives NUL, which matches neither letter and so falls through to
  // data. Only this one character is looked at.
  const char part = after < dos_name.size() ? fold(dos_name[after]) : '\0';
  if (part == kSideResourceSuffix.back()) return ForkSelector::resource;
  if (part == kSideFinderSuffix.back()) return ForkSelector::finder_file;
  return ForkSelector::data;
}

bool is_side_file(std::string_view dos_name) {
  return last_side_mark(dos_name) != std::string_view::npos;
}

std::string side_file_mac_name(std::string_view dos_name) {
  const std::size_t mark = last_side_mark(dos_name);
  if (mark == std::string_view::npos) return std::string(dos_name);
  return std::string(dos_name.substr(0, mark));
}

}  // namespace ferry

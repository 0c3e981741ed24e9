// Names of the side files of a full Mac copy.
#include "files/side_files.h"

#include <algorithm>

namespace ferry {

namespace {

bool contains_nocase(std::string_view text, std::string_view part) {
  auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [&](char a, char b) { return fold(a) == fold(b); });
  return it != text.end();
}

}  // namespace

std::string side_file_name(std::string_view base, std::int16_t selector) {
  std::string name(base);
  switch (selector) {
    case kSelectData: name += kSideDataSuffix; break;
    case kSelectResource: name += kSideResourceSuffix; break;
    case kSelectFinderFile: name += kSideFinderSuffix; break;
    default: break;
  }
  return name;
}

std::int16_t side_file_selector(std::string_view dos_name) {
  if (contains_nocase(dos_name, kSideResourceSuffix)) return kSelectResource;
  if (contains_nocase(dos_name, kSideFinderSuffix)) return kSelectFinderFile;
  return kSelectData;
}

bool is_side_file(std::string_view dos_name) { return contains_nocase(dos_name, kSideDataSuffix); }

std::string side_file_mac_name(std::string_view dos_name) {
  if (!is_side_file(dos_name)) return std::string(dos_name);
  return std::string(dos_name.substr(0, dos_name.find('.')));
}

}  // namespace ferry

// Host paths named through the drive map.
#include "host/host_paths.h"

#include <climits>
#include <cstdlib>

namespace ferry {

// Names a host path in DOS form through the first drive, in letter order, whose folder holds it.
// dos_path_of resolves the path with realpath, so it must exist, and hands it to dos_path_of_real,
// which compares text only.
std::optional<std::string> dos_path_of(const HostFs& host, const std::string& host_path) {
  char real[PATH_MAX];
  if (::realpath(host_path.c_str(), real) == nullptr) return std::nullopt;
  return dos_path_of_real(host, real);
}

std::optional<std::string> dos_path_of_real(const HostFs& host, const std::string& path) {
  for (const auto& [letter, folder] : host.drives()) {
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string rest;
    if (root == "/") {
      rest = path;
    } else if (path == root || path.compare(0, root.size() + 1, root + "/") == 0) {
      rest = path.substr(root.size());
    } else {
      continue;
    }
    if (rest.find('\\') != std::string::npos) return std::nullopt;
    std::string dos = std::string(1, letter) + ":";
    for (char c : rest) dos += c == '/' ? '\\' : c;
    // A path equal to the drive's folder leaves just "C:", which would mean the drive's current
    // directory.
    if (dos.size() == 2) dos += '\\';
    return dos;
  }
  return std::nullopt;
}

}  // namespace ferry

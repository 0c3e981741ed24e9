// Mac names and host names: the swap of '/' and ':'.
#include "files/host_names.h"

namespace ferry {

std::string host_name_of(const std::string& mac_name) {
  if (mac_name == "." || mac_name == "..") return std::string(mac_name.size(), '_');
  std::string name = mac_name;
  for (char& c : name)
    if (c == '/') c = ':';
  return name;
}

std::string mac_name_of(const std::string& host_name) {
  std::string name = host_name;
  for (char& c : name)
    if (c == ':') c = '/';
  return name;
}

}  // namespace ferry

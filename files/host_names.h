// Mac names as host file names and back, as macOS writes them: a '/' of a Mac name is a
// ':' on the host (where '/' separates folders), and a ':' of a host name a '/' on the
// Mac (where ':' separates folders). Both work on the names' characters, whatever their
// encoding (UTF-8 or Mac Roman), since both characters are ASCII.
#pragma once

#include <string>

namespace ferry {

// The host name of a Mac name: each '/' as ':'; the names "." and ".." (which name
// folders on the host) with their dots as '_'.
std::string host_name_of(const std::string& mac_name);

// The Mac name of a host name: each ':' as '/'.
std::string mac_name_of(const std::string& host_name);

}  // namespace ferry

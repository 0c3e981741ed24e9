// Host paths named as DOS paths: the drive whose folder holds a host path, and the
// backslash path below it.
#pragma once

#include <optional>
#include <string>

#include "host/host_fs.h"

namespace ferry {

// A host path as the DOS path that names it through the host side's drive map
// ("C:\home\me\file"). nullopt when no drive's folder holds it or a component cannot be
// written in a DOS path (it holds a backslash).
std::optional<std::string> dos_path_of(const HostFs& host, const std::string& host_path);
// The same for a path already free of symbolic links, "." and ".." (as realpath gives).
std::optional<std::string> dos_path_of_real(const HostFs& host, const std::string& real_path);

}  // namespace ferry

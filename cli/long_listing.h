// The long line of ls -l and attr for one file or directory, tab-separated:
//   f  data bytes  resource bytes  type  creator  flags  created  modified  name
//   d  entries     0               -     -        flags  created  modified  name
// Flags as finder_attrs.h writes them, dates as mac_dates.h does.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_context.h"

namespace ferry {

// The line (with its line feed) of entry `mac_name` of directory `parent`, a directory
// when `directory`, its last field `shown_name`. Returns 0, or the exit status after a
// message (the record cannot be read).
int long_line(CliContext& ctx, std::uint32_t parent, const std::string& mac_name, bool directory,
              const std::string& shown_name, std::string& line);

}  // namespace ferry

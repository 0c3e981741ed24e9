// The Mac files of one ferry get, each found on the volume and given its host name before
// anything is written: a batch in which a path names no file, or in which two Mac files
// would go to one host name, is refused whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/verb_support.h"

namespace ferry {

struct BatchFile {
  std::string typed;      // the Mac path as given
  std::uint32_t dir = 0;  // the ID of the directory holding the file
  MacEntry entry;
  std::string host_name;  // the host file (or the side files' base name) it goes to, a
                          // path from the destination folder
  std::vector<std::string> below;  // with -r: its folder's path from the folder copied
};

// Finds the file of every typed path. `last_may_be_folder`: the last path was meant as
// the destination folder when it names nothing on the volume, and the message says so.
// Returns 0 with `out` filled (host names empty), or the exit status after a message.
int find_batch_files(CliContext& ctx, const std::vector<std::string>& typed,
                     bool last_may_be_folder, std::vector<BatchFile>& out);

// Refuses a batch in which two Mac files go to host names the host takes for one (equal,
// or with `fold_case` equal but for ASCII case, as the DOS side's lookup finds them):
// the message names both. The same file given twice is no clash. Returns 0, or
// kExitFailure after the message.
int refuse_shared_host_names(CliContext& ctx, const std::vector<BatchFile>& files, bool fold_case);

}  // namespace ferry

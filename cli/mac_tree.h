// Folder trees of the Mac volume as ferry's recursive verbs walk them: every file and
// folder below a folder, found through the listing command before anything changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/verb_support.h"

namespace ferry {

// One folder of a walk.
struct MacTreeFolder {
  std::vector<std::string> names;  // the folder's path from the root (Mac names)
  std::vector<std::string> below;  // its path from the walk's starting folder, its own name last
  std::uint32_t parent = 0;        // the ID of the folder holding it
  std::uint32_t id = 0;            // its own ID
};

// One file of a walk.
struct MacTreeFile {
  std::vector<std::string> below;  // the path of its folder from the walk's start
  std::uint32_t dir = 0;           // the ID of its folder
  MacEntry entry;
};

// The entries of the current directory in listing order. Returns 0, or the exit status
// after the error report.
int list_current(CliContext& ctx, std::vector<MacEntry>& out);

// Walks folder `names` (a path from the root; its own name is `start_name`, empty for
// the root): appends the folder itself and every folder below it to `folders` (a folder
// before what it holds) and every file to `files`. Returns 0, or the exit status.
int walk_mac_tree(CliContext& ctx, const std::vector<std::string>& names,
                  std::vector<MacTreeFolder>& folders, std::vector<MacTreeFile>& files);

}  // namespace ferry

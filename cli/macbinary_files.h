// MacBinary files on the command line: ferry get -m (Mac files out as MacBinary II
// files) and ferry put -m (MacBinary I and II files back in as Mac files).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/get_batch.h"

namespace ferry {

// The host file name for Mac file `mac_name`: the name as the terminal shows it (UTF-8
// unless --raw-names) with ".bin" added, and every character that would reach outside
// the folder or break the name ('/', '\', control characters) as '_'.
std::string macbinary_host_name(const CliContext& ctx, const std::string& mac_name);

// Writes Mac file f (found on the volume) as one MacBinary II file host_dir/f.host_name,
// under a temporary name renamed when complete, so a failure leaves no file and an
// earlier file of that name as it was. Returns the exit status.
int get_macbinary_one(CliContext& ctx, const BatchFile& f, const std::string& host_dir);

// A MacBinary file to put, and the Mac folder (below --to) it goes into.
struct MacBinaryPath {
  std::string path;
  std::vector<std::string> below;
};

// Checks every MacBinary file first (a file that is not one, is cut short or has a
// damaged header is refused before the volume is opened), then makes the Mac folders
// `folders` (paths below `to`, each after its parent) and one Mac file of each file in
// its folder below Mac directory `to`, named from its header through the naming of put.
// A locked Mac file of that name is refused unless `force`. With `verbose` each file copied is reported as put -v reports it. Returns the exit
// status.
int put_macbinary(CliContext& ctx, const std::vector<MacBinaryPath>& files,
                  const std::vector<std::vector<std::string>>& folders, const std::string& to,
                  bool verbose, bool force);

}  // namespace ferry

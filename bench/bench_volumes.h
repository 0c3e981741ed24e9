// What the benchmark programs share: volumes hfsutils fills with many small numbered
// files, and the sizes a program is asked for on its command line.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_tools.h"

namespace ferry::bench {

// Makes `image`, a volume of 40,000 sectors formatted by hformat, holding `n` files
// "<prefix>1" ... "<prefix>n" (each its number and a line feed) in the Mac directory
// `mac_dir` ("" for the root; made first otherwise). The host files are made in
// `work`. Returns false when a step failed.
inline bool make_numbered_volume(const std::string& work, int n, const std::string& prefix,
                                 const std::string& mac_dir, const std::string& image) {
  const std::string files = work + "/files";
  const std::string script = "mkdir -p " + test::shell_quote(files) + " && cd " + test::shell_quote(files) +
                             " && for i in $(seq 1 " + std::to_string(n) + "); do echo $i > " +
                             test::shell_quote(prefix) + "\"$i\"; done";
  if (!test::run_command(script).ok()) return false;
  if (!test::make_hfs_image(image, 40000, "Bench")) return false;
  const std::string target = mac_dir.empty() ? ":" : ":" + mac_dir + ":";
  const std::string make_dir = mac_dir.empty() ? "" : "hmkdir " + test::shell_quote(":" + mac_dir) + " && ";
  return test::run_hfs_on(image, make_dir + "hcopy " + test::shell_quote(files) + "/* " + test::shell_quote(target)).ok();
}

// The sizes given as arguments, or `defaults` when there are none.
inline std::vector<int> sizes_from_args(int argc, char** argv, std::vector<int> defaults) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  return sizes.empty() ? defaults : sizes;
}

}  // namespace ferry::bench

// Host folders known to hold no AppleDouble header file ("._NAME") at all. A put probes
// for "._NAME" beside each host file NAME it copies; for a folder that gives the batch
// many files, one listing of the folder answers for all of them instead. Any folder with
// an entry whose name starts with "._" (whatever its case or kind) keeps the probe.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ferry {

class PairlessFolders {
 public:
  // Fewer files than this from one folder are probed each: the listing would cost more.
  static constexpr std::size_t kListFromFiles = 8;
  // A listing reads no more than this many entries for each file it answers for, so that
  // a few files from a vast folder are probed rather than the folder read whole.
  static constexpr std::size_t kEntriesPerFile = 32;

  // Whether host folder `folder` ("dir/", or "" for the working folder) holds no entry
  // whose name starts with "._", for `files` files of the batch from it: true only when
  // a listing (made once a folder, within its budget) said so.
  bool pairless(const std::string& folder, std::size_t files);

 private:
  std::map<std::string, bool> listed_;  // what each folder's listing said
};

// Whether the names of a folder's listing leave out every "._" name.
bool no_double_names(const std::vector<std::string>& names);

}  // namespace ferry

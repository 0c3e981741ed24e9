// One listing of a host folder that gives a put many files, in place of a look at each:
// whether the folder holds any AppleDouble header file ("._NAME") at all, and which of
// its names are regular files (as the listing's entry types say). A put probes for
// "._NAME" beside each host file NAME it copies unless the folder holds no "._" entry
// (whatever its case or kind); a file the listing names as regular is opened at once
// and looked at through its descriptor, one path lookup for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferry {

class FolderListing {
 public:
  // Fewer files than this from one folder are looked at each: the listing would cost more.
  static constexpr std::size_t kListFromFiles = 8;
  // A listing reads no more than this many entries for each file it answers for, so that
  // a few files from a vast folder are looked at each rather than the folder read whole.
  static constexpr std::size_t kEntriesPerFile = 32;

  // Lists host folder `folder` ("dir/", or "" for the working folder) for `files` files
  // of the batch from it, in place of what an earlier call learnt. Nothing is learnt for
  // fewer files, a folder that cannot be read, or one of more entries than the budget.
  void list(const std::string& folder, std::size_t files);
  // Forgets what the last listing learnt.
  void clear();

  // Whether the folder listed holds no entry whose name starts with "._".
  bool pairless() const { return known_ && pairless_; }
  // Whether the folder listed holds a regular file of name `name` (exactly).
  bool regular(std::string_view name) const;

 private:
  bool known_ = false;
  bool pairless_ = false;
  std::string names_;                  // the regular files' names, each ending in a NUL
  std::vector<std::uint32_t> sorted_;  // their places in names_, in name order
};

// Whether the names of a folder's listing leave out every "._" name.
bool no_double_names(const std::vector<std::string>& names);

}  // namespace ferry

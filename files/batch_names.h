// The DOS names the Mac files of one copy batch go to. The DOS side looks names up without
// regard to ASCII case, so two names that differ only so are one file there: a second Mac
// file of the batch must never take the name of the first unasked.
#pragma once

#include <map>
#include <string>

namespace ferry {

// A DOS name as the DOS side's lookup compares it: ASCII letters in lower case.
std::string dos_name_key(const std::string& name);

class BatchNames {
 public:
  // The Mac file (as given to take) that took DOS name `dos_name` earlier in the batch,
  // or null.
  const std::string* taken_by(const std::string& dos_name) const;
  // Records that `mac_file` goes to `dos_name` (the plain name, or the side files' base
  // name: one base stands for its three side files). A name taken before keeps its
  // first Mac file.
  void take(const std::string& dos_name, const std::string& mac_file);

 private:
  std::map<std::string, std::string> taken_;  // folded DOS name -> Mac file
};

}  // namespace ferry

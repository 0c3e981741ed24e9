// The DOS names taken by the files of one copy batch.
#include "files/batch_names.h"

namespace ferry {

std::string dos_name_key(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const std::string* BatchNames::taken_by(const std::string& dos_name) const {
  auto it = taken_.find(dos_name_key(dos_name));
  return it == taken_.end() ? nullptr : &it->second;
}

void BatchNames::take(const std::string& dos_name, const std::string& mac_file) {
  taken_.emplace(dos_name_key(dos_name), mac_file);
}

}  // namespace ferry

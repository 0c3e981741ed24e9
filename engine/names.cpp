// Names of the volume for a front end, through the files and B-tree layers' tables.
#include "engine/names.h"

#include <cstdint>

#include "btree/mac_order.h"
#include "files/mac_roman.h"
#include "volume/hfs_names.h"

namespace ferry::engine {

// Answers questions about names from the lower layers' tables and keeps no state. A name from the
// host is converted first, because name_fault and same_catalog_name work on Mac Roman bytes, not
// UTF-8.
std::optional<std::string> utf8_to_mac(const std::string& utf8) { return utf8_to_mac_roman(utf8); }

std::string mac_to_utf8(const std::string& mac) { return mac_roman_to_utf8(mac); }

NameFault name_fault(const std::string& mac) {
  switch (hfs_name_fault(mac)) {
    case HfsNameFault::none: return NameFault::none;
    case HfsNameFault::too_long: return NameFault::too_long;
    case HfsNameFault::nul: return NameFault::nul;
  }
  return NameFault::none;
}

bool same_catalog_name(const std::string& a, const std::string& b) {
  // The bytes are passed as unsigned because accented Mac Roman letters lie above 127, where a
  // plain char may be negative.
  return mac_compare_names(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                           reinterpret_cast<const std::uint8_t*>(b.data()), b.size()) == 0;
}

}  // namespace ferry::engine

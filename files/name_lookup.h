// A name looked up in one directory by its catalog key: the records whose names the
// catalog takes for one name sit together in key order, so one tree search reaches them
// without walking the directory's other entries.
#pragma once

#include <cstdint>
#include <string>

#include "volume/volume_state.h"

namespace ferry {

// Which of the names that the catalog takes for the wanted one is the answer.
enum class NameRule {
  catalog,  // equal in the catalog order (case folded, accented letters too); an exact
            // spelling preferred
  ascii,    // equal with A-Z folded only, the first in catalog order
};

// One entry found, as the listing (command l) would give it.
struct NameMatch {
  bool directory = false;
  std::string name;         // as the catalog spells it (up to its first NUL)
  std::uint32_t size1 = 0;  // valence, or data-fork length
  std::uint32_t size2 = 0;  // 0, or resource-fork length
};

// Looks `wanted` (Mac Roman, at most 31 characters) up among the entries of directory
// `dir`. Records that the listing could not deliver (a damaged key, data too short for
// its sizes) are passed over. Returns 1 with `match`, 0 when there is none, or -1 when
// the search failed (a node on the path unreadable or malformed, a name too long).
int catalog_find_name(VolumeState& vs, std::uint32_t dir, const std::string& wanted, NameRule rule,
                      NameMatch& match);

}  // namespace ferry

// The Macintosh's order of HFS catalog names: Mac Roman characters compared one by one
// through a rank in which upper and lower case sort equal (also for the accented letters
// that have both forms), while accents still count: "É" = "é", but "é" != "e".
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferry {

// Compares two names of a and b bytes in the catalog order: rank by rank, and when one
// is a prefix of the other, the shorter first. Returns 1 if a is greater, 0 equal, -1.
int mac_compare_names(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                      std::size_t b_length);

}  // namespace ferry

// Helpers of fork_add_extent (declared in btree/node_alloc.h) that the tree growth uses.
#pragma once

#include <cstdint>

namespace ferry {

// True when run (e, f) can be appended to a fork of d blocks inside the 12-byte extent
// record itself (the record holds the whole fork and its last descriptor continues into
// the run or a descriptor is free), without an overflow record.
bool fork_record_takes(const std::uint8_t* extent_record, std::uint32_t d, std::uint32_t e,
                       std::uint32_t f);

}  // namespace ferry

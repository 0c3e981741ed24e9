// Entries found by their catalog key, one search of the catalog tree rather than a walk
// through the directory: for the operations a host file system front end makes on every
// request.
#pragma once

#include <cstdint>
#include <string>

#include "engine/session.h"

namespace ferry::engine {

// The entry `name` of directory `dir_id` (the current directory), case ignored as the
// catalog ignores it; its name as given.
Result<Entry> find_by_key(State& s, std::uint32_t dir_id, const std::string& name);
// The entry a path names, its directory made current.
Result<Entry> enter_and_find_by_key(State& s, const MacPath& path);

}  // namespace ferry::engine

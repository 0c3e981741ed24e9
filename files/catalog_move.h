// Renaming a file or directory and moving it into another directory of the same volume:
// its catalog record goes under the new key, a directory's thread (and a file's thread
// when it has one) names the new parent and name, the valences and the master block's
// counts follow, and both directories take the time of the change.
#pragma once

#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// Results of catalog_move.
enum MoveResult : int {
  kMoveDone = 0,
  kMoveFailed = -1,           // the catalog could not be read or changed
  kMoveNotFound = -2,         // no file or directory (from_parent, from_name)
  kMoveNoDirectory = -3,      // directory to_parent does not exist
  kMoveNameTaken = -4,        // (to_parent, to_name) names another file or directory
  kMoveIntoItself = -5,       // a directory into itself or a directory inside it
  kMoveLocked = -6,           // the file is locked
  kMoveDesktopFile = -7,      // a desktop file of a new volume, which stays where it is
  kMoveWriteProtected = -8,
  kMoveBadName = -9,          // the new name is empty
};

// Gives file or directory (from_parent, from_name) the key (to_parent, to_name); to_name
// is legalised as every new name is (at most 31 characters, ':' as '_'). The same key
// in another spelling of case is a rename too; the same name changes nothing. The root
// directory is not moved. The volume is flushed, also after a failure. When the record
// cannot go under its new key, it stays under the old one.
int catalog_move(VolumeState& vs, std::uint32_t from_parent, const char* from_name,
                 std::uint32_t to_parent, const char* to_name);

// The same for the root directory's own name (its record under parent 1): used by the
// volume's renaming; `name` is used as given (at most 31 characters). Not flushed.
int catalog_rename_root(VolumeState& vs, const char* name);

}  // namespace ferry

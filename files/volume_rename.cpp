// Renaming the volume.
#include "files/volume_rename.h"

#include <cstring>

#include "files/catalog_move.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry {

// Checks the name and the write protection before anything changes, renames the root in the
// catalog, and only after that succeeded puts the name in the master block, so a refused rename
// leaves the old name there.
int volume_rename(VolumeState& vs, const char* name) {
  if (name == nullptr) return kRenameBadName;
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > mdb::kVolumeNameMax || std::strchr(name, ':') != nullptr)
    return kRenameBadName;
  if (vs.write_protected) return kMoveWriteProtected;
  const int r = catalog_rename_root(vs, name);
  if (r == kMoveDone) {
    std::uint8_t* field = vs.mdb.data() + mdb::kVolumeName;
    std::memset(field, 0, mdb::kVolumeNameMax + 1);
    cstr_to_pstr(name, field, mdb::kVolumeNameMax + 1);
    ++vs.generation;
  }
  // Runs after a failed catalog rename too; that failure's code is then returned whatever the
  // flush gave.
  const int flushed = volume_flush(vs);
  return r != kMoveDone ? r : flushed == 0 ? kRenameDone : kMoveFailed;
}

}  // namespace ferry

// The pane models' questions to the engine.
#include "engine/pane_rules.h"

#include "files/catalog_record.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/volume_state.h"

namespace ferry::engine {

// Passes the pane models' questions to the volume layer and keeps their findings in the volume
// state's marks; the assertion ties the header's own root ID to the volume layer's.
static_assert(kRootDirectoryId == kRootDirId);

bool is_desktop_file(std::uint32_t parent, const std::string& name) { return is_desktop_entry(parent, name.c_str()); }

int medium_change_test(VolumeState& vs) { return disk_change_test(vs); }

int medium_write_protect_check(VolumeState& vs) { return disk_check_write_protect(vs); }

// Stored the other way round: a medium present clears no_disk.
void note_medium(VolumeState& vs, bool present) { vs.marks.no_disk = !present; }

void note_mac_volume(VolumeState& vs, bool found) { vs.marks.mac_volume = found; }

}  // namespace ferry::engine

// The sector device: the only code that talks to a drive. Runs of 512-byte sectors by
// absolute sector number, resets, geometry, the change line, the write probe and the
// three disk state marks.
#pragma once

#include <cstdint>

#include "volume/disk_services.h"
#include "volume/volume_state.h"

namespace ferry {

// Transfers `count` sectors from absolute sector `first` of the current drive. read
// nonzero reads into buffer, zero writes from it. Diskettes go a track (or its rest) per
// call, hard-disk drives 128 sectors or the back end's longest run; every run gets 3
// tries with a reset after each failure.
// Returns count * 512, or -1 (runs before the failing one stay transferred).
std::int32_t disk_io(VolumeState& vs, int read, std::uint32_t first, std::uint32_t count,
                     std::uint8_t* buffer);

// Resets the current drive, up to 3 times. Returns 0 or -1.
int disk_reset(VolumeState& vs);

// Queries the geometry of `drive` into vs.geometry (a 2.88 MB drive is driven as 1.44 MB).
// Returns 0, or -1 after showing "Disk read parameter error.  Cannot detect proper drives."
int disk_get_params(VolumeState& vs, std::uint16_t drive);

// 0 no change, 1 changed, -1 no medium or not ready.
int disk_change_line(VolumeState& vs);
// 0 for a hard-disk drive; otherwise disk_change_line, and 1 sets vs.remount_needed.
int disk_change_test(VolumeState& vs);

// Whether the medium takes writes: 0 writable, 1 write-protected, -1 no medium to read.
// The back end says where it knows (DiskServices::write_protection); otherwise sector 1
// is read and written back (1: the write failed, -1: the read did).
int disk_write_probe(VolumeState& vs);
// The probe, kept in the write-protect mark: 0 cleared, 1 set, -1 read failed (unchanged).
int disk_check_write_protect(VolumeState& vs);

// Tests the marks in order (checks: 1 medium present, 2 Mac volume, 4 writable) and,
// when show is nonzero, shows the message of the first that fails.
// Returns 0 all passed, -1 no medium, 1 not a Mac volume, 2 write-protected.
int disk_state_message(VolumeState& vs, int show, int checks);

// Sector number to cylinder/head/sector for the current geometry.
ChsAddress disk_chs(const DriveGeometry& g, std::uint32_t sector);

}  // namespace ferry

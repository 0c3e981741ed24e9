// The checks of the Mac medium that the copy, delete and directory actions make before
// they act: a Mac volume present, and a diskette that can be written.
#pragma once

#include "ui/ui_state.h"

namespace ferry {

// False after the error report for code -1 (its message names the diskette or the
// cartridge) when the no-disk mark is set or the Mac-volume mark is clear.
bool mac_volume_present(UiState& ui, char letter);

// For a diskette in the Mac drive: the write probe; when it reports protection or fails,
// "The diskette in drive %c: is write protected" and false. Otherwise the volume's
// write-protected flag is cleared. A cartridge passes without a probe.
bool mac_diskette_writable(UiState& ui);

}  // namespace ferry

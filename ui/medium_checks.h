// The checks of the Mac medium that the copy, delete, directory and format actions make
// before they act: a Mac volume present, and a medium that can be written.
#pragma once

#include <string>

#include "ui/ui_state.h"

namespace ferry {

// False after the error report for code -1 (its message names the diskette or the
// cartridge) when the no-disk mark is set or the Mac-volume mark is clear.
bool mac_volume_present(UiState& ui, char letter);

// The write probe of the medium in the Mac drive, a diskette or a cartridge alike. When
// it reports protection or fails, or the volume mounted write-protected because it claims
// more sectors than its medium holds, the drive's write-protect message and false.
// Otherwise the volume's write-protected flag is cleared.
bool mac_medium_writable(UiState& ui);

// The write-protect message of the Mac drive: "The diskette in drive %c: is write
// protected" for A: and B:, "The cartridge in drive 0x%x is write protected" for a
// cartridge drive.
std::string write_protect_text(const UiState& ui);

// How the confirmations name the medium in the Mac drive: "Mac diskette", or "Mac
// cartridge 0x80" (with its drive number) in a cartridge drive.
std::string mac_medium_words(const UiState& ui);

}  // namespace ferry

// What the window's pane models ask of the engine beside the letter interface: the root
// directory's ID, the Finder's desktop files a listing leaves out, the looks at the
// current drive's medium a refresh starts with, and what a refresh found, kept for the
// checks before each action.
#pragma once

#include <cstdint>
#include <string>

namespace ferry {
struct VolumeState;
}  // namespace ferry

namespace ferry::engine {

// The catalog ID of a volume's root directory.
inline constexpr std::uint32_t kRootDirectoryId = 2;

// Whether a listing leaves entry `name` of directory `parent` out: one of the Finder's
// desktop files of the root ("Desktop", "Desktop DB", "Desktop DF", any ASCII case).
bool is_desktop_file(std::uint32_t parent, const std::string& name);

// The current drive's change line, taken in: 0 for a cartridge drive or no change, 1 a
// changed medium (mounted afresh at the next command), -1 no medium.
int medium_change_test(VolumeState& vs);
// Probes whether the current drive's medium takes writes and keeps the answer: 0
// writable, 1 write-protected, -1 unreadable.
int medium_write_protect_check(VolumeState& vs);

// Keeps what a look at the current drive found: whether a medium is in it, whether it
// holds an HFS volume.
void note_medium(VolumeState& vs, bool present);
void note_mac_volume(VolumeState& vs, bool found);

}  // namespace ferry::engine

// What the window's pane models ask of the engine beside the letter interface: the root
// directory's ID, the Finder's desktop files a listing leaves out, and the looks at the
// current drive's medium a refresh starts with.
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

}  // namespace ferry::engine

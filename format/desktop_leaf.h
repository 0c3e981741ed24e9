// The one catalog leaf of a new volume: the root directory, its thread and the Finder's
// desktop files, built by hand as node 1 of the catalog tree.
#pragma once

#include <cstdint>

namespace ferry {

// Builds the diskette's leaf in `node` (512 bytes): the root directory named `name`
// (at most 27 characters are used), its thread, and the invisible resource file
// "Desktop" (ID 16). Every date in it is one reading of the clock.
void desktop_leaf_diskette(std::uint8_t* node, const char* name);

// Builds a cartridge's leaf in `node`: the root, its thread, "Desktop DB" (ID 17) and
// "Desktop DF" (ID 16), both invisible, placed for the 44 or the 88 MB layout
// (`megabytes` 44 or 88; any other value builds the 44 MB leaf).
void desktop_leaf_cartridge(std::uint8_t* node, const char* name, int megabytes);

// Builds the leaf of a volume laid out by the sizing rules: the diskette's records when
// the layout has the one "Desktop" file, the cartridge's otherwise, each placed where
// `m` puts the desktop files (the file type byte of the desktop pair is 0).
struct MediumLayout;
void desktop_leaf_for_layout(std::uint8_t* node, const char* name, const MediumLayout& m);

}  // namespace ferry

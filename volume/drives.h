// BIOS drive numbers: the diskette drives A: and B:, and the cartridge drives, which the
// BIOS presents as hard disks 0x80 to 0x86.
#pragma once

#include <cstdint>

namespace ferry {

inline constexpr std::uint16_t kDriveA = 0;
inline constexpr std::uint16_t kDriveB = 1;
inline constexpr std::uint16_t kFirstCartridgeDrive = 0x80;
inline constexpr std::uint16_t kLastCartridgeDrive = 0x86;

// A drive the BIOS presents as a hard disk: it has no change line, moves long runs of
// sectors in one call, and its medium is classified by its size.
constexpr bool is_cartridge_drive(std::uint16_t drive) { return drive >= kFirstCartridgeDrive; }

// The diskette drives A: and B:. What the user is told (messages, the format dialog) and
// the preparation of a format name every other drive number a cartridge, so a number
// between B: and the first cartridge drive (which no drive has) is spoken of as one.
constexpr bool is_diskette_drive(std::uint16_t drive) { return drive <= kDriveB; }

}  // namespace ferry

// Drive numbers: what the BIOS treats as a hard disk (from 0x80) and what the user is
// told of as a diskette (A: and B: only) part for the numbers no drive has between them.
#include "volume/drives.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ferry {
namespace {

TEST(DriveNumbers, CartridgeAndDisketteByNumber) {
  const struct {
    std::uint16_t drive;
    bool cartridge;  // is_cartridge_drive
    bool diskette;   // is_diskette_drive
  } cases[] = {{kDriveA, false, true},           {kDriveB, false, true},
               {2, false, false},                {0x7F, false, false},
               {kFirstCartridgeDrive, true, false}, {kLastCartridgeDrive, true, false},
               {0xFF, true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_cartridge_drive(c.drive), c.cartridge) << c.drive;
    EXPECT_EQ(is_diskette_drive(c.drive), c.diskette) << c.drive;
  }
  EXPECT_EQ(kFirstCartridgeDrive, 0x80);
  EXPECT_EQ(kLastCartridgeDrive, 0x86);
}

}  // namespace
}  // namespace ferry

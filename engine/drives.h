// The BIOS drive numbers (diskette drives A: and B:, cartridge drives 0x80 to 0x86) and
// which of them are cartridges. Front ends include this header rather than the volume
// layer's.
#pragma once

#include "volume/drives.h"

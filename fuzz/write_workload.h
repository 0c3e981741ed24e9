// The write workload of the fuzz target fuzz_write, also replayed by the tests over the
// target's checked-in corpus: arbitrary bytes as a disk image, mounted and then changed
// through the command interface (a directory made and entered, two host files copied
// in, one of many clumps into both forks and as text, one of them deleted, the volume
// flushed), then listed, checked, mounted again and checked once more.
//
// The first byte chooses the drive and write protection: bit 0 set, cartridge drive
// 0x80; bit 1, a write-protected medium. The medium is 2,880 sectors long, or as long
// as the input when that is longer; what the input does not cover reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferry {

void fuzz_write_workload(const std::uint8_t* data, std::size_t size);

}  // namespace ferry

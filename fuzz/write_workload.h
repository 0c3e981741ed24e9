// The write workload of the fuzz target fuzz_write, also replayed by the tests over the
// target's checked-in corpus: arbitrary bytes as a disk image, opened through the
// engine's typed API and then changed (a directory made, two host files copied into it,
// one of many clumps into both forks and as text, one of them deleted), then listed,
// checked, opened again, listed and checked once more, and changed again.
//
// The first byte chooses the medium and its access (see input_image.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ferry {

void fuzz_write_workload(const std::uint8_t* data, std::size_t size);

}  // namespace ferry

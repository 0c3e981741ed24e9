// libFuzzer target: the write workload of write_workload.h on every input.
#include <cstddef>
#include <cstdint>

#include "fuzz/write_workload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ferry::fuzz_write_workload(data, size);
  return 0;
}

// The write workload of the fuzz target fuzz_write over every input of its checked-in
// corpus and the shared seeds, so that the ordinary test run (and its sanitizer build)
// replays what the fuzzer found worth keeping.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/write_workload.h"
#include "support/image_tools.h"

namespace ferry {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, TheWriteWorkloadRunsOverEveryInput) {
  std::size_t inputs = 0;
  for (const char* sub : {"corpus", "corpus-fuzz_write"}) {
    const fs::path dir = fs::path(FERRY_FUZZ_DIR) / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::vector<std::uint8_t> bytes = test::read_file(entry.path().string());
      SCOPED_TRACE(entry.path().string());
      fuzz_write_workload(bytes.data(), bytes.size());
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0u) << "no corpus under " << FERRY_FUZZ_DIR;
}

}  // namespace
}  // namespace ferry

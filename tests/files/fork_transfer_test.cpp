// Whole forks into the volume from a source that fails part way: nothing of the copy
// stays, a file being replaced keeps the forks it had, and a new file is not left behind,
// for one fork and for both forks of an AppleSingle/AppleDouble file.
#include "files/fork_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "btree/check.h"
#include "files/apple_file_transfer.h"
#include "files/catalog_record.h"
#include "files/fork_reader.h"
#include "support/image_tools.h"
#include "support/test_volume.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

using test::TestVolume;

std::vector<std::uint8_t> pattern(std::size_t n, int seed) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 509);
  return b;
}

constexpr std::size_t kKeepBytes = 30000;

// An 1440K diskette holding "keep" (kKeepBytes), made once per test program.
const std::vector<std::uint8_t>& volume_with_file() {
  static const std::vector<std::uint8_t> image = [] {
    const std::string src = test::process_temp_dir() + "/keep.bin";
    test::write_file(src, pattern(kKeepBytes, 1));
    return test::hfs_image(test::process_temp_dir() + "/keep.img", 2880, "Keep",
                           "hcopy -r " + test::shell_quote(src) + " :keep");
  }();
  return image;
}

// 100,000 bytes of which only the first 40,000 can be read.
std::int64_t failing_source(std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
  if (at >= 40000) return -1;
  const std::size_t count = std::min<std::size_t>(n, 40000 - static_cast<std::size_t>(at));
  std::fill_n(bytes, count, std::uint8_t{0x5A});
  return static_cast<std::int64_t>(count);
}
constexpr std::uint32_t kFailingLength = 100000;

std::vector<std::uint8_t> data_fork(VolumeState& vs, const char* name) {
  ForkReader reader(vs);
  if (reader.open(kRootDirId, name, 1) != 1) return {};
  std::vector<std::uint8_t> out(reader.length());
  std::uint32_t done = 0;
  while (done < out.size()) {
    const std::int32_t n = reader.read(out.data() + done, static_cast<std::uint32_t>(out.size() - done));
    if (n <= 0) return {};
    done += static_cast<std::uint32_t>(n);
  }
  return out;
}

class ForkTransferFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
    ASSERT_FALSE(volume_with_file().empty());
    v = std::make_unique<TestVolume>(volume_with_file());
    ASSERT_EQ(v->command('f'), 0);
    ASSERT_EQ(v->vs.write_protected, 0);
    free_before = free_blocks();
  }
  std::uint32_t free_blocks() { return be16(v->vs.mdb.data() + mdb::kFreeBlocks); }
  // After a failed copy: "keep" as hcopy wrote it, no "new", every block free again.
  void expect_nothing_left() {
    EXPECT_EQ(data_fork(v->vs, "keep"), pattern(kKeepBytes, 1));
    CatalogRecord rec;
    EXPECT_EQ(catalog_find(v->vs, kRootDirId, "new", kRecFile, rec), 0);
    volume_flush(v->vs);
    EXPECT_EQ(free_blocks(), free_before);
  }

  std::unique_ptr<TestVolume> v;
  std::uint32_t free_before = 0;
};

TEST_F(ForkTransferFailure, AForkWhoseSourceFailsPartWayLeavesNothing) {
  for (const char* name : {"keep", "new"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fork_import(v->vs, name, 1, kFailingLength, failing_source));
    expect_nothing_left();
  }
}

TEST_F(ForkTransferFailure, AnAppleFileWhoseResourceFailsPartWayLeavesNothing) {
  AppleFileParts parts;
  parts.resource_length = kFailingLength;
  const std::vector<std::uint8_t> data = pattern(5000, 2);
  const ForkSource from_data = [&](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
    const std::size_t count = std::min<std::size_t>(n, data.size() - static_cast<std::size_t>(at));
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), count, bytes);
    return static_cast<std::int64_t>(count);
  };
  for (const char* name : {"keep", "new"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(apple_file_to_mac(v->vs, name, parts, static_cast<std::uint32_t>(data.size()),
                                from_data, failing_source),
              ERR_TRANSFER);
    expect_nothing_left();
  }
}

// A fork goes into the volume in transfer chunks: the source is asked for whole chunks
// from chunk boundaries of the fork (several at once where the writer has room), the
// progress display moves once a chunk, and the bytes read back as they were, also on a
// volume whose free space lies in holes between files.
TEST(ForkImport, TheSourceReadsWholeChunksAndTheProgressMovesOnceAChunk) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed";
  const std::string src = test::process_temp_dir() + "/hole.bin";
  test::write_file(src, pattern(21000, 4));
  std::string holes = "true";
  for (int i = 0; i < 16; ++i) holes += " && hcopy -r " + test::shell_quote(src) + " :f" + std::to_string(i);
  for (int i = 0; i < 16; i += 2) holes += " && hdel :f" + std::to_string(i);
  const std::size_t length = 140 * kTransferChunk + 123;  // more than the holes leave after the files
  const std::vector<std::uint8_t> data = pattern(length, 9);
  for (const std::string& commands : {std::string("true"), holes}) {
    SCOPED_TRACE(commands);
    const std::vector<std::uint8_t> image =
        test::hfs_image(test::process_temp_dir() + "/chunks.img", 2880, "Chunks", commands);
    ASSERT_FALSE(image.empty());
    TestVolume v(image);
    ASSERT_EQ(v.command('f'), 0);
    std::vector<std::pair<std::uint64_t, std::size_t>> asked;
    const ForkSource source = [&](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
      asked.emplace_back(at, n);
      const std::size_t count = std::min<std::size_t>(n, length - static_cast<std::size_t>(at));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), count, bytes);
      return static_cast<std::int64_t>(count);
    };
    v.sink.progress_texts.clear();
    ASSERT_TRUE(fork_import(v.vs, "big", 1, static_cast<std::uint32_t>(length), source));
    EXPECT_EQ(data_fork(v.vs, "big"), data);
    CatalogRecord rec;
    ASSERT_EQ(catalog_find(v.vs, kRootDirId, "big", kRecFile, rec), 1);
    const bool in_pieces = be16(rec.data.data() + filerec::kDataExtents + kExtentDescriptorSize + 2) != 0;
    EXPECT_EQ(in_pieces, commands != "true");  // the holes take parts of it
    ASSERT_FALSE(asked.empty());
    std::size_t longest = 0;
    for (const auto& [at, n] : asked) {
      EXPECT_EQ(at % kTransferChunk, 0u) << at;
      EXPECT_TRUE(n % kTransferChunk == 0 || at + n == length) << at << " " << n;
      longest = std::max(longest, n);
    }
    EXPECT_GT(longest, std::size_t{kTransferChunk});
    // "0%", then one report a chunk.
    EXPECT_EQ(v.sink.progress_texts.size(), 1 + (length + kTransferChunk - 1) / kTransferChunk);
    std::vector<std::string> problems;
    volume_flush(v.vs);
    EXPECT_EQ(volume_check(v.vs, problems), 0) << ::testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace ferry

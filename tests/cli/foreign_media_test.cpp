// What is not HFS is named: MFS, HFS Plus and HFSX volumes, a partition map without an
// HFS partition (its partitions listed), an ISO 9660 disc; an HFS wrapper around HFS Plus
// mounts and says so in info -v, which also tells block size, blocks, partition and
// container.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/image_tools.h"
#include "support/macbinary.h"

namespace ferry {
namespace {

using test::CommandResult;
using test::run_command;
using test::shell_quote;

using test::ferry_binary;

// Checks how ferry describes an image it cannot mount, and where info -v says a mounted volume
// lies. The foreign images are zeros with just the signatures and map fields that identify them,
// written by put(); the HFS ones are made by ferry's own format verb and then wrapped or altered.
// Messages and listings are both searched for in the one output string of the CommandResult.
CommandResult ferry(const std::string& image, const std::string& args) {
  return run_command(shell_quote(ferry_binary()) + " " + shell_quote(image) + " " + args);
}

// Overwrites in place and never grows the vector, so at plus the text's length must lie within it.
// No closing zero is written; the zero-filled images supply it.
void put(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

// A blank image with `signature` at the start of sector 2.
std::vector<std::uint8_t> with_volume_signature(std::size_t sectors, const std::string& signature) {
  std::vector<std::uint8_t> bytes(sectors * 512, 0);
  put(bytes, 1024, signature);
  return bytes;
}

TEST(ForeignMedia, EachIsNamedWithExitStatusOne) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // info must print all of these, ls at least the first, so the list cannot be empty.
    std::vector<std::string> words;
  };
  std::vector<Case> cases;
  // The length 4 is given because the text holds a zero byte, at which a plain literal would be
  // cut to H+. The last two bytes are the version, 4 here and 5 for HFSX.
  cases.push_back({"hfs plus", with_volume_signature(1600, std::string("H+\0\x04", 4)),
                   {"HFS Plus volume", "Mac OS Extended"}});
  cases.push_back({"hfsx", with_volume_signature(3000, std::string("HX\0\x05", 4)), {"HFSX volume"}});
  cases.push_back({"mfs raw", with_volume_signature(800, "\xD2\xD7"), {"MFS volume"}});
  std::vector<std::uint8_t> iso(2000 * 512, 0);
  // Byte 32768 is sector 16 of 2048 bytes, where ISO 9660 puts its first volume descriptor. The
  // literal is split because C and D are hex digits and would join the escape before them.
  put(iso, 32768, "\x01" "CD001\x01");
  cases.push_back({"iso", iso, {"ISO 9660 disc without an HFS part"}});
  // A partition map whose two partitions are neither HFS.
  std::vector<std::uint8_t> map(4000 * 512, 0);
  put(map, 0, "ER");
  for (int i = 1; i <= 2; ++i) {
    const std::size_t e = std::size_t(i) * 512;
    put(map, e, "PM");
    // The map's numbers are 32-bit big-endian. These values are below 256, so setting the lowest
    // byte is enough: 0xC0 at offset 15 gives the 192 sectors expected below.
    map[e + 7] = 2;                                   // two entries
    map[e + 11] = i == 1 ? 1 : 64;                    // start
    map[e + 15] = i == 1 ? 63 : 0xC0;                 // size
    put(map, e + 16, i == 1 ? "Apple" : "Data");
    put(map, e + 48, i == 1 ? "Apple_partition_map" : "Apple_PRODOS");
  }
  cases.push_back({"map without hfs", map,
                   {"no HFS partition", "1 \"Apple\" (Apple_partition_map, 63 sectors)",
                    "2 \"Data\" (Apple_PRODOS, 192 sectors)"}});
  for (const Case& c : cases) {
    const std::string image = dir.file("foreign.img");
    ASSERT_TRUE(test::write_file(image, c.bytes));
    CommandResult r = ferry(image, "info");
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.output;
    for (const std::string& w : c.words) EXPECT_NE(r.output.find(w), std::string::npos) << c.what << ": " << r.output;
    r = ferry(image, "ls");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.output.find(c.words[0]), std::string::npos) << c.what << ": " << r.output;
  }
}

TEST(InfoVerbose, TellsBlocksWhereTheVolumeLiesAndItsContainer) {
  test::TempDir dir;
  const std::string bare = dir.file("bare.img");
  ASSERT_TRUE(ferry(bare, "format --size 20M").ok());
  CommandResult r = ferry(bare, "info");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output.find("block size"), std::string::npos) << "only with -v: " << r.output;
  r = ferry(bare, "info -v");
  ASSERT_TRUE(r.ok()) << r.output;
  // 20M is 40960 sectors; 40945 of them are blocks of 512 bytes, and the other 15 lie outside the
  // blocks.
  EXPECT_NE(r.output.find("\nblock size 512\t40945 allocation blocks\tbare volume from sector 0\tcontainer raw\n"),
            std::string::npos) << r.output;

  const std::string device = dir.file("device.img");
  ASSERT_TRUE(ferry(device, "format --size 100M --device").ok());
  r = ferry(device, "info -v");
  ASSERT_TRUE(r.ok()) << r.output;
  // The block count has 16 bits. The 204800 - 96 = 204704 sectors would make about 68234 blocks of
  // 1536 bytes, too many, but 51176 of 2048.
  EXPECT_NE(r.output.find("block size 2048\t"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\tpartition 1 from sector 96\tcontainer raw"), std::string::npos) << r.output;

  const std::string dc = dir.file("disk.image");
  ASSERT_TRUE(ferry(dc, "format --size 800K --diskcopy").ok());
  r = ferry(dc, "info -v");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("\tcontainer DiskCopy 4.2\n"), std::string::npos) << r.output;
  const std::string wrapped = dir.file("disk.image.bin");
  ASSERT_TRUE(test::write_file(wrapped, test::macbinary_encode({"disk.image", "dImg", "dCpy", test::read_file(dc), {}})));
  r = ferry(wrapped, "info -v");
  ASSERT_TRUE(r.ok()) << r.output;
  // Both layers have to be recognised, MacBinary outside and DiskCopy inside, before the volume is
  // reached.
  EXPECT_NE(r.output.find("\tcontainer MacBinary-wrapped DiskCopy 4.2\n"), std::string::npos) << r.output;
}

TEST(InfoVerbose, AnHfsWrapperMountsAndSaysHfsPlusIsInside) {
  test::TempDir dir;
  const std::string image = dir.file("wrapper.img");
  ASSERT_TRUE(ferry(image, "format --size 5M --name Wrapper").ok());
  std::vector<std::uint8_t> bytes = test::read_file(image);
  // Only these two bytes of the master block change and no HFS Plus volume is put inside, so the
  // signature alone must bring the note while the HFS volume still mounts.
  put(bytes, 1024 + 0x7C, "H+");  // the embedded volume's signature
  ASSERT_TRUE(test::write_file(image, bytes));
  CommandResult r = ferry(image, "info -v");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output.rfind("Wrapper\t", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("the real volume is HFS Plus inside"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace ferry

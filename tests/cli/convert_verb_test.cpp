// ferry convert between bare volumes, device images, DiskCopy and raw images, byte for
// byte on the volume's sectors both ways, and driver partitions copied from a device
// image (a made-up driver) by format --driver-from and convert --to device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/image_tools.h"

namespace ferry {
namespace {

using test::CommandResult;
using test::run_command;
using test::shell_quote;

using test::ferry_binary;

// Puts the quoted image before the verb. args reach the shell unquoted, so paths within them must
// be quoted by the caller.
CommandResult ferry(const std::string& image, const std::string& args) {
  return run_command(shell_quote(ferry_binary()) + " " + shell_quote(image) + " " + args);
}

// Counts in 512-byte sectors. A range past the end gives an empty vector, so a file that is too
// short fails the comparison instead of being read out of bounds.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& b, std::size_t first_sector, std::size_t sectors) {
  if (b.size() < (first_sector + sectors) * 512) return {};
  return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(first_sector * 512),
                                   b.begin() + static_cast<std::ptrdiff_t>((first_sector + sectors) * 512));
}

// Stores v big-endian, as the partition map has it: 4000 becomes 00 00 0F A0. The four bytes must
// already exist in b.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
  // fit after a shift by 24.
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(FerryConvert, VolumeAndDeviceRoundTripByteForByte) {
  test::TempDir dir;
  const std::string bare = dir.file("bare.img"), device = dir.file("device.img"), back = dir.file("back.img");
  ASSERT_TRUE(ferry(bare, "format --size 20M --name Convert").ok());
  ASSERT_TRUE(run_command("echo hello > " + shell_quote(dir.file("note.txt"))).ok());
  // Runs inside the folder so that put gets the bare name note.txt, the name looked for in the
  // listings later.
  ASSERT_TRUE(run_command("cd " + shell_quote(dir.path()) + " && " + shell_quote(ferry_binary()) + " " +
                          shell_quote(bare) + " put note.txt").ok());
  CommandResult r = ferry(bare, "convert --to device " + shell_quote(device));
  ASSERT_TRUE(r.ok()) << r.output;
  // Without --driver-from the conversion succeeds but says that the image has no driver.
  EXPECT_NE(r.output.find("a real Mac needs one"), std::string::npos) << r.output;
  const std::vector<std::uint8_t> original = test::read_file(bare);
  const std::vector<std::uint8_t> dev = test::read_file(device);
  // The device image puts 96 sectors, 49152 bytes, in front of the volume and nothing after it.
  // The slice from sector 96 must therefore equal the whole bare image.
  ASSERT_EQ(dev.size(), original.size() + 96 * 512);
  EXPECT_EQ(slice(dev, 96, original.size() / 512), original);
  r = ferry(device, "ls");
  EXPECT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("note.txt"), std::string::npos) << r.output;
  // hfsutils is a second reader here, not a need: without it the rest of the round trip is still
  // tested.
  if (test::hfsutils_available()) {
    CommandResult h = test::run_hfs_on(device, "hls -1", 1);
    EXPECT_TRUE(h.ok()) << h.output;
    EXPECT_NE(h.output.find("note.txt"), std::string::npos) << h.output;
  }
  r = ferry(device, "convert --to volume " + shell_quote(back));
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(test::read_file(back), original);
  EXPECT_EQ(test::read_file(bare), original) << "the image itself is unchanged";
}

TEST(FerryConvert, DiskettesRoundTripThroughDiskCopy) {
  test::TempDir dir;
  // disk_format and format_byte are the values expected at offsets 0x50 and 0x51 of the DiskCopy
  // header for each size.
  struct Case {
    const char* size;
    std::uint8_t disk_format;
    std::uint8_t format_byte;
  };
  for (const Case& c : {Case{"400K", 0, 0x02}, Case{"800K", 1, 0x22}, Case{"1440K", 3, 0x22}}) {
    const std::string raw = dir.file("raw.img"), dc = dir.file("disk.image"), back = dir.file("back.img");
    ASSERT_TRUE(ferry(raw, std::string("format --size ") + c.size + " --name Floppy").ok());
    CommandResult r = ferry(raw, "convert --to diskcopy " + shell_quote(dc));
    ASSERT_TRUE(r.ok()) << r.output;
    const std::vector<std::uint8_t> image = test::read_file(dc);
    const std::vector<std::uint8_t> original = test::read_file(raw);
    // The 84-byte header and the sectors are the whole file, so no tag bytes follow.
    ASSERT_EQ(image.size(), 84 + original.size()) << c.size;
    // The name is a length byte and then its characters: 6 at offset 0, "Floppy" in bytes 1 to 6.
    EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 1 + image[0]), "Floppy");
    EXPECT_EQ(image[0x50], c.disk_format) << c.size;
    EXPECT_EQ(image[0x51], c.format_byte) << c.size;
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 84, image.end()), original);
    r = ferry(dc, "check");
    EXPECT_TRUE(r.ok()) << r.output;  // a checksum that did not match would be a warning
    EXPECT_EQ(r.output.find("checksum"), std::string::npos) << r.output;
    r = ferry(dc, "convert --to raw " + shell_quote(back));
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(test::read_file(back), original) << c.size;
  }
}

TEST(FerryConvert, RefusalsWriteNothing) {
  test::TempDir dir;
  const std::string bare = dir.file("bare.img"), dc = dir.file("disk.image"), out = dir.file("out.img");
  // 5M is no diskette size, which is what the --to diskcopy case below relies on. The second image
  // is a DiskCopy one from the start.
  ASSERT_TRUE(ferry(bare, "format --size 5M").ok());
  ASSERT_TRUE(ferry(dc, "format --size 800K --diskcopy").ok());
  // words is a piece of the expected message, so a refusal for some other reason fails the case.
  struct Case {
    std::string image;
    std::string args;
    const char* words;
  };
  for (const Case& c : {Case{bare, "--to volume", "bare volume already"},
                        Case{bare, "--to diskcopy", "400K, 800K and 1.44 MB"},
                        Case{bare, "--to raw", "not a DiskCopy image"},
                        Case{dc, "--to diskcopy", "DiskCopy image already"},
                        Case{bare, "--to device --driver-from " + shell_quote(bare), "no drivers to copy"},
                        Case{bare, "--to volume", "bare volume already"}}) {
    CommandResult r = ferry(c.image, "convert " + c.args + " " + shell_quote(out));
    EXPECT_EQ(r.status, 1) << c.args << r.output;
    EXPECT_NE(r.output.find(c.words), std::string::npos) << c.args << r.output;
    // The cases share one OUT path, so a file left by one of them would also show in those after
    // it.
    EXPECT_FALSE(test::file_exists(out)) << c.args;
  }
  // An output that is the image itself is refused with exit 2, unlike the refusals above, which
  // exit with 1.
  CommandResult r = ferry(bare, "convert --to device " + shell_quote(bare));
  EXPECT_EQ(r.status, 2) << r.output;
  // Nothing but OUT is left in the folder: no temporary file.
  CommandResult ls = run_command("ls " + shell_quote(dir.path()));
  // ls sorts its names and prints one to a line when its output is not a terminal, so the two
  // images must be all there is.
  EXPECT_EQ(ls.output, "bare.img\ndisk.image\n");
}

// A device image with a made-up driver: the map itself, then "Apple_Driver43" at
// sector 200 over 40 sectors, named in the descriptor map.
std::vector<std::uint8_t> device_with_driver(std::vector<std::uint8_t>& payload) {
  // The 4000 sectors start as zeros, so fields that are not set below read as 0 and the strings
  // end by themselves.
  std::vector<std::uint8_t> b(4000 * 512, 0);
  // The signature "ER" and the block size 0x0200, which is 512. memcpy with a length is needed
  // because the last byte is a zero.
  std::memcpy(b.data(), "ER\x02\x00", 4);
  put32(b, 4, 4000);
  b[0x11] = 1;                 // one driver
  put32(b, 0x12, 200);         // at sector 200
  b[0x16] = 0, b[0x17] = 40;   // 40 sectors
  b[0x19] = 1;                 // system type 1
  // Entry i lies in sector i. The first describes the map, 63 sectors from sector 1, the second
  // the driver, 40 sectors from sector 200.
  for (int i = 1; i <= 2; ++i) {
    const std::size_t e = std::size_t(i) * 512;
    std::memcpy(b.data() + e, "PM", 2);
    // Each entry repeats the number of entries in the map, here 2.
    put32(b, e + 4, 2);
    put32(b, e + 8, i == 1 ? 1 : 200);
    put32(b, e + 12, i == 1 ? 63 : 40);
    std::strcpy(reinterpret_cast<char*>(b.data() + e + 16), i == 1 ? "Apple" : "Macintosh");
    std::strcpy(reinterpret_cast<char*>(b.data() + e + 48), i == 1 ? "Apple_partition_map" : "Apple_Driver43");
    put32(b, e + 0x54, i == 1 ? 63 : 40);   // data count
    put32(b, e + 0x58, 0x37);
    if (i == 2) put32(b, e + 0x60, 40 * 512);  // boot code: the whole partition
  }
  payload.resize(40 * 512);
  // i * 13 alone repeats every 256 bytes and would make all sectors alike. Adding i / 509 tells
  // them apart: sector 0 begins with 0, sector 1 with 1, so a sector copied to the wrong place
  // shows.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
  std::memcpy(b.data() + 200 * 512, payload.data(), payload.size());
  return b;
}

TEST(FerryDrivers, ADriverPartitionIsCopiedByteForByte) {
  test::TempDir dir;
  std::vector<std::uint8_t> payload;
  const std::string source = dir.file("source.img");
  ASSERT_TRUE(test::write_file(source, device_with_driver(payload)));
  const std::string formatted = dir.file("formatted.img"), converted = dir.file("converted.img"),
                    bare = dir.file("bare.img");
  // One source serves both ways of getting a driver: format makes a new volume behind it, convert
  // puts an existing volume there.
  CommandResult r = ferry(formatted, "format --size 20M --driver-from " + shell_quote(source) + " --name Boot");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("1 driver partition"), std::string::npos) << r.output;
  ASSERT_TRUE(ferry(bare, "format --size 5M").ok());
  r = ferry(bare, "convert --to device " + shell_quote(converted) + " --driver-from " + shell_quote(source));
  ASSERT_TRUE(r.ok()) << r.output;
  // The bare volume's sectors are the device image's volume, byte for byte.
  EXPECT_EQ(slice(test::read_file(converted), 104, 10240), test::read_file(bare));
  for (const std::string& image : {formatted, converted}) {
    const std::vector<std::uint8_t> b = test::read_file(image);
    // The driver lies after the map's 63 sectors, the volume after the driver.
    EXPECT_EQ(slice(b, 64, 40), payload) << image;
    // The descriptor must point to the driver's new place, sector 64, and not repeat the source's
    // 200. Likewise the size at offset 4 is that of the new image, not 4000.
    EXPECT_EQ(get32(b, 0x12), 64u) << image;
    EXPECT_EQ(b[0x11], 1) << image;
    EXPECT_EQ(get32(b, 4), b.size() / 512) << image;
    // Sector 104 is 64 + 40. The volume's master block lies 1024 bytes further on and begins with
    // the HFS signature "BD".
    EXPECT_EQ(b[104 * 512 + 1024], 'B') << image;
    EXPECT_EQ(b[104 * 512 + 1025], 'D') << image;
    r = ferry(image, "check");
    EXPECT_TRUE(r.ok()) << image << r.output;
    r = ferry(image, "info -v");
    EXPECT_NE(r.output.find("partition 1 from sector 104"), std::string::npos) << r.output;
    if (test::hfsutils_available()) {
      // hmkdir changes the image, so this comes after the byte comparisons, which use the copy
      // read at the top of the loop.
      CommandResult h = test::run_hfs_on(image, "hvol && hmkdir Inside && hls -1", 1);
      EXPECT_TRUE(h.ok()) << h.output;
    }
    if (run_command("command -v parted").status == 0) {
      CommandResult p = run_command("parted -s " + shell_quote(image) + " unit s print");
      EXPECT_TRUE(p.ok()) << p.output;
      // The blanks around the number keep it from matching inside a longer one such as 164s.
      EXPECT_NE(p.output.find(" 64s "), std::string::npos) << p.output;
      EXPECT_NE(p.output.find(" 104s "), std::string::npos) << p.output;
    } else {
      // A note and not a skip: the checks before this one have run and still count.
      std::printf("parted is not installed: the map is not read by parted\n");
    }
  }
}

}  // namespace
}  // namespace ferry

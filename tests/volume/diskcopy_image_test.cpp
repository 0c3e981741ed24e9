// DiskCopy 4.2 images behind a drive: recognition, sectors, tags left alone, the data
// checksum after writes, damaged checksums, the MacBinary-wrapped fixture.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/mount.h"
#include "support/image_tools.h"
#include "support/recording_report.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/diskcopy_image.h"
#include "volume/hfs_format.h"
#include "volume/image_disk.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// The checksum written out plainly, apart from the code under test: add each big-endian
// word, keep 32 bits, rotate right by one.
std::uint32_t reference_checksum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t sum = 0;
  // The bound i + 1 < n keeps the word read inside the buffer; a last odd byte would be left out.
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    sum = (sum + (std::uint64_t{p[i]} << 8 | p[i + 1])) & 0xFFFFFFFFu;
    sum = (sum >> 1) | ((sum & 1u) << 31);
  }
  return static_cast<std::uint32_t>(sum);
}

// Big-endian, as the image header stores its numbers; at + 3 must lie inside the vector.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A DiskCopy 4.2 file around raw sectors, with 12 tag bytes per sector when `tags`.
std::vector<std::uint8_t> wrap_diskcopy(const std::vector<std::uint8_t>& data, bool tags,
                                        const std::string& name = "Test Disk") {
  // 2880 sectors give 34560 tag bytes, which follow directly after the data.
  std::size_t tag_size = tags ? data.size() / 512 * 12 : 0;
  std::vector<std::uint8_t> f(84 + data.size() + tag_size, 0);
  // The name is stored as a length byte and its characters; 63 is the most that recognition
  // accepts, so longer names do not belong here.
  f[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), f.begin() + 1);
  set32(f, 0x40, static_cast<std::uint32_t>(data.size()));
  set32(f, 0x44, static_cast<std::uint32_t>(tag_size));
  set32(f, 0x48, reference_checksum(data.data(), data.size()));
  // 1474560 bytes are 2880 sectors; any other size gets format 1.
  f[0x50] = data.size() == 1474560 ? 3 : 1;
  f[0x51] = 0x22;
  // These two bytes are the private word 0x0100, without which the file is not recognised as an
  // image.
  f[0x52] = 0x01;
  f[0x53] = 0x00;
  std::copy(data.begin(), data.end(), f.begin() + 84);
  std::uint8_t* tag_bytes = f.data() + 84 + data.size();
  // The tag bytes follow a changing pattern so that a stray write into them would show.
  for (std::size_t i = 0; i < tag_size; ++i) tag_bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  // The tag checksum leaves out the 12 bytes of the first sector, so it covers 34548 of the 34560
  // bytes of a 2880-sector image.
  if (tags) set32(f, 0x4C, reference_checksum(tag_bytes + 12, tag_size - 12));
  return f;
}

// A fixture of the shared folder, or empty (with the test skipped by the caller).
std::string fixture(const std::string& name) {
  std::string path = test::fixture_path(name);
  return path;
}

std::vector<std::uint8_t> pattern(std::uint32_t sectors) {
  std::vector<std::uint8_t> b(std::size_t{sectors} * 512);
  // 509 is no divisor of the sector length, so the pattern shifts from sector to sector: sector 0
  // starts with 0, sector 1 with 1 + 512 % 509 = 4.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i / 512 + i % 509);
  return b;
}

TEST(DiskCopyChecksum, MatchesThePlainDefinition) {
  auto data = pattern(40);
  EXPECT_EQ(diskcopy_checksum(data), reference_checksum(data.data(), data.size()));
  // In pieces of even length, carrying the sum.
  std::uint32_t sum = diskcopy_checksum(std::span(data).first(1000));
  sum = diskcopy_checksum(std::span(data).subspan(1000), sum);
  EXPECT_EQ(sum, reference_checksum(data.data(), data.size()));
  std::vector<std::uint8_t> small = {0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(diskcopy_checksum(small), 0x40000000u);  // 1, rotated twice
  // A run of zeros sums to 0, which is the checksum a freshly created image is expected to carry.
  EXPECT_EQ(diskcopy_checksum(std::vector<std::uint8_t>(1024, 0)), 0u);
}

TEST(DiskCopyChecksum, AgreesWithTheStoredSumOfARealImage) {
  std::string fixture_file = fixture("cp2-MCUS-mfs-dc42.img.bin");
  if (fixture_file.empty()) GTEST_SKIP() << "fixture cp2-MCUS-mfs-dc42.img.bin not found";
  auto f = read_file(fixture_file);
  // MacBinary header, DiskCopy header and data: with the length asserted first, the spans below
  // stay inside the file.
  ASSERT_GT(f.size(), 128u + 84u + 409600u);
  // Recognition gets the first bytes and the file's full length. It can test the sizes in the
  // header against that length without being handed the data.
  auto img = diskcopy_recognise(std::span(f).first(diskcopy::kProbeSize), f.size());
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(img->macbinary);
  EXPECT_EQ(img->name, "MCUS' Free Software Disk");
  EXPECT_EQ(img->data_size, 409600u);
  EXPECT_EQ(img->tag_size, 0u);
  EXPECT_EQ(img->disk_format, diskcopy::kFormat400K);
  // data_offset() takes in both headers here, so the sum runs over exactly the 800 data sectors.
  EXPECT_EQ(diskcopy_checksum(std::span(f).subspan(img->data_offset(), img->data_size)),
            img->data_checksum);
}

TEST(DiskCopyRecognise, RefusesWhatIsNotAWholeImage) {
  // The undamaged image must pass first, otherwise each refusal below could have some other cause.
  // It is 84 + 4096 + 96 = 4276 bytes long.
  auto good = wrap_diskcopy(pattern(8), true);
  ASSERT_TRUE(diskcopy_recognise(good, good.size()).has_value());
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*damage)(std::vector<std::uint8_t>&);
  } cases[] = {
      {"private word", [](auto& f) { f[0x52] = 0x02; }},
      {"name of 64 bytes", [](auto& f) { f[0] = 64; }},
      {"data not whole sectors", [](auto& f) { set32(f, 0x40, 8 * 512 + 2); }},
      {"no data", [](auto& f) { set32(f, 0x40, 0); }},
      {"odd tag size", [](auto& f) { set32(f, 0x44, 5); }},
      {"data past the end", [](auto& f) { set32(f, 0x40, 16 * 512); }},
      {"tags past the end", [](auto& f) { f.resize(f.size() - 1); }},
      {"truncated header", [](auto& f) { f.resize(60); }},
  };
  for (const Case& c : cases) {
    // Each damage is done to a new copy, so the cases do not add up.
    auto f = good;
    c.damage(f);
    // The truncated file has just 60 bytes; the minimum keeps the span from reaching past them.
    std::span<const std::uint8_t> head(f.data(), std::min(f.size(), diskcopy::kProbeSize));
    EXPECT_FALSE(diskcopy_recognise(head, f.size()).has_value()) << c.what;
  }
  // Raw HFS sectors are not taken for an image.
  std::vector<std::uint8_t> raw(2880 * 512, 0);
  // The HFS signature 0x4244 at byte 1024, where a volume's master block begins.
  raw[1024] = 0x42;
  raw[1025] = 0x44;
  EXPECT_FALSE(diskcopy_recognise(std::span(raw).first(diskcopy::kProbeSize), raw.size()));
}

struct DiskCopyDiskTest : ::testing::Test {
  // Members are destroyed in reverse order. With dir declared before disk, the disk closes its
  // files and stores their checksums while the directory still exists.
  TempDir dir;
  ImageDisk disk;
  RecordingSink sink;
  ReportState rs;
  VolumeState vs;

  void SetUp() override {
    rs.sink = &sink;
    rs.main_window_ready = true;
    disk.set_report(&rs);
    vs.disk = &disk;
    vs.report = &rs;
    vs.remount_needed = 0;
  }
  // Maps the file to the drive and loads the geometry into vs, as each disk_io call needs it. The
  // access given here decides whether the image may be changed.
  void attach(std::uint16_t drive, const std::string& path,
              ImageAccess access = ImageAccess::read_write) {
    disk.map_drive(drive, path, access);
    vs.drive = drive;
    ASSERT_EQ(disk_get_params(vs, drive), 0);
  }
};

TEST_F(DiskCopyDiskTest, SectorsReadAndWriteBehindTheHeaderAndTagsStay) {
  auto data = pattern(2880);
  auto file = wrap_diskcopy(data, true);
  std::string path = dir.file("disk.image");  // the name says nothing
  ASSERT_TRUE(write_file(path, file));
  attach(0, path);
  EXPECT_EQ(disk.sector_count(0), 2880u);
  ASSERT_TRUE(disk.diskcopy(0).has_value());
  EXPECT_FALSE(disk.diskcopy(0)->macbinary);

  std::vector<std::uint8_t> buf(2880 * 512);
  ASSERT_EQ(disk_io(vs, 1, 0, 2880, buf.data()), 2880 * 512);
  EXPECT_EQ(buf, data);
  EXPECT_TRUE(sink.messages.empty()) << sink.messages[0].text;

  std::vector<std::uint8_t> out(20 * 512, 0xC3);
  // Sectors 2860 to 2879, the last 20 before the tags.
  ASSERT_EQ(disk_io(vs, 0, 2860, 20, out.data()), 20 * 512);
  // The run would end at 2881, one sector past the data, although the file itself goes on with tag
  // bytes. Sectors 2870 to 2879 already hold the same 0xC3, so the expected contents hold even if
  // the first part of this run was written.
  EXPECT_EQ(disk_io(vs, 0, 2870, 11, out.data()), -1);  // not into the tags
  // The new checksum has to be in the file before it is read back while the disk still has it
  // mapped.
  EXPECT_EQ(disk.sync(), 0);

  auto after = read_file(path);
  ASSERT_EQ(after.size(), file.size());
  // The expected data gets the same change; what lies on disk and the stored sum are both measured
  // against it.
  std::copy(out.begin(), out.end(), data.begin() + 2860 * 512);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), after.begin() + 84));
  EXPECT_EQ(get32(after, 0x48), reference_checksum(data.data(), data.size()));
  // The sum must really have moved, otherwise the line above would prove little about updating it.
  EXPECT_NE(get32(after, 0x48), get32(file, 0x48));
  // Tags and their checksum are as they were, and still agree.
  EXPECT_TRUE(std::equal(file.begin() + 84 + 1474560, file.end(), after.begin() + 84 + 1474560));
  EXPECT_EQ(get32(after, 0x4C), get32(file, 0x4C));
  EXPECT_EQ(get32(after, 0x4C), reference_checksum(after.data() + 84 + 1474560 + 12, 2880 * 12 - 12));
  // The 72 bytes ahead of the checksum, with the name and both sizes, stay as they were.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 0x48, after.begin()));
  EXPECT_EQ(disk_change_line(vs), 0);  // its own checksum is no change of medium
}

TEST_F(DiskCopyDiskTest, ChecksumIsStoredWhenTheMediumIsClosed) {
  auto data = pattern(1600);
  std::string path = dir.file("800k.dc42");
  ASSERT_TRUE(write_file(path, wrap_diskcopy(data, false)));
  {
    // This disk lives in its own block and sync is not called: leaving the block destroys it, and
    // that alone must bring the checksum into the file.
    ImageDisk own;
    own.map_drive(0x80, path);
    VolumeState v;
    v.disk = &own;
    v.drive = 0x80;
    ASSERT_EQ(disk_get_params(v, 0x80), 0);
    EXPECT_EQ(own.sector_count(0x80), 1600u);
    std::vector<std::uint8_t> out(512, 0x11);
    // Sector 1599 is the last of 1600, so the file must also keep its length, as checked below.
    ASSERT_EQ(disk_io(v, 0, 1599, 1, out.data()), 512);
  }
  auto after = read_file(path);
  ASSERT_EQ(after.size(), 84u + 1600u * 512u);
  std::fill(data.begin() + 1599 * 512, data.end(), 0x11);
  EXPECT_EQ(get32(after, 0x48), reference_checksum(data.data(), data.size()));
}

TEST_F(DiskCopyDiskTest, ADamagedChecksumOpensWithAWarning) {
  auto data = pattern(2880);
  auto file = wrap_diskcopy(data, false);
  // Flips the lowest bit of the stored data checksum, bytes 0x48 to 0x4B; the data itself is
  // intact and still reads correctly.
  file[0x4B] ^= 0x01;
  std::string path = dir.file("damaged.img");
  ASSERT_TRUE(write_file(path, file));
  attach(0, path, ImageAccess::read_only);
  std::vector<std::uint8_t> buf(512);
  ASSERT_EQ(disk_io(vs, 1, 100, 1, buf.data()), 512);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 100 * 512));
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_NE(sink.messages[0].text.find("checksum"), std::string::npos);
  EXPECT_EQ(sink.messages[0].icon, MsgIcon::exclamation);
  EXPECT_EQ(read_file(path), file);  // read-only: the stored sum is left as it was

  // The same file behind another drive is not warned about twice.
  disk.map_drive(0x80, path, ImageAccess::read_only);
  // Asking for the sector count needs the second drive's image, so a repeated warning would have
  // come by now.
  EXPECT_EQ(disk.sector_count(0x80), 2880u);
  EXPECT_EQ(sink.messages.size(), 1u);

  // Written through a writable drive, it gets a sum that matches again.
  disk.map_drive(1, path);
  std::vector<std::uint8_t> out(512, 0x3C);
  // The drive is switched by hand and the geometry from drive 0 stays in use; both drives show the
  // same medium.
  vs.drive = 1;
  ASSERT_EQ(disk_io(vs, 0, 5, 1, out.data()), 512);
  ASSERT_EQ(disk.sync(), 0);
  auto after = read_file(path);
  std::fill(data.begin() + 5 * 512, data.begin() + 6 * 512, 0x3C);
  EXPECT_EQ(get32(after, 0x48), reference_checksum(data.data(), data.size()));
}

TEST_F(DiskCopyDiskTest, TheMacBinaryFixtureOpens) {
  std::string fixture_file = fixture("cp2-MCUS-mfs-dc42.img.bin");
  if (fixture_file.empty()) GTEST_SKIP() << "fixture cp2-MCUS-mfs-dc42.img.bin not found";
  std::string path = dir.file("mcus.bin");
  // The test writes to the image, so it works on a copy. The copy can take over a read-only mode,
  // hence the added write permission.
  std::filesystem::copy_file(fixture_file, path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  auto before = read_file(path);
  attach(0x80, path);
  ASSERT_TRUE(disk.diskcopy(0x80).has_value());
  EXPECT_TRUE(disk.diskcopy(0x80)->macbinary);
  // 409600 / 512 = 800: neither the MacBinary header nor the bytes after the data count as
  // sectors.
  EXPECT_EQ(disk.sector_count(0x80), 800u);

  std::vector<std::uint8_t> mdb(512);
  ASSERT_EQ(disk_io(vs, 1, kMasterBlockSector, 1, mdb.data()), 512);
  EXPECT_EQ(be16(mdb.data()), kSignatureMfs);
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_EQ(volume_mount(vs), -2);  // MFS: refused, not mounted
  // Releases what the refused mount may have left in vs before sectors are written directly.
  volume_release(vs);

  // A write: the checksum follows, and the wrapper and its resource fork stay.
  std::vector<std::uint8_t> out(512, 0x77);
  ASSERT_EQ(disk_io(vs, 0, 799, 1, out.data()), 512);
  ASSERT_EQ(disk.sync(), 0);
  auto after = read_file(path);
  // The lengths must agree before the ranges below, which run to the end of before, are compared
  // with after.
  ASSERT_EQ(after.size(), before.size());
  // The data begins at byte 212; the fields of the DiskCopy header are likewise all 128 bytes
  // further on than in a bare image.
  const std::size_t data_at = 128 + 84;
  EXPECT_EQ(get32(after, 128 + 0x48), reference_checksum(after.data() + data_at, 409600));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 128 + 0x48, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + data_at + 409600, before.end(), after.begin() + data_at + 409600));
  EXPECT_TRUE(std::all_of(after.begin() + data_at + 799 * 512, after.begin() + data_at + 800 * 512,
                          [](auto b) { return b == 0x77; }));
}

TEST_F(DiskCopyDiskTest, RawFormatIgnoresTheHeader) {
  auto file = wrap_diskcopy(pattern(100), false);
  std::string path = dir.file("raw.img");
  ASSERT_TRUE(write_file(path, file));
  disk.map_drive(0x80, path, ImageAccess::read_only, ImageFormat::raw);
  EXPECT_FALSE(disk.diskcopy(0x80).has_value());
  // 84 + 100 * 512 = 51284 bytes hold 100 whole sectors, and the odd 84 bytes at the end are not
  // counted. Sector 0 now begins with the DiskCopy header.
  EXPECT_EQ(disk.sector_count(0x80), file.size() / 512);
}

TEST_F(DiskCopyDiskTest, NewImagesAreEmptyDiskettesThatFormatInPlace) {
  std::string path = dir.file("new.dc42");
  ASSERT_EQ(diskcopy_create(path, "Untitled", 2880), 0);
  auto f = read_file(path);
  ASSERT_EQ(f.size(), 84u + 1474560u);
  auto img = diskcopy_recognise(std::span(f).first(diskcopy::kProbeSize), f.size());
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->name, "Untitled");
  EXPECT_EQ(img->disk_format, diskcopy::kFormat1440K);
  EXPECT_EQ(img->data_checksum, 0u);

  attach(0, path);
  AddressField fields[18];
  // The address fields number the track's sectors from 1 to 18, as BIOS addresses do.
  for (int i = 0; i < 18; ++i) fields[i].sector = static_cast<std::uint8_t>(i + 1);
  // Cylinder 79, head 1 is the last track, sectors 2862 to 2879. Cylinder 80 lies past the image
  // and must come back with carry set, leaving the file's length alone.
  ASSERT_TRUE(disk.format_track(0, 79, 1, 18, fields).ok());
  EXPECT_TRUE(disk.format_track(0, 80, 0, 18, fields).carry);
  ASSERT_EQ(disk.sync(), 0);
  auto after = read_file(path);
  ASSERT_EQ(after.size(), f.size());
  // Formatting fills the sectors with 0xF6, and like a write it must be followed by a new data
  // checksum.
  EXPECT_EQ(after[84 + 2879 * 512], 0xF6);
  EXPECT_EQ(get32(after, 0x48), reference_checksum(after.data() + 84, 1474560));
}

// An HFS volume written by hfsutils, wrapped as DiskCopy: it mounts like the raw image.
TEST_F(DiskCopyDiskTest, AnHfsutilsVolumeMountsFromItsDiskCopyImage) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
  std::string raw = dir.file("raw.img");
  std::string err;
  ASSERT_TRUE(test::make_hfs_image(raw, 1600, "Copied", &err)) << err;
  ASSERT_TRUE(write_file(dir.file("hello.txt"), std::string("hello\n")));
  auto r = test::run_hfs_on(raw, "hcopy -r " + test::shell_quote(dir.file("hello.txt")) + " :hello.txt");
  ASSERT_TRUE(r.ok()) << r.output;
  // Wrapped with tags, so the file is longer than the volume; mounting has to see the 1600 data
  // sectors and nothing behind them.
  std::string path = dir.file("copied.image");
  ASSERT_TRUE(write_file(path, wrap_diskcopy(read_file(raw), true, "Copied")));

  attach(0x80, path);
  int mounted = volume_mount(vs);
  ASSERT_EQ(mounted, 0);
  EXPECT_EQ(be16(vs.mdb.data()), kSignatureHfs);
  // The volume name is a length byte followed by its characters: 6, then "Copied".
  EXPECT_EQ(vs.mdb[mdb::kVolumeName], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(vs.mdb.data() + mdb::kVolumeName + 1), 6), "Copied");
  // The data is as long as the volume claims, so there is no shortfall that would write-protect
  // it.
  EXPECT_EQ(vs.write_protected, 0);
  volume_release(vs);
}

}  // namespace
}  // namespace ferry

// The image back end: geometry, transfers through the sector device, the medium's
// presence and change line, write protection, and the diskette format services.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/image_tools.h"
#include "support/recording_report.h"
#include "volume/disk_io.h"
#include "volume/diskcopy_image.h"
#include "volume/image_disk.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::uint8_t> pattern(std::uint32_t sectors, std::uint8_t seed = 0) {
  std::vector<std::uint8_t> b(std::size_t{sectors} * 512);
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>((i / 512) * 13 + i % 251 + seed);
  return b;
}

std::int64_t mtime_of(const std::string& path) {
  struct stat st{};
  stat(path.c_str(), &st);
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

struct ImageDiskTest : ::testing::Test {
  TempDir dir;
  ImageDisk disk;
  VolumeState vs;

  std::string make_image(const std::string& name, std::uint32_t sectors, std::uint8_t seed = 0) {
    std::string path = dir.file(name);
    EXPECT_TRUE(write_file(path, pattern(sectors, seed)));
    return path;
  }
  void attach(std::uint16_t drive, const std::string& path,
              ImageAccess access = ImageAccess::read_write) {
    disk.map_drive(drive, path, access);
    vs.disk = &disk;
    vs.drive = drive;
    vs.remount_needed = 0;
    ASSERT_EQ(disk_get_params(vs, drive), 0);
  }
};

TEST_F(ImageDiskTest, GeometryCoversEveryImage) {
  struct Case {
    std::uint16_t drive;
    std::uint32_t sectors;
    std::uint8_t type;
    std::uint32_t max_cylinder;
  } cases[] = {
      {0, 2880, 4, 79},        // 1.44 MB diskette
      {1, 1600, 4, 79},        // 800 KB volume behind a diskette drive
      {0x80, 86700, 0, 2408},  // 44 MB cartridge
      {0x81, 173456, 0, 4818}, // 88 MB cartridge
      {0x82, 3200, 0, 88},     // a partitioned 1.6 MB medium
  };
  for (const Case& c : cases) {
    std::string path = dir.file("g" + std::to_string(c.sectors));
    {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(ftruncate(fileno(f), off_t{c.sectors} * 512), 0);
      std::fclose(f);
    }
    disk.map_drive(c.drive, path);
    BiosDriveParams p;
    ASSERT_TRUE(disk.get_params(c.drive, p).ok());
    EXPECT_EQ(p.drive_type, c.type) << c.sectors;
    EXPECT_EQ(p.sectors_per_track, 18);
    EXPECT_EQ(p.max_head, 1);
    EXPECT_EQ(p.max_cylinder, c.max_cylinder) << c.sectors;
    EXPECT_GE((p.max_cylinder + 1u) * 36u, c.sectors);
    EXPECT_EQ(disk.sector_count(c.drive), c.sectors);
  }
  BiosDriveParams p;
  EXPECT_FALSE(disk.get_params(0x86, p).ok());
}

TEST_F(ImageDiskTest, TransfersReachEverySectorAndNoFurther) {
  std::string path = make_image("cart.img", 3000);
  attach(0x80, path);
  auto image = pattern(3000);

  std::vector<std::uint8_t> buf(3000 * 512);
  ASSERT_EQ(disk_io(vs, 1, 0, 3000, buf.data()), 3000 * 512);
  EXPECT_EQ(buf, image);

  std::vector<std::uint8_t> out(300 * 512, 0x5A);
  ASSERT_EQ(disk_io(vs, 0, 2700, 300, out.data()), 300 * 512);
  auto after = read_file(path);
  ASSERT_EQ(after.size(), image.size());
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 2700 * 512, image.begin()));
  EXPECT_TRUE(std::all_of(after.begin() + 2700 * 512, after.end(), [](auto b) { return b == 0x5A; }));

  // Past the end: fails like a bad sector, and the file does not grow.
  EXPECT_EQ(disk_io(vs, 1, 2999, 2, buf.data()), -1);
  EXPECT_EQ(disk_io(vs, 0, 3000, 1, out.data()), -1);
  EXPECT_EQ(disk_io(vs, 0, 2990, 20, out.data()), -1);
  EXPECT_EQ(std::filesystem::file_size(path), 3000u * 512u);
  ChsAddress at = disk_chs(vs.geometry, 3000);
  std::uint8_t one[512];
  BiosResult r = disk.read(0x80, at, 1, one);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.status, kBiosStatusSectorNotFound);
  r = disk.read(0x80, ChsAddress{0, 0, 19}, 1, one);
  EXPECT_EQ(r.status, kBiosStatusSectorNotFound);
}

TEST_F(ImageDiskTest, ATrailingPartSectorIsNotPartOfTheMedium) {
  std::string path = dir.file("odd.img");
  auto bytes = pattern(10);
  bytes.resize(bytes.size() + 100, 1);
  ASSERT_TRUE(write_file(path, bytes));
  attach(0x80, path);
  EXPECT_EQ(disk.sector_count(0x80), 10u);
  std::vector<std::uint8_t> buf(512);
  EXPECT_EQ(disk_io(vs, 1, 10, 1, buf.data()), -1);
}

TEST_F(ImageDiskTest, AMissingFileIsNoMedium) {
  std::string path = dir.file("later.img");
  attach(0, path);
  BiosDriveParams p;
  ASSERT_TRUE(disk.get_params(0, p).ok());  // the drive is there without a diskette
  EXPECT_EQ(p.drive_type, 4);
  std::uint8_t b[512];
  BiosResult r = disk.read(0, ChsAddress{0, 0, 1}, 1, b);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.status, kBiosStatusTimeout);
  EXPECT_EQ(disk_change_line(vs), -1);
  EXPECT_EQ(disk_write_probe(vs), -1);
  EXPECT_FALSE(test::file_exists(path));  // nothing made it

  // The diskette goes in: the change line tells once.
  make_image("later.img", 2880);
  EXPECT_EQ(disk_change_line(vs), 1);
  EXPECT_EQ(disk_change_line(vs), 0);
  EXPECT_EQ(disk_io(vs, 1, 0, 1, b), 512);

  // And out again.
  std::filesystem::remove(path);
  EXPECT_EQ(disk_change_line(vs), -1);
  EXPECT_EQ(disk_io(vs, 1, 0, 1, b), -1);
}

TEST_F(ImageDiskTest, AFirstLookIsNoChange) {
  attach(0, make_image("a.img", 2880));
  EXPECT_EQ(disk_change_line(vs), 0);
}

TEST_F(ImageDiskTest, ReplacedResizedOrRewrittenFilesRaiseTheChangeLine) {
  std::string path = make_image("a.img", 2880);
  attach(0, path);
  std::uint8_t b[512];
  ASSERT_EQ(disk_io(vs, 1, 0, 1, b), 512);
  EXPECT_EQ(b[0], pattern(1)[0]);
  EXPECT_EQ(disk_change_line(vs), 0);

  // Replaced by another file under the same name: reads see the new one at once, and the
  // change line says so once, even after the read.
  std::string other = make_image("b.img", 2880, 99);
  std::filesystem::rename(other, path);
  ASSERT_EQ(disk_io(vs, 1, 0, 1, b), 512);
  EXPECT_EQ(b[0], pattern(1, 99)[0]);
  EXPECT_EQ(disk_change_test(vs), 1);
  EXPECT_EQ(vs.remount_needed, 1);
  EXPECT_EQ(disk_change_line(vs), 0);

  // Resized.
  std::filesystem::resize_file(path, 2000 * 512);
  EXPECT_EQ(disk_change_line(vs), 1);
  EXPECT_EQ(disk.sector_count(0), 2000u);
  EXPECT_EQ(disk_change_line(vs), 0);

  // Rewritten in place by another program (a later modification time).
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputc(0x42, f);
    std::fclose(f);
    struct timespec times[2] = {{0, UTIME_OMIT}, {mtime_of(path) / 1000000000 + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  EXPECT_EQ(disk_change_line(vs), 1);
  EXPECT_EQ(disk_change_line(vs), 0);
}

TEST_F(ImageDiskTest, OwnWritesAreNoChange) {
  std::string path = make_image("a.img", 2880);
  attach(0, path);
  std::vector<std::uint8_t> out(36 * 512, 7);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(disk_io(vs, 0, 100, 36, out.data()), 36 * 512);
    EXPECT_EQ(disk_write_probe(vs), 0);
    EXPECT_EQ(disk_change_line(vs), 0);
  }
  EXPECT_EQ(disk.sync(), 0);
  EXPECT_EQ(read_file(path)[100 * 512], 7);
}

TEST_F(ImageDiskTest, ReadOnlyAccessNeverWrites) {
  std::string path = make_image("ro.img", 2880);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  std::int64_t before = mtime_of(path);
  attach(0, path, ImageAccess::read_only);

  EXPECT_FALSE(disk.writable(0));
  EXPECT_EQ(disk_check_write_protect(vs), 1);
  EXPECT_TRUE(vs.marks.write_protect);
  std::uint8_t b[512] = {};
  BiosResult r = disk.write(0, ChsAddress{0, 0, 1}, 1, b);
  EXPECT_EQ(r.status, kBiosStatusWriteProtected);
  std::vector<std::uint8_t> buf(2880 * 512);
  EXPECT_EQ(disk_io(vs, 1, 0, 2880, buf.data()), 2880 * 512);
  EXPECT_EQ(disk.sync(), 0);
  EXPECT_EQ(mtime_of(path), before);
  EXPECT_EQ(read_file(path), pattern(2880));
}

// A file without write permission bits is write-protected for every user, root too, who
// could open it for writing: nothing is written into it, not even its modification time.
TEST_F(ImageDiskTest, AFileWithoutWriteBitsIsWriteProtectedForAnyUser) {
  std::string path = make_image("mode444.img", 2880);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const std::int64_t before = mtime_of(path);
  attach(0, path);
  EXPECT_FALSE(disk.writable(0));
  EXPECT_EQ(disk_check_write_protect(vs), 1);
  std::uint8_t b[512] = {};
  EXPECT_EQ(disk.write(0, ChsAddress{0, 0, 1}, 1, b).status, kBiosStatusWriteProtected);
  EXPECT_EQ(disk.sync(), 0);
  EXPECT_EQ(mtime_of(path), before);
  EXPECT_EQ(read_file(path), pattern(2880));

  // One write bit is enough (the system then decides): the file is opened for writing
  // once it is looked at again as another medium.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  attach(0, path);
  EXPECT_TRUE(disk.writable(0));
}

// Opening a file the user may not write: needs a user without the override root has.
TEST_F(ImageDiskTest, AnUnwritableFileMountsWriteProtected) {
  std::string path = make_image("locked.img", 2880);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    ImageDisk d;
    d.map_drive(0, path);
    VolumeState v;
    v.disk = &d;
    v.drive = 0;
    if (disk_get_params(v, 0) != 0) _exit(11);
    if (d.writable(0)) _exit(12);
    if (disk_write_probe(v) != 1) _exit(13);
    std::uint8_t b[512];
    if (disk_io(v, 1, 0, 1, b) != 512) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ImageDiskTest, AFolderOrUnmappedDriveIsNoMedium) {
  attach(1, dir.path());
  std::uint8_t b[512];
  EXPECT_EQ(disk.read(1, ChsAddress{0, 0, 1}, 1, b).status, kBiosStatusTimeout);
  EXPECT_EQ(disk.sector_count(1), 0u);
  EXPECT_TRUE(disk.read(0x84, ChsAddress{0, 0, 1}, 1, b).carry);
  EXPECT_TRUE(disk.reset(0x84).carry);
  EXPECT_FALSE(disk.reset(1).carry);
}

// The physical format of a diskette: an image grows to a full diskette of fill bytes.
TEST_F(ImageDiskTest, FormattingADisketteImage) {
  std::string path = dir.file("new.img");
  ASSERT_TRUE(write_file(path, std::vector<std::uint8_t>(3 * 512, 1)));
  attach(0, path);

  DisketteParamTable* table = nullptr;
  ASSERT_TRUE(disk.set_media(0, 79, 18, &table).ok());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->bytes[4], 18);
  EXPECT_TRUE(disk.set_media(0, 39, 9, &table).carry);
  DisketteParamTable* saved = disk.parameter_vector();
  DisketteParamTable mine = *table;
  disk.set_parameter_vector(&mine);
  EXPECT_EQ(disk.parameter_vector(), &mine);

  for (std::uint32_t c = 0; c < 80; ++c) {
    for (std::uint16_t h = 0; h < 2; ++h) {
      AddressField fields[18];
      for (int i = 0; i < 18; ++i)
        fields[i] = AddressField{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(h),
                                 static_cast<std::uint8_t>(i % 2 == 0 ? 1 + i / 2 : 10 + i / 2), 2};
      ASSERT_TRUE(disk.format_track(0, c, h, 18, fields).ok()) << c << "/" << h;
    }
  }
  disk.set_parameter_vector(saved);
  EXPECT_TRUE(disk.verify(0, ChsAddress{0, 0, 1}, 18).ok());
  EXPECT_TRUE(disk.verify(0, ChsAddress{0, 1, 1}, 18).ok());
  auto bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 2880u * 512u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0xF6; }));
  EXPECT_EQ(disk_change_line(vs), 0);  // the format's own growth is no change

  // Never past a full diskette, never on a cartridge drive.
  AddressField f[18] = {};
  for (int i = 0; i < 18; ++i) f[i].sector = static_cast<std::uint8_t>(i + 1);
  EXPECT_TRUE(disk.format_track(0, 80, 0, 18, f).carry);
  EXPECT_EQ(std::filesystem::file_size(path), 2880u * 512u);
  disk.map_drive(0x80, path);
  EXPECT_TRUE(disk.format_track(0x80, 0, 0, 18, f).carry);
  EXPECT_TRUE(disk.set_media(0x80, 79, 18, &table).carry);
}

TEST_F(ImageDiskTest, FormatNeedsAWritableMedium) {
  AddressField f[18] = {};
  for (int i = 0; i < 18; ++i) f[i].sector = static_cast<std::uint8_t>(i + 1);
  attach(0, dir.file("none.img"));
  EXPECT_EQ(disk.format_track(0, 0, 0, 18, f).status, kBiosStatusTimeout);
  std::string path = make_image("ro.img", 2880);
  attach(1, path, ImageAccess::read_only);
  EXPECT_EQ(disk.format_track(1, 0, 0, 18, f).status, kBiosStatusWriteProtected);
  EXPECT_EQ(read_file(path), pattern(2880));
}

// Another program's change to the file behind a drive, as a batch meets it.
enum class Change { renamed_over, rewritten, resized };

// Rewrites the file in place with `bytes`, its modification time moved on.
void rewrite_in_place(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  ASSERT_TRUE(write_file(path, bytes));
  struct timespec times[2] = {{0, UTIME_OMIT}, {mtime_of(path) / 1000000000 + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Within a batch a drive serves only the file it first found: once another program
// replaces, rewrites or resizes it, nothing more is written into either file, the change
// is said once, and only after the batch is the new file taken in (as a change).
TEST_F(ImageDiskTest, WithinABatchAChangedFileGetsNothingMoreWritten) {
  struct Case {
    std::uint16_t drive;
    std::uint32_t sectors;
    Change change;
    bool on_request;  // looked at once per command, as ferry does
  } cases[] = {
      {0, 2880, Change::renamed_over, false},   {0, 2880, Change::rewritten, false},
      {0, 2880, Change::resized, true},         {0, 2880, Change::rewritten, true},
      {0x80, 3000, Change::renamed_over, true}, {0x80, 3000, Change::rewritten, true},
      {0x80, 3000, Change::resized, false},     {0x80, 3000, Change::rewritten, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    const std::string path = make_image("batch" + std::to_string(n) + ".img", c.sectors);
    ImageDisk d;
    RecordingSink sink;
    ReportState rs;
    rs.sink = &sink;
    d.set_report(&rs);
    d.look_on_request(c.on_request);
    d.map_drive(c.drive, path);
    VolumeState v;
    v.disk = &d;
    v.drive = c.drive;
    ASSERT_EQ(disk_get_params(v, c.drive), 0);
    d.begin_batch();
    std::vector<std::uint8_t> out(2 * 512, 0x77);
    ASSERT_EQ(disk_io(v, 0, 4, 2, out.data()), 2 * 512);  // the batch's own writes are no change

    const std::vector<std::uint8_t> replacement = pattern(c.change == Change::resized ? c.sectors + 36 : c.sectors, 50);
    if (c.change == Change::renamed_over) {
      const std::string other = make_image("other" + std::to_string(n) + ".img", c.sectors, 50);
      std::filesystem::rename(other, path);
    } else {
      rewrite_in_place(path, replacement);
    }
    EXPECT_EQ(disk_io(v, 0, 4, 2, out.data()), -1);
    std::uint8_t b[512];
    EXPECT_EQ(disk_io(v, 1, 0, 1, b), -1);
    EXPECT_EQ(disk_io(v, 0, 10, 1, out.data()), -1);
    EXPECT_TRUE(d.replaced(c.drive));
    EXPECT_EQ(d.sync(), 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "The image " + path +
                                         " was replaced or changed by another program; nothing more was written.");
    EXPECT_TRUE(read_file(path) == replacement);

    d.end_batch();
    d.look_again();
    if (c.drive == 0) {
      EXPECT_EQ(disk_change_line(v), 1);
    }
    ASSERT_EQ(disk_io(v, 1, 0, 1, b), 512);
    EXPECT_EQ(b[0], replacement[0]);
    EXPECT_EQ(sink.messages.size(), 1u);
    ++n;
  }
}

// A DiskCopy image rewritten under a batch: the checksum of what the batch wrote goes
// into neither file.
TEST_F(ImageDiskTest, ABatchStoresNoDiskCopyChecksumIntoAChangedFile) {
  const std::string path = dir.file("dc.image");
  ASSERT_EQ(diskcopy_create(path, "Untitled", 2880), 0);
  attach(0, path);
  disk.begin_batch();
  std::vector<std::uint8_t> out(512, 0x55);
  ASSERT_EQ(disk_io(vs, 0, 3, 1, out.data()), 512);
  std::vector<std::uint8_t> replacement = read_file(path);
  replacement[2000] ^= 0xFF;  // another program's change to the data
  rewrite_in_place(path, replacement);
  EXPECT_EQ(disk.sync(), -1);
  disk.end_batch();
  disk.unmap_drive(0);
  EXPECT_TRUE(read_file(path) == replacement);
}

// A drive without a medium when the batch began stays without one, silently: a file
// that appears meanwhile is taken in after the batch.
TEST_F(ImageDiskTest, WithinABatchADriveWithoutAMediumStaysWithout) {
  RecordingSink sink;
  ReportState rs;
  rs.sink = &sink;
  disk.set_report(&rs);
  const std::string path = dir.file("later.img");
  attach(0, path);
  disk.begin_batch();
  std::uint8_t b[512] = {};
  EXPECT_EQ(disk_io(vs, 1, 0, 1, b), -1);
  make_image("later.img", 2880);
  EXPECT_EQ(disk_io(vs, 1, 0, 1, b), -1);
  EXPECT_EQ(disk_io(vs, 0, 0, 1, b), -1);
  EXPECT_FALSE(disk.replaced(0));
  disk.end_batch();
  EXPECT_EQ(disk_change_line(vs), 1);
  EXPECT_EQ(disk_io(vs, 1, 0, 1, b), 512);
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_TRUE(read_file(path) == pattern(2880));
}

// The writes of one flush go as a group: the file is looked at before the first; the
// group's own writes are no change, and a change by another program during the group is
// met by the first write after it, which writes nothing.
TEST_F(ImageDiskTest, AGroupOfWritesIsLookedAtOnceAndAChangeDuringItStopsTheNextWrite) {
  for (const bool on_request : {false, true}) {
    SCOPED_TRACE(on_request ? "looked at on request" : "looked at on every call");
    const std::string path = make_image(on_request ? "group1.img" : "group0.img", 2880);
    ImageDisk d;
    RecordingSink sink;
    ReportState rs;
    rs.sink = &sink;
    d.set_report(&rs);
    d.look_on_request(on_request);
    d.map_drive(0, path);
    VolumeState v;
    v.disk = &d;
    v.drive = 0;
    ASSERT_EQ(disk_get_params(v, 0), 0);
    d.begin_batch();
    std::vector<std::uint8_t> out(512, 0x66);
    std::uint8_t b[512];
    d.writes_together(true);
    for (std::uint32_t s = 4; s < 8; ++s) ASSERT_EQ(disk_io(v, 0, s, 1, out.data()), 512);
    ASSERT_EQ(disk_io(v, 1, 4, 1, b), 512);  // a read inside the group sees no change
    d.writes_together(false);
    ASSERT_EQ(disk_io(v, 0, 8, 1, out.data()), 512);  // nor does the next write
    d.writes_together(true);
    ASSERT_EQ(disk_io(v, 0, 9, 1, out.data()), 512);
    const std::vector<std::uint8_t> replacement = pattern(2880, 50);
    rewrite_in_place(path, replacement);
    d.writes_together(false);
    EXPECT_EQ(disk_io(v, 0, 10, 1, out.data()), -1);
    EXPECT_TRUE(d.replaced(0));
    EXPECT_TRUE(read_file(path) == replacement);
    ASSERT_EQ(sink.messages.size(), 1u);
    d.end_batch();
  }
}

// A group opened inside another (a flush while a fork's data is being written) ends with
// the outer one: the file is looked at before the group's first write only, and a
// change by another program during the group stops the first write after it.
TEST_F(ImageDiskTest, AGroupInsideAnotherEndsWithTheOuterOne) {
  const std::string path = make_image("nested.img", 3000);
  RecordingSink sink;
  ReportState rs;
  rs.sink = &sink;
  disk.set_report(&rs);
  disk.look_on_request(true);
  attach(0x80, path);
  disk.begin_batch();
  std::vector<std::uint8_t> out(512, 0x42);
  disk.writes_together(true);
  ASSERT_EQ(disk_io(vs, 0, 4, 1, out.data()), 512);
  // Taken away after the first write: the group still writes into the file it looked at.
  std::filesystem::rename(path, path + ".away");
  disk.writes_together(true);
  ASSERT_EQ(disk_io(vs, 0, 5, 1, out.data()), 512);
  disk.writes_together(false);
  ASSERT_EQ(disk_io(vs, 0, 6, 1, out.data()), 512);
  std::filesystem::rename(path + ".away", path);
  const std::vector<std::uint8_t> replacement = pattern(3000, 60);
  rewrite_in_place(path, replacement);
  disk.writes_together(false);
  EXPECT_EQ(disk_io(vs, 0, 7, 1, out.data()), -1);
  EXPECT_TRUE(disk.replaced(0x80));
  EXPECT_TRUE(read_file(path) == replacement);
  EXPECT_EQ(sink.messages.size(), 1u);
  disk.end_batch();
}

}  // namespace
}  // namespace ferry

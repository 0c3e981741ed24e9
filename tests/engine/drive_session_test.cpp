// The drive session the window works on: images behind drives, the current drive kept
// while another drive is formatted or read, a medium changed behind the current drive,
// and what it writes read back with hfsutils.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

#include "engine/drive_session.h"
#include "support/image_tools.h"
#include "engine/command.h"

namespace ferry::engine {
namespace {

class DriveSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }
  // An empty file at `name`, as the window makes one for a new diskette.
  std::string empty_file(const std::string& name) {
    const std::string path = dir_.file(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    return path;
  }
  std::string hformat(const std::string& name, const std::string& label) {
    const std::string path = dir_.file(name);
    std::string error;
    EXPECT_TRUE(test::make_hfs_image(path, DriveSession::kDisketteSectors, label, &error)) << error;
    return path;
  }

  test::TempDir dir_;
};

TEST_F(DriveSessionTest, FormatsAnotherDriveAndTheCurrentOneStays) {
  DriveSession drives;
  drives.attach_image(0, hformat("a.img", "Stays"));
  const std::string b = empty_file("b.img");
  drives.attach_image(1, b);
  drives.select_drive(0);

  ASSERT_EQ(drives.format_drive(1, "Fresh"), 0);
  EXPECT_EQ(drives.drive(), 0);
  EXPECT_FALSE(drives.cartridge());
  drives.release();

  const test::CommandResult fresh = test::run_hfs_on(b, "hvol && hmkdir Inside && hls -1");
  EXPECT_TRUE(fresh.ok()) << fresh.output;
  EXPECT_NE(fresh.output.find("Volume name is \"Fresh\""), std::string::npos) << fresh.output;
  EXPECT_NE(fresh.output.find("Inside"), std::string::npos) << fresh.output;
  const test::CommandResult stays = test::run_hfs_on(dir_.file("a.img"), "hvol");
  EXPECT_NE(stays.output.find("Volume name is \"Stays\""), std::string::npos) << stays.output;
}

TEST_F(DriveSessionTest, ReadsAnotherDrivesSectorsAndTheCurrentOneStays) {
  DriveSession drives;
  drives.attach_image(1, hformat("b.img", "Read"));
  drives.attach_image(0x81, empty_file("cart.img"));
  drives.select_drive(0x81);
  EXPECT_TRUE(drives.cartridge());

  std::array<std::uint8_t, 512> sector{};
  // Sector 2 of an HFS volume starts with its signature "BD".
  ASSERT_EQ(drives.read_sectors(1, 2, 1, sector.data()), 512);
  EXPECT_EQ(sector[0], 'B');
  EXPECT_EQ(sector[1], 'D');
  EXPECT_EQ(drives.drive(), 0x81);
  // A drive without a medium answers a failure.
  EXPECT_LT(drives.read_sectors(0, 2, 1, sector.data()), 0);
  EXPECT_EQ(drives.drive(), 0x81);
}

// The root's entries through the letter interface; mounts the volume first when needed.
std::int16_t enter_root(DriveSession& drives) {
  return volume_command(drives.volume(), 'f', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, 0);
}

TEST_F(DriveSessionTest, AnotherMediumIsMountedAtTheNextCommand) {
  DriveSession drives;
  drives.attach_image(0, empty_file("first.img"));
  drives.select_drive(0);
  ASSERT_EQ(drives.format_drive(0, "First"), 0);
  EXPECT_TRUE(drives.holds_mac_volume());
  ASSERT_GE(enter_root(drives), 0);
  EXPECT_EQ(drives.volume_name(), "First");

  drives.attach_image(0, hformat("second.img", "Second"));
  drives.medium_changed(true);
  EXPECT_TRUE(drives.has_medium());
  ASSERT_GE(enter_root(drives), 0);
  EXPECT_EQ(drives.volume_name(), "Second");

  drives.medium_changed(false);
  EXPECT_FALSE(drives.has_medium());
  EXPECT_EQ(drives.volume_name(), "");
}

}  // namespace
}  // namespace ferry::engine

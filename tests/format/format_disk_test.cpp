// The format operation on cartridges: classification by the readable probe sectors,
// the refusals, the track-0 verify and the write check with their messages.
#include <gtest/gtest.h>

#include "files/mount.h"
#include "format/format_disk.h"
#include "support/recording_report.h"
#include "support/scripted_disk.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {
namespace {

// Drive numbers from 0x80 up are the BIOS's fixed disks; 0 and 1 are the diskette drives. The
// format chooses its path by this number.
constexpr std::uint16_t kCartridge = 0x80;

// The cartridge counterpart of a diskette rig: drive 0x80 with a blank medium of the given size.
// The states point into the object itself, so it must not be copied.
struct CartridgeRig {
  ScriptedDisk disk;
  RecordingSink sink;
  ReportState rs;
  VolumeState vs;
  explicit CartridgeRig(std::uint32_t sectors) {
    rs.sink = &sink;
    vs.disk = &disk;
    vs.report = &rs;
    vs.drive = kCartridge;
    // Zero sectors means a drive that exists but holds no medium, which is how the not-ready cases
    // are made.
    if (sectors > 0) disk.insert_blank(kCartridge, sectors);
    else disk.add_drive(kCartridge);
  }
};

struct SizeCase {
  std::uint32_t sectors;
  MediumClass expected;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.sectors << " sectors"; }

class ClassifyBySize : public testing::TestWithParam<SizeCase> {};

// Only the exact cartridge sizes get a class of their own; one sector more or less gives
// unsupported. That class alone does not refuse a format: a medium of 100000 sectors still gets a
// volume in a test further down.
TEST_P(ClassifyBySize, TheLastReadableProbeDecides) {
  CartridgeRig rig(GetParam().sectors);
  EXPECT_EQ(format_classify_medium(rig.vs), GetParam().expected);
}

// Each cartridge size is listed with both neighbours, 86699 and 86701 around 86700, 173455 and
// 173457 around 173456, so a probe that is off by one sector shows up.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ClassifyBySize,
    testing::Values(SizeCase{0, MediumClass::not_ready},  // no medium: sector 0 does not read
                    SizeCase{1, MediumClass::unsupported},
                    SizeCase{2880, MediumClass::unsupported},
                    SizeCase{86699, MediumClass::unsupported},
                    SizeCase{86700, MediumClass::cartridge_44},
                    SizeCase{86701, MediumClass::unsupported},
                    SizeCase{120000, MediumClass::unsupported},
                    SizeCase{173455, MediumClass::unsupported},
                    SizeCase{173456, MediumClass::cartridge_88},
                    SizeCase{173457, MediumClass::unsupported},
                    SizeCase{200000, MediumClass::unsupported}),
    [](const auto& info) { return std::to_string(info.param.sectors); });

// The drive number alone decides here, which the count of zero reads proves. The cartridge drive
// made by the rig stays empty and plays no part.
TEST(ClassifyMedium, ADisketteDriveHoldsADisketteWithoutProbing) {
  CartridgeRig rig(0);
  rig.vs.drive = 1;
  rig.disk.insert_blank(1, 2880);
  EXPECT_EQ(format_classify_medium(rig.vs), MediumClass::diskette);
  EXPECT_EQ(rig.disk.count(DiskService::read), 0u);
}

TEST(ClassifyMedium, AFailedParameterQueryIsNotReady) {
  CartridgeRig rig(86700);
  // The medium has the exact 44 MB size, so only the failed query, three times in a row, can lead
  // to not_ready.
  rig.disk.fail_call(DiskService::get_params, 1, 3);
  EXPECT_EQ(format_classify_medium(rig.vs), MediumClass::not_ready);
}

struct RefusalCase {
  const char* what;
  std::uint32_t sectors;
  const char* message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class FormatRefusals : public testing::TestWithParam<RefusalCase> {};

// The refusal comes before the write check, so not even sector 0 is written back.
TEST_P(FormatRefusals, StopWithTheirMessageAndWriteNothing) {
  CartridgeRig rig(GetParam().sectors);
  EXPECT_EQ(format_mac_disk(rig.vs, "X"), -1);
  ASSERT_EQ(rig.sink.texts(), std::vector<std::string>{GetParam().message});
  EXPECT_EQ(rig.sink.messages[0].icon, MsgIcon::stop);
  EXPECT_EQ(rig.disk.count(DiskService::write), 0u);
}

// The two size cases are one sector outside the limits: 409,600 / 512 = 800, so 799 is too small,
// and 4,294,967,296 / 512 = 8388608, so 8388609 is too large.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRefusals,
    testing::Values(RefusalCase{"no_medium", 0, "Disk not ready or physically unformatted"},
                    RefusalCase{"too_small", 799,
                                "Format is not supported on this device: a medium of 799 sectors is "
                                "too small for a Mac volume (from 400K (409,600 bytes) to 4G "
                                "(4,294,967,296 bytes) of volume, in whole 512-byte sectors)"},
                    RefusalCase{"too_large", 8388609,
                                "Format is not supported on this device: a medium of 8388609 sectors "
                                "is too large for a Mac volume (from 400K (409,600 bytes) to 4G "
                                "(4,294,967,296 bytes) of volume, in whole 512-byte sectors)"}),
    [](const auto& info) { return std::string(info.param.what); });

// A failed verify does not end the operation at once: the write check still runs and adds its own
// message. That is why two messages appear, in this order.
TEST(FormatMacDisk, ACartridgeThatNeitherVerifiesNorWritesShowsBothMessages) {
  CartridgeRig rig(86700);
  rig.disk.fail_call(DiskService::verify, 1, 3);
  rig.disk.set_write_protected(kCartridge, true);
  EXPECT_EQ(format_mac_disk(rig.vs, "X"), -1);
  ASSERT_EQ(rig.sink.messages.size(), 2u);
  EXPECT_EQ(rig.sink.messages[0].text,
            "This program only does 88M or 44M cartridge logical format, Please do physical "
            "format first");
  EXPECT_EQ(rig.sink.messages[0].icon, MsgIcon::information);
  EXPECT_EQ(rig.sink.messages[1].text, "Disk unwritable");
  EXPECT_EQ(rig.sink.messages[1].icon, MsgIcon::stop);
  EXPECT_FALSE(rig.vs.marks.mac_volume);
}

// Here the write check passes, so the failed verify is the sole message, yet it is enough to keep
// the volume from being written.
TEST(FormatMacDisk, ATrackZeroThatDoesNotVerifyGetsNoVolume) {
  CartridgeRig rig(173456);
  rig.disk.fail_call(DiskService::verify, 1, 3);
  EXPECT_EQ(format_mac_disk(rig.vs, "X"), -1);
  EXPECT_EQ(rig.sink.messages.size(), 1u);
  // Only the write-back of sector 0 was written.
  EXPECT_EQ(rig.disk.count(DiskService::write), 1u);
}

TEST(FormatMacDisk, ACartridgeIsNeverFormattedPhysically) {
  for (std::uint32_t sectors : {86700u, 173456u}) {
    CartridgeRig rig(sectors);
    rig.vs.marks.no_disk = true;
    ASSERT_EQ(format_mac_disk(rig.vs, "Cart"), 0) << sectors;
    EXPECT_EQ(rig.disk.count(DiskService::format_track), 0u);
    EXPECT_EQ(rig.disk.count(DiskService::set_media), 0u);
    EXPECT_TRUE(rig.vs.marks.mac_volume);
    EXPECT_FALSE(rig.vs.marks.no_disk);
    EXPECT_TRUE(rig.sink.messages.empty());
    EXPECT_EQ(rig.sink.stage_messages,
              std::vector<std::string>{"Creating Mac cartridge logical structure..."});
    // 'E', 'R' in sector 0 is the signature of a driver descriptor map: by default these
    // cartridges are laid out as a partitioned device, not as a bare volume.
    auto s0 = rig.disk.sector(kCartridge, 0);
    EXPECT_EQ(s0[0], 'E');
    EXPECT_EQ(s0[1], 'R');
  }
}

// A medium of no fixed size is formatted at the size it has, bare or with a map, and
// mounts; nothing is written past its end.
TEST(FormatMacDisk, AMediumOfAnotherSizeGetsAVolumeOfItsSize) {
  // With device set, the medium gets a map and its volume starts at sector 96; without it the
  // volume starts at sector 0.
  struct Case {
    std::uint32_t sectors;
    bool device;
    std::uint32_t volume_start;
    std::uint32_t block_size;
  };
  // HFS counts allocation blocks in 16 bits. 100000 sectors do not fit in 65535 blocks of 512
  // bytes, so the block becomes 1024; 86700 - 96 = 86604 needs the same, while 1601 stays at 512.
  for (const Case& c : {Case{100000, false, 0, 1024}, Case{100000, true, 96, 1024}, Case{1601, false, 0, 512},
                        Case{86700, true, 96, 1024}}) {
    CartridgeRig rig(c.sectors);
    FormatChoice choice;
    choice.device = c.device;
    ASSERT_EQ(format_mac_disk(rig.vs, "Sized", choice), 0) << c.sectors << rig.sink.texts().size();
    EXPECT_TRUE(rig.sink.messages.empty());
    // The master directory block is two sectors into the volume, so sector 98 when the volume
    // starts at 96.
    const auto mdb_sector = rig.disk.sector(kCartridge, c.volume_start + 2);
    EXPECT_EQ(be16(mdb_sector.data()), kSignatureHfs) << c.sectors;
    EXPECT_EQ(be32(mdb_sector.data() + mdb::kBlockSize), c.block_size) << c.sectors;
    const std::uint32_t last = c.sectors - 1;
    // The alternate master directory block lies in the last sector but one of the medium: 99998 of
    // 100000 sectors, 1599 of 1601.
    EXPECT_EQ(be16(rig.disk.sector(kCartridge, last - 1).data()), kSignatureHfs) << "alternate, " << c.sectors;
    const auto s0 = rig.disk.sector(kCartridge, 0);
    // An equality, so it fails both when a map is missing and when a bare volume gets one.
    EXPECT_EQ(s0[0] == 'E' && s0[1] == 'R', c.device) << c.sectors;
    rig.vs.remount_needed = 1;
    EXPECT_EQ(volume_mount(rig.vs), 0) << c.sectors;
    // The mount has to find the volume by itself, through the map or at sector 0, and arrive at
    // the same start.
    EXPECT_EQ(rig.vs.partition_start, c.volume_start) << c.sectors;
  }
}

// A diskette drive holding a smaller medium (an 800K image) gets a volume of its size,
// not a physical format to 1.44 MB.
TEST(FormatMacDisk, ASmallerDisketteIsNotFormattedPhysically) {
  ScriptedDisk disk;
  RecordingSink sink;
  ReportState rs;
  VolumeState vs;
  rs.sink = &sink;
  vs.disk = &disk;
  vs.report = &rs;
  vs.drive = 0;
  // 1600 sectors of 512 bytes are 819,200 bytes, or 800K.
  disk.insert_blank(0, 1600);
  ASSERT_EQ(format_mac_disk(vs, "Small"), 0) << sink.texts().size();
  EXPECT_EQ(disk.count(DiskService::format_track), 0u);
  // Six of the 1600 sectors are outside the allocation blocks: two boot sectors, the master
  // directory block, one bitmap sector and the last two sectors, the first of which holds the
  // alternate block at 1598.
  EXPECT_EQ(be16(disk.sector(0, 2).data() + mdb::kTotalBlocks), 1594u);
  EXPECT_EQ(be16(disk.sector(0, 1598).data()), kSignatureHfs);
}

}  // namespace
}  // namespace ferry

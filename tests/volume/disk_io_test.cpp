// The sector device over the scripted disk: runs, tries and resets, geometry, change
// line, write probe and the disk state messages.
#include <gtest/gtest.h>

#include <numeric>

#include "support/recording_report.h"
#include "support/scripted_disk.h"
#include "volume/disk_io.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

// Bytes whose every sector says which sector it is.
std::vector<std::uint8_t> numbered_sectors(std::uint32_t sectors) {
  // Byte j of sector s is (7s + j) mod 256, so neighbouring sectors differ at each position:
  // sector 40 starts with 280 mod 256 = 24. The pattern comes round again after 256 sectors.
  std::vector<std::uint8_t> b(std::size_t{sectors} * 512);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i / 512 * 7 + i % 512);
  return b;
}

// The device functions work on vs, which points at the scripted disk and at rs, which in turn
// points at the recording sink. The fixture owns all four, and each test starts with fresh ones.
struct DiskIoTest : ::testing::Test {
  ScriptedDisk disk;
  RecordingSink sink;
  ReportState rs;
  VolumeState vs;

  void SetUp() override {
    rs.sink = &sink;
    rs.main_window_ready = true;
    vs.disk = &disk;
    vs.report = &rs;
    // Together with main_window_ready this is the settled state, in which transfers draw no
    // activity; tests that count wedges change one of the two.
    vs.remount_needed = 0;
  }
  // Puts in a fresh numbered medium and loads its geometry, which transfers need. The call list is
  // emptied last, so counts in a test start after the set-up. It may be called again to change
  // drives; a failed assertion leaves this helper, not the calling test.
  void use_drive(std::uint16_t drive, std::uint32_t sectors) {
    disk.insert(drive, numbered_sectors(sectors));
    vs.drive = drive;
    ASSERT_EQ(disk_get_params(vs, drive), 0);
    disk.clear_calls();
  }
};

TEST(DiskChs, ConvertsAbsoluteSectors) {
  // A cylinder holds 2 * 18 = 36 sectors. Sector 2879 is 79 cylinders and 35 over, and 35 is one
  // track and 17 over, giving cylinder 79, head 1, sector 18. Sectors count from 1, cylinders and
  // heads from 0.
  DriveGeometry g;  // 18 sectors, 2 heads
  struct Case {
    std::uint32_t n, cylinder;
    std::uint16_t head, sector;
  } cases[] = {{0, 0, 0, 1}, {16, 0, 0, 17}, {17, 0, 0, 18}, {18, 0, 1, 1},
               {35, 0, 1, 18}, {36, 1, 0, 1}, {2879, 79, 1, 18}};
  for (const Case& c : cases) {
    ChsAddress at = disk_chs(g, c.n);
    EXPECT_EQ(at.cylinder, c.cylinder) << c.n;
    EXPECT_EQ(at.head, c.head) << c.n;
    EXPECT_EQ(at.sector, c.sector) << c.n;
  }
  // With 63 sectors and 255 heads, 173455 becomes cylinder 10, head 203, sector 17. The line below
  // turns the address back: 160650 + 12789 + 17 - 1.
  DriveGeometry big{0, 63, 255};
  ChsAddress at = disk_chs(big, 173455);
  EXPECT_EQ(at.cylinder * 255u * 63u + at.head * 63u + at.sector - 1u, 173455u);
}

TEST_F(DiskIoTest, DisketteRunsStopAtTrackEnds) {
  use_drive(0, 2880);
  std::vector<std::uint8_t> buf(20 * 512);
  // Sector 16 is the 17th of its track, so two sectors are left there; the other 18 fill the track
  // under head 1 exactly.
  ASSERT_EQ(disk_io(vs, 1, 16, 20, buf.data()), 20 * 512);
  auto reads = disk.calls(DiskService::read);
  ASSERT_EQ(reads.size(), 2u) << disk.describe_calls();
  EXPECT_EQ(reads[0].count, 2u);
  EXPECT_EQ(reads[0].at.head, 0);
  EXPECT_EQ(reads[0].at.sector, 17);
  EXPECT_EQ(reads[1].count, 18u);
  EXPECT_EQ(reads[1].at.head, 1);
  EXPECT_EQ(reads[1].at.sector, 1);
  auto image = numbered_sectors(2880);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), image.begin() + 16 * 512));
}

// A hard-disk transfer goes in runs as long as the back end takes: a BIOS call's 128
// sectors, or longer ones for a back end that takes them (an image file); reads and
// writes alike land where they were aimed. A diskette still goes a track at a time.
TEST_F(DiskIoTest, HardDiskRunsAreAsLongAsTheBackEndTakes) {
  // The rows run on one disk object, and the longest run set by the second row stays in force. The
  // row that relies on the back end's own limit therefore has to come first.
  struct Case {
    std::uint32_t longest;  // 0: the back end's own (a BIOS call's)
    std::uint32_t read_count;
    std::vector<std::uint32_t> reads;  // the runs of a read from sector 1000
    std::uint32_t write_first, write_count, writes;
  } cases[] = {{0, 300, {128, 128, 44}, 3, 6, 1}, {1000, 2300, {1000, 1000, 300}, 2, 1500, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longest);
    if (c.longest) disk.set_longest_run(c.longest);
    use_drive(0x80, 4000);
    std::vector<std::uint8_t> buf(std::size_t{c.read_count} * 512);
    // 300 sectors split into 128 + 128 + 44, and 2300 into 1000 + 1000 + 300: full runs first, the
    // rest last.
    ASSERT_EQ(disk_io(vs, 1, 1000, c.read_count, buf.data()), static_cast<int>(buf.size()));
    auto reads = disk.calls(DiskService::read);
    ASSERT_EQ(reads.size(), c.reads.size()) << disk.describe_calls();
    // Follows where the next run must begin, so a gap or an overlap between runs fails even if
    // their lengths are right.
    std::uint32_t at = 1000;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(reads[i].sector, at) << i;
      EXPECT_EQ(reads[i].count, c.reads[i]) << i;
      at += c.reads[i];
    }
    const auto image = numbered_sectors(4000);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), image.begin() + 1000 * 512));

    // 0xA5 marks the written range. Its first byte, its last byte and the first byte after it are
    // checked, so a write that is shifted, short or too long shows up.
    std::vector<std::uint8_t> out(std::size_t{c.write_count} * 512, 0xA5);
    disk.clear_calls();
    ASSERT_EQ(disk_io(vs, 0, c.write_first, c.write_count, out.data()), static_cast<int>(out.size()));
    // Six sectors fit one run; 1500 with a limit of 1000 need two.
    EXPECT_EQ(disk.count(DiskService::write), c.writes);
    const std::uint32_t end = c.write_first + c.write_count;
    EXPECT_EQ(disk.sector(0x80, c.write_first)[0], 0xA5);
    EXPECT_EQ(disk.sector(0x80, end - 1)[511], 0xA5);
    EXPECT_EQ(disk.sector(0x80, end)[0], image[std::size_t{end} * 512]);

    // Two whole tracks take two reads in both rows: the track end still rules on a diskette when
    // the back end would take 1000 sectors at once.
    use_drive(0, 2880);
    ASSERT_EQ(disk_io(vs, 1, 0, 36, buf.data()), 36 * 512);
    EXPECT_EQ(disk.count(DiskService::read), 2u) << disk.describe_calls();
  }
}

TEST_F(DiskIoTest, ZeroSectorsCallNothing) {
  use_drive(0, 2880);
  std::uint8_t b[512];
  // A count of zero is success with zero bytes, for reads and writes, and is settled before the
  // back end is reached.
  EXPECT_EQ(disk_io(vs, 1, 5, 0, b), 0);
  EXPECT_EQ(disk_io(vs, 0, 5, 0, b), 0);
  EXPECT_TRUE(disk.calls().empty());
}

TEST_F(DiskIoTest, FailedTryIsResetAndRetried) {
  use_drive(0, 2880);
  // The next two reads fail. Numbering starts when the failure is scripted, not with the disk's
  // first call.
  disk.fail_call(DiskService::read, 1, 2);
  std::vector<std::uint8_t> buf(512);
  EXPECT_EQ(disk_io(vs, 1, 40, 1, buf.data()), 512);
  // Two failed tries and one good one, with a reset after each failure.
  EXPECT_EQ(disk.count(DiskService::read), 3u);
  EXPECT_EQ(disk.count(DiskService::reset), 2u);
  EXPECT_EQ(buf[0], numbered_sectors(41)[40 * 512]);
}

TEST_F(DiskIoTest, ThreeFailuresGiveUpKeepingEarlierRuns) {
  use_drive(0, 2880);
  // Sector 20 lies in the second of the runs 0 to 17, 18 to 35 and 36 to 39, and refuses three
  // times, which is all the tries one run gets.
  disk.fail_sector(0, 20, 3);
  std::vector<std::uint8_t> buf(40 * 512, 0);
  EXPECT_EQ(disk_io(vs, 1, 0, 40, buf.data()), -1);
  EXPECT_EQ(disk.count(DiskService::read), 4u) << disk.describe_calls();  // 1 + 3 tries
  // The reset also follows the third failure, after which no further try is made.
  EXPECT_EQ(disk.count(DiskService::reset), 3u);
  auto image = numbered_sectors(2880);
  // The answer is -1 for the whole transfer, yet the first run's 18 sectors are already in the
  // caller's buffer. The rest stays as it was, here zero, where the medium would have given 18 * 7
  // + 1 = 127.
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 18 * 512, image.begin()));
  EXPECT_EQ(buf[18 * 512 + 1], 0);

  // A fourth try would have worked, but there is none; a new call gets through.
  EXPECT_EQ(disk_io(vs, 1, 0, 40, buf.data()), 40 * 512);
}

TEST_F(DiskIoTest, WritesToAProtectedMediumFail) {
  use_drive(1, 2880);
  disk.set_write_protected(1, true);
  std::vector<std::uint8_t> buf(512, 1);
  EXPECT_EQ(disk_io(vs, 0, 0, 1, buf.data()), -1);
  // A protected medium gets no special treatment here: the write is tried three times like any
  // other failing transfer.
  EXPECT_EQ(disk.count(DiskService::write), 3u);
}

TEST_F(DiskIoTest, MediaChangedStatusOnAHardDiskReadIsSuccess) {
  use_drive(0x81, 100);
  std::vector<std::uint8_t> buf(512);
  // The hard-disk read comes back with the media-changed status, which counts as done: one call,
  // no second try.
  disk.fail_call(DiskService::read, 1, 1, kBiosStatusMediaChanged);
  EXPECT_EQ(disk_io(vs, 1, 0, 1, buf.data()), 512);
  EXPECT_EQ(disk.count(DiskService::read), 1u);

  // A diskette read and a hard-disk write with that status are tried again.
  disk.fail_call(DiskService::write, 1, 1, kBiosStatusMediaChanged);
  EXPECT_EQ(disk_io(vs, 0, 0, 1, buf.data()), 512);
  EXPECT_EQ(disk.count(DiskService::write), 2u);
  // Changing drives empties the call list, so the two reads counted below are the diskette's
  // alone.
  use_drive(0, 2880);
  disk.fail_call(DiskService::read, 1, 1, kBiosStatusMediaChanged);
  EXPECT_EQ(disk_io(vs, 1, 0, 1, buf.data()), 512);
  EXPECT_EQ(disk.count(DiskService::read), 2u);
}

TEST_F(DiskIoTest, ReadPastTheMediumFails) {
  use_drive(0x80, 100);
  std::vector<std::uint8_t> buf(2 * 512);
  // Sector 99 is the last of 100. A run of two would reach 100 and fails, while sector 99 alone
  // can be read.
  EXPECT_EQ(disk_io(vs, 1, 99, 2, buf.data()), -1);
  EXPECT_EQ(disk_io(vs, 1, 99, 1, buf.data()), 512);
}

TEST_F(DiskIoTest, WithoutGeometryNothingIsTransferred) {
  use_drive(0, 2880);
  // The sectors per track are a divisor in the address calculation, so a zero has to be turned
  // away before any call is made.
  vs.geometry.sectors_per_track = 0;
  std::uint8_t b[512];
  EXPECT_EQ(disk_io(vs, 1, 0, 1, b), -1);
  EXPECT_TRUE(disk.calls().empty());
}

TEST_F(DiskIoTest, ActivityTurnsBeforeEachTryOnlyWhileNotSettled) {
  use_drive(0, 2880);
  std::vector<std::uint8_t> buf(40 * 512);
  // The indicator is put back to its start and the record is then emptied, so that anything drawn
  // by the reset is not counted.
  activity_reset(&rs);
  sink.wedges.clear();

  ASSERT_EQ(disk_io(vs, 1, 0, 40, buf.data()), 40 * 512);
  EXPECT_EQ(sink.wedge_count(), 0u);

  vs.remount_needed = 1;
  ASSERT_EQ(disk_io(vs, 1, 0, 40, buf.data()), 40 * 512);  // 3 runs
  // Two wedges go with each try: 40 sectors are three runs on a diskette, hence six.
  EXPECT_EQ(sink.wedge_count(), 6u);

  // Back to no remount, but with the main window not ready: either condition is enough to make the
  // activity turn.
  vs.remount_needed = 0;
  rs.main_window_ready = false;
  sink.wedges.clear();
  disk.fail_call(DiskService::read, 1, 1);
  ASSERT_EQ(disk_io(vs, 1, 0, 1, buf.data()), 512);  // 2 tries
  // One failed try and its repeat give 2 * 2 wedges, so the activity follows tries, not runs.
  EXPECT_EQ(sink.wedge_count(), 4u);
}

// A reset gets three attempts within one call: two failures still end in 0, three in -1. The
// second count includes the three calls from before.
TEST_F(DiskIoTest, ResetTriesThreeTimes) {
  use_drive(0, 2880);
  disk.fail_call(DiskService::reset, 1, 2);
  EXPECT_EQ(disk_reset(vs), 0);
  EXPECT_EQ(disk.count(DiskService::reset), 3u);
  disk.fail_call(DiskService::reset, 1, 3);
  EXPECT_EQ(disk_reset(vs), -1);
  EXPECT_EQ(disk.count(DiskService::reset), 6u);
}

TEST_F(DiskIoTest, GetParamsFillsTheGeometry) {
  disk.add_drive(0x82);
  // The sector byte carries two high cylinder bits, which must be masked off: 0xC0 | 32 gives 32.
  // The head value is the highest head number, so 63 means 64 heads. Of the type 0x13, 3 is kept.
  disk.set_params_answer(0x82, BiosDriveParams{0x13, 0xC0 | 32, 63, 1000});
  ASSERT_EQ(disk_get_params(vs, 0x82), 0);
  EXPECT_EQ(vs.geometry.drive_type, 3);
  EXPECT_EQ(vs.geometry.sectors_per_track, 32);
  EXPECT_EQ(vs.geometry.heads, 64);
  EXPECT_TRUE(sink.messages.empty());
}

// Type 6 with 36 sectors per track is turned into type 4 with 18, so later runs and addresses are
// worked out with 18-sector tracks. The heads are still taken from the answer, 1 + 1 = 2.
TEST_F(DiskIoTest, A288DriveIsDrivenAs144) {
  disk.add_drive(1);
  disk.set_params_answer(1, BiosDriveParams{6, 36, 1, 79});
  ASSERT_EQ(disk_get_params(vs, 1), 0);
  EXPECT_EQ(vs.geometry.drive_type, 4);
  EXPECT_EQ(vs.geometry.sectors_per_track, 18);
  EXPECT_EQ(vs.geometry.heads, 2);
}

TEST_F(DiskIoTest, GetParamsFailsAfterThreeAttemptsWithAMessage) {
  disk.add_drive(0);
  disk.fail_call(DiskService::get_params, 1, 2);
  EXPECT_EQ(disk_get_params(vs, 0), 0);
  // Unlike transfers, the parameter query is repeated without a reset in between, and no message
  // appears while a later attempt can succeed.
  EXPECT_EQ(disk.count(DiskService::reset), 0u);
  EXPECT_TRUE(sink.messages.empty());

  disk.fail_call(DiskService::get_params, 1, 3);
  EXPECT_EQ(disk_get_params(vs, 0), -1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].text, "Disk read parameter error.  Cannot detect proper drives.");
  EXPECT_EQ(sink.messages[0].icon, MsgIcon::exclamation);

  // A drive that is not there at all answers the same way.
  EXPECT_EQ(disk_get_params(vs, 0x85), -1);
}

TEST_F(DiskIoTest, ChangeLineAnswers) {
  use_drive(0, 2880);
  // The scripted answers are used up one by one; after them the disk answers from its own state.
  disk.script_change_line(0, {ChangeLine::unchanged, ChangeLine::changed, ChangeLine::not_ready});
  EXPECT_EQ(disk_change_line(vs), 0);
  EXPECT_EQ(disk_change_line(vs), 1);
  EXPECT_EQ(disk_change_line(vs), -1);

  disk.eject(0);
  EXPECT_EQ(disk_change_line(vs), -1);
  // Putting a medium in is reported as a change once; the next question finds the line unchanged.
  disk.insert(0, numbered_sectors(2880));
  EXPECT_EQ(disk_change_line(vs), 1);
  EXPECT_EQ(disk_change_line(vs), 0);
}

TEST_F(DiskIoTest, ChangeTestSetsRemountOnlyForADisketteChange) {
  use_drive(0, 2880);
  disk.script_change_line(0, {ChangeLine::unchanged, ChangeLine::not_ready, ChangeLine::changed});
  EXPECT_EQ(disk_change_test(vs), 0);
  EXPECT_EQ(vs.remount_needed, 0);
  // A drive that is not ready is an error and does not count as a change, so the remount flag
  // stays as it was.
  EXPECT_EQ(disk_change_test(vs), -1);
  EXPECT_EQ(vs.remount_needed, 0);
  EXPECT_EQ(disk_change_test(vs), 1);
  EXPECT_EQ(vs.remount_needed, 1);

  use_drive(0x80, 100);
  vs.remount_needed = 0;
  // The scripted change is never collected: on a hard disk the test answers 0 without asking the
  // change line, as the zero count of media_change calls shows.
  disk.script_change_line(0x80, {ChangeLine::changed});
  EXPECT_EQ(disk_change_test(vs), 0);
  EXPECT_EQ(vs.remount_needed, 0);
  EXPECT_EQ(disk.count(DiskService::media_change), 0u);
}

TEST_F(DiskIoTest, WriteProbeKeepsTheSectorAndSetsTheMark) {
  use_drive(0, 2880);
  // Copied before the probe, which writes sector 1 back to the medium; the contents must be the
  // same afterwards.
  auto before = std::vector<std::uint8_t>(disk.sector(0, 1).begin(), disk.sector(0, 1).end());
  EXPECT_EQ(disk_write_probe(vs), 0);
  auto writes = disk.calls(DiskService::write);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].sector, 1u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), disk.sector(0, 1).begin()));

  disk.set_write_protected(0, true);
  EXPECT_EQ(disk_check_write_protect(vs), 1);
  EXPECT_TRUE(vs.marks.write_protect);

  // Three failures use up the tries of one transfer. The probe then cannot tell, so it answers -1
  // and leaves the mark from the earlier answer standing.
  disk.fail_sector(0, 1, 3);
  EXPECT_EQ(disk_check_write_protect(vs), -1);
  EXPECT_TRUE(vs.marks.write_protect);

  disk.set_write_protected(0, false);
  // A clear answer of 0 takes the mark away again.
  EXPECT_EQ(disk_check_write_protect(vs), 0);
  EXPECT_FALSE(vs.marks.write_protect);
}

TEST_F(DiskIoTest, StateMessages) {
  // The bits of checks choose the questions: 1 asks for a missing medium, 2 for an unformatted
  // one, 4 for write protection. They are taken in that order and the first hit decides, so drive
  // 0x83 with 6 reports the missing format although it is also protected.
  struct Case {
    std::uint16_t drive;
    DiskMarks marks;
    int checks;
    int result;
    const char* text;
  } cases[] = {
      {0, {true, false, false}, 7, -1, "No diskette in the drive: a "},
      {1, {true, true, true}, 1, -1, "No diskette in the drive: b "},
      {0x80, {true, false, false}, 1, -1, "No cartridge in the drive NO. 80 "},
      {1, {false, false, false}, 7, 1, "Not a 1.44 MB MAC formatted diskette in drive B: "},
      {0x83, {false, false, true}, 6, 1, "Need a pre-formated cartridge in the drive NO. 83 "},
      {1, {false, true, true}, 7, 2, "The diskette in drive B: is write protected"},
      {0x80, {false, true, true}, 4, 2, "The cartridge in drive 0x80 is write protected"},
      {0, {false, true, true}, 3, 0, nullptr},
      {0, {true, false, true}, 0, 0, nullptr},
      {0, {true, false, false}, 6, 1, "Not a 1.44 MB MAC formatted diskette in drive A: "},
  };
  for (const Case& c : cases) {
    sink.clear();
    vs.drive = c.drive;
    vs.marks = c.marks;
    // With 0 as the second argument the result is worked out silently; with 1 the same result
    // comes with its message.
    EXPECT_EQ(disk_state_message(vs, 0, c.checks), c.result) << c.drive << " " << c.checks;
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(disk_state_message(vs, 1, c.checks), c.result);
    // A result of 0 has no message, even where marks are set: with checks 3 a protected diskette
    // is not mentioned, because bit 4 was not asked for.
    if (c.text == nullptr) {
      EXPECT_TRUE(sink.messages.empty());
    } else {
      ASSERT_EQ(sink.messages.size(), 1u);
      EXPECT_EQ(sink.messages[0].text, c.text);
      EXPECT_EQ(sink.messages[0].icon, MsgIcon::exclamation);
    }
  }
}

TEST_F(DiskIoTest, NoDiskServicesIsAFailureNotACrash) {
  // Without a back end each of these calls must answer -1 instead of following the null pointer.
  vs.disk = nullptr;
  std::uint8_t b[512];
  EXPECT_EQ(disk_io(vs, 1, 0, 1, b), -1);
  EXPECT_EQ(disk_reset(vs), -1);
  EXPECT_EQ(disk_change_line(vs), -1);
  EXPECT_EQ(disk_write_probe(vs), -1);
}

}  // namespace
}  // namespace ferry

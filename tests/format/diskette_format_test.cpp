// The physical diskette format on the scripted disk: address fields, the order of the
// tracks, the verify of cylinder 0, the parameter table and the failure messages.
#include <gtest/gtest.h>

#include <array>

#include "format/format_disk.h"
#include "support/recording_report.h"
#include "support/scripted_disk.h"
#include "volume/report.h"

namespace ferry {
namespace {

// Joins a scripted disk, a recording sink and the two state structures, with a blank 2880-sector
// diskette in the chosen drive. The states point at members of the same object, so a rig must stay
// where it was built: a copy would still point into the original.
struct DisketteRig {
  ScriptedDisk disk;
  RecordingSink sink;
  ReportState rs;
  VolumeState vs;
  explicit DisketteRig(std::uint16_t drive = 0) {
    rs.sink = &sink;
    vs.disk = &disk;
    vs.report = &rs;
    vs.drive = drive;
    disk.insert_blank(drive, 2880);
  }
};

TEST(FdBuildAddressFields, InterleavesTheSectorsOfCylinder5Head1) {
  std::array<AddressField, 18> f{};
  fd_build_address_fields(f.data(), 18, 5, 1);
  // Even positions hold sectors 1 to 9 and odd positions 10 to 18, so consecutive sectors lie two
  // places apart. Position 4 holds 4 / 2 + 1 = 3, position 5 holds 5 / 2 + 10 = 12.
  const int order[18] = {1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17, 9, 18};
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(f[i].cylinder, 5) << i;
    EXPECT_EQ(f[i].head, 1) << i;
    EXPECT_EQ(f[i].sector, order[i]) << i;
    // Size code 2 means 128 << 2 = 512 bytes a sector.
    EXPECT_EQ(f[i].size_code, 2) << i;
  }
}

TEST(FormatDisketteTracks, FormatsAll160TracksInOrderAndVerifiesOnlyCylinder0) {
  DisketteRig rig;
  rig.disk.insert_blank(0, 100);  // a short image grows to the full diskette
  ASSERT_EQ(format_diskette_tracks(rig.vs), 0) << rig.disk.describe_calls();

  ASSERT_EQ(rig.disk.formatted_tracks.size(), 160u);
  // Both heads of a cylinder are done before the next cylinder: t = 81 is cylinder 40, head 1.
  for (std::uint32_t t = 0; t < 160; ++t) {
    EXPECT_EQ(rig.disk.formatted_tracks[t].first, t / 2) << t;
    EXPECT_EQ(rig.disk.formatted_tracks[t].second, t % 2) << t;
  }
  EXPECT_EQ(rig.disk.sector_count(0), 2880u);

  auto verifies = rig.disk.calls(DiskService::verify);
  ASSERT_EQ(verifies.size(), 2u);
  for (std::uint16_t h = 0; h < 2; ++h) {
    EXPECT_EQ(verifies[h].at.cylinder, 0u);
    EXPECT_EQ(verifies[h].at.head, h);
    EXPECT_EQ(verifies[h].at.sector, 1);
    EXPECT_EQ(verifies[h].count, 18u);
  }
  // Each verify follows the format of its own track.
  const auto& calls = rig.disk.calls();
  int formats_before_second_verify = 0;
  int verifies_seen = 0;
  for (const DiskCall& c : calls) {
    // The increment runs only for verify calls, and the loop stops at the second one. The count is
    // then the tracks formatted before it, (0, 0) and (0, 1); verifying after the whole diskette
    // would give 160.
    if (c.service == DiskService::verify && ++verifies_seen == 2) break;
    if (c.service == DiskService::format_track) ++formats_before_second_verify;
  }
  EXPECT_EQ(formats_before_second_verify, 2);

  // The format's parameter table was in force and the old one is back.
  EXPECT_NE(rig.disk.parameter_vector(), &rig.disk.media_table);
  EXPECT_TRUE(rig.sink.messages.empty());
}

// The percentage is the number of the cylinder being done, counted from 1, so 80 cylinders end at
// 80%. The remaining 20 belong to writing the volume, which format_mac_disk takes to 100%.
TEST(FormatDisketteTracks, ShowsOneToEightyPercentInMagenta) {
  DisketteRig rig;
  ASSERT_EQ(format_diskette_tracks(rig.vs), 0);
  EXPECT_EQ(rig.rs.fork_selector, ForkSelector::percentage);
  ASSERT_FALSE(rig.sink.progress_texts.empty());
  EXPECT_EQ(rig.sink.progress_texts.front(), "0%");
  EXPECT_EQ(rig.sink.progress_texts.back(), "80%");
  // Two tracks per cylinder: each percentage is shown twice.
  EXPECT_EQ(rig.sink.progress_texts.size(), 1u + 160u);
  EXPECT_EQ(rig.sink.progress_texts[1], "1%");
  EXPECT_EQ(rig.sink.progress_texts[2], "1%");
  EXPECT_EQ(rig.sink.bars.back().of, ProgressOf::percentage);
}

TEST(FormatDisketteTracks, FailureAtCylinder40RestoresTheVectorAndStops) {
  DisketteRig rig;
  // Taken before the call, since the format puts its own parameter table in force and has to
  // restore this pointer on failure too.
  DisketteParamTable* before = rig.disk.parameter_vector();
  // Track (40, 0) is the 81st; all three of its tries fail.
  rig.disk.fail_call(DiskService::format_track, 81, 3, 0x03);
  EXPECT_EQ(format_diskette_tracks(rig.vs), -1);
  EXPECT_EQ(rig.disk.parameter_vector(), before);
  // Failed tries are not recorded, so exactly cylinders 0 to 39 with two heads each remain: 80
  // entries.
  EXPECT_EQ(rig.disk.formatted_tracks.size(), 80u);
  EXPECT_EQ(rig.disk.formatted_tracks.back().first, 39u);
  ASSERT_EQ(rig.sink.texts(), std::vector<std::string>{"Failed to format this diskette!"});
  EXPECT_EQ(rig.sink.messages[0].icon, MsgIcon::exclamation);
}

TEST(FormatDisketteTracks, ASecondTryOfATrackIsEnough) {
  DisketteRig rig;
  // Calls 10 and 11 fail and call 12 succeeds, so the tenth track gets through on its third try.
  // The disk is reset at least once for each failure.
  rig.disk.fail_call(DiskService::format_track, 10, 2);
  EXPECT_EQ(format_diskette_tracks(rig.vs), 0);
  EXPECT_EQ(rig.disk.formatted_tracks.size(), 160u);
  EXPECT_GE(rig.disk.count(DiskService::reset), 2u);
}

// A scripted failure: k is the ordinal of the first failing call of that service, counted from 1,
// and message is the one warning expected.
struct DisketteFailure {
  const char* what;
  DiskService service;
  int k;
  const char* message;
};
void PrintTo(const DisketteFailure& c, std::ostream* os) { *os << c.what; }

class FormatDisketteFailures : public testing::TestWithParam<DisketteFailure> {};

TEST_P(FormatDisketteFailures, ShowTheirWarningAndPutTheVectorBack) {
  const DisketteFailure& f = GetParam();
  DisketteRig rig;
  DisketteParamTable* before = rig.disk.parameter_vector();
  // Three failures in a row use up the tries of a single operation; fewer would be hidden by the
  // retries.
  rig.disk.fail_call(f.service, f.k, 3);
  EXPECT_EQ(format_diskette_tracks(rig.vs), -1);
  EXPECT_EQ(rig.disk.parameter_vector(), before);
  ASSERT_EQ(rig.sink.texts(), std::vector<std::string>{f.message});
  EXPECT_EQ(rig.sink.messages[0].icon, MsgIcon::exclamation);
}

// For verify_head1 the first verify, of head 0, succeeds and calls 2 to 4 fail, which are the
// three tries of head 1. For verify_head0 calls 1 to 3 fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatDisketteFailures,
    testing::Values(DisketteFailure{"set_media", DiskService::set_media, 1, "Set media error,Invalid media"},
                    DisketteFailure{"verify_head0", DiskService::verify, 1, "Invalid media track 0 bad!"},
                    DisketteFailure{"verify_head1", DiskService::verify, 2, "Invalid media track 0 bad!"}),
    [](const auto& info) { return std::string(info.param.what); });

// Two messages come in order: the one from format_diskette_tracks, then one from format_mac_disk
// that names the drive, 0 as A: and 1 as B:. The second has no icon.
TEST(FormatMacDisk, APhysicalFailureNamesTheDrive) {
  for (std::uint16_t drive : {0, 1}) {
    DisketteRig rig(drive);
    rig.disk.set_write_protected(drive, true);
    EXPECT_EQ(format_mac_disk(rig.vs, "Name"), -1);
    std::vector<std::string> expected = {
        "Failed to format this diskette!",
        drive == 1 ? "Can not Format the diskette in drive B:" : "Can not Format the diskette in drive A:"};
    EXPECT_EQ(rig.sink.texts(), expected);
    EXPECT_EQ(rig.sink.messages.back().icon, MsgIcon::none);
    EXPECT_EQ(rig.disk.count(DiskService::write), 0u);  // no volume is written
    EXPECT_FALSE(rig.vs.marks.mac_volume);
  }
}

TEST(FormatMacDisk, ADisketteIsFormattedThenGetsItsVolume) {
  DisketteRig rig;
  // Set beforehand so that the check below sees the format clear it.
  rig.vs.marks.no_disk = true;
  ASSERT_EQ(format_mac_disk(rig.vs, "Fresh"), 0) << rig.disk.describe_calls();
  EXPECT_EQ(rig.disk.formatted_tracks.size(), 160u);
  EXPECT_FALSE(rig.vs.marks.no_disk);
  EXPECT_TRUE(rig.vs.marks.mac_volume);
  EXPECT_EQ(rig.sink.progress_texts.back(), "100%");
  // An HFS master directory block lies in sector 2 of a volume and starts with the signature
  // 0x4244, high byte first.
  auto sector2 = rig.disk.sector(0, 2);
  EXPECT_EQ(sector2[0], 0x42);
  EXPECT_EQ(sector2[1], 0x44);
}

}  // namespace
}  // namespace ferry

// The reporting services: error texts, the activity indicator's wedges, progress.
#include <gtest/gtest.h>

#include "support/recording_report.h"
#include "volume/report.h"
#include "volume/result_codes.h"
#include "volume/volume_state.h"

namespace ferry {
namespace {

TEST(ErrorReport, TextsByCodeLetterDriveAndMarks) {
  // ERR_DISK and ERR_NOT_HFS share their texts, picked by letter, drive and marks. Letter 'd'
  // speaks of a cartridge and prints the drive in hex, the others name a diskette drive, 0 as A
  // and 1 as B. The first mark decides before the second. For ERR_DELETE the case of the letter
  // matters, 'N' for a file and 'n' for a directory, while ERR_TRANSFER treats 'q' and 'Q' alike.
  struct Case {
    int code;
    char letter;
    std::uint16_t drive;
    DiskMarks marks;
    const char* text;
  } cases[] = {
      {ERR_DISK, 'l', 1, {true, false, false}, "No Mac diskette in drive B:"},
      {ERR_NOT_HFS, 'v', 0, {true, true, false}, "No Mac diskette in drive A:"},
      {ERR_DISK, 'l', 0, {false, false, false}, "This is not a 1.44MB Mac diskette"},
      {ERR_NOT_HFS, 'l', 1, {false, true, true}, "Mac diskette access failed"},
      {ERR_DISK, 'd', 0x81, {true, false, false}, "No Mac cartridge in drive no. 81:"},
      {ERR_DISK, 'd', 0x80, {false, false, false}, "Mac cartridge access failed."},
      {ERR_NOT_HFS, 'd', 2, {false, true, false}, "Mac cartridge access failed."},
      {ERR_CHDIR, 'c', 0, {}, "Change directory error."},
      {ERR_LIST, 'l', 0, {}, "List directory error."},
      {ERR_OPEN_CLOSE, 'p', 0, {}, "Open/close error."},
      {ERR_FLOPPY, 'p', 0, {}, "Floppy read/write error."},
      {ERR_UNKNOWN_COMMAND, 'Z', 0, {}, "Unknow command."},
      {ERR_DELETE, 'N', 0, {}, "Can not delete file."},
      {ERR_DELETE, 'n', 0, {}, "Can not delete non-empty directory."},
      {ERR_TRANSFER, 'q', 0, {}, "Insufficient disk space."},
      {ERR_TRANSFER, 'Q', 0, {}, "Insufficient disk space."},
      {ERR_TRANSFER, 'p', 0, {}, "File transfer error."},
      {ERR_TRANSFER, 'P', 0, {}, "File transfer error."},
      {ERR_MKDIR, 'm', 0, {}, ""},
      {ERR_REFRESH, 'l', 0, {}, ""},
      {RESULT_OK, 'l', 0, {}, ""},
      {RESULT_ITEM, 'l', 0, {}, ""},
      {-8, 'l', 0, {}, ""},
  };
  for (const Case& c : cases) {
    VolumeState vs;
    vs.drive = c.drive;
    vs.marks = c.marks;
    // The text is asked for before vs.report is set: it depends on the marks, drive, letter and
    // code, not on a sink.
    EXPECT_EQ(error_report_text(vs, c.letter, c.code), c.text) << c.code << " " << c.letter;

    RecordingSink sink;
    ReportState rs;
    rs.sink = &sink;
    vs.report = &rs;
    error_report(vs, c.letter, c.code);
    // An empty text means silence: error_report must not open an empty box for a code that has no
    // message.
    if (*c.text == '\0') {
      EXPECT_TRUE(sink.messages.empty());
    } else {
      ASSERT_EQ(sink.messages.size(), 1u);
      EXPECT_EQ(sink.messages[0].text, c.text);
      EXPECT_EQ(sink.messages[0].icon, MsgIcon::exclamation);
      EXPECT_EQ(sink.messages[0].buttons, MsgButtons::ok);
    }
  }
}

TEST(MessageBox, AnswersThroughTheSinkOrByDefault) {
  // With no report, or a report without a sink, nobody can be asked, and the box answers itself
  // with the agreeing button: yes where there is one, otherwise ok.
  EXPECT_EQ(message_box(nullptr, "?", MsgButtons::yes_no, MsgIcon::stop), MsgAnswer::yes);
  EXPECT_EQ(message_box(nullptr, "?", MsgButtons::yes_no_cancel, MsgIcon::stop), MsgAnswer::yes);
  EXPECT_EQ(message_box(nullptr, "!", MsgButtons::ok_cancel, MsgIcon::none), MsgAnswer::ok);
  ReportState without_sink;
  EXPECT_EQ(message_box(&without_sink, "?", MsgButtons::yes_no, MsgIcon::stop), MsgAnswer::yes);

  RecordingSink sink;
  ReportState rs;
  rs.sink = &sink;
  // The queued answers are used up in order. The third box below finds none left and gets the
  // default, yes.
  sink.answer({MsgAnswer::no, MsgAnswer::cancel});
  EXPECT_EQ(message_box(&rs, "one", MsgButtons::yes_no, MsgIcon::stop), MsgAnswer::no);
  EXPECT_EQ(message_box(&rs, "two", MsgButtons::ok_cancel, MsgIcon::information), MsgAnswer::cancel);
  EXPECT_EQ(message_box(&rs, "three", MsgButtons::yes_no, MsgIcon::none), MsgAnswer::yes);
  ASSERT_EQ(sink.messages.size(), 3u);
  EXPECT_EQ(sink.messages[1].text, "two");
  EXPECT_EQ(sink.messages[1].icon, MsgIcon::information);
}

TEST(FormatMessage, FormatsLikePrintf) {
  EXPECT_EQ(format_message("No Mac cartridge in drive no. %x:", 0x81), "No Mac cartridge in drive no. 81:");
  EXPECT_EQ(format_message("%s has %ld bytes, %lu free", "Disk", -5L, 7UL), "Disk has -5 bytes, 7 free");
  EXPECT_EQ(format_message("%c", 'b'), "b");
  std::string long_name(5000, 'x');
  // 5000 characters and two brackets make 5002: a long text must come back whole, not cut to a
  // fixed buffer.
  EXPECT_EQ(format_message("[%s]", long_name.c_str()).size(), 5002u);
  EXPECT_EQ(format_message("%s", ""), "");
}

struct ActivityTest : ::testing::Test {
  RecordingSink sink;
  ReportState rs;
  // rs only points to the sink. Both are members of the fixture, so the sink lives as long as each
  // test uses it.
  void SetUp() override { rs.sink = &sink; }
};

TEST_F(ActivityTest, ResetStartsTheIndicatorAtPositionOne) {
  rs.activity_index = 5;
  activity_reset(&rs);
  EXPECT_EQ(rs.activity_index, 1);
  // A reset draws just the new wedge. It does not first name the old position, 5, as a tick would.
  ASSERT_EQ(sink.wedge_count(), 1u);
  EXPECT_EQ(sink.wedges[0].position, 1);
}

TEST_F(ActivityTest, TicksMoveItFurther) {
  activity_reset(&rs);
  // The steps build on each other, starting from position 1. The count is taken modulo 7 and the
  // position modulo 8: from 2, a count of 8 moves by 1 to 3; from 7, a count of 1 wraps to 0; from
  // 6, -1 goes back to 5.
  struct Step {
    int n, index;
  } steps[] = {
      {1, 2},
      {7, 2},  // seven positions leave it where it was
      {8, 3},  // eight move it by one
      {4, 7},
      {1, 0},
      {6, 6},
      {-1, 5},
  };
  for (const Step& s : steps) {
    std::size_t before = sink.wedge_count();
    const int previous = sink.wedges.back().position;
    activity_tick(&rs, s.n);
    // Two wedges are drawn even when the position stays the same, as with a count of 7.
    ASSERT_EQ(sink.wedge_count(), before + 2);
    // A move names where the indicator was, then where it goes.
    EXPECT_EQ(sink.wedges[before].position, previous);
    EXPECT_EQ(rs.activity_index, s.index) << s.n;
    EXPECT_EQ(sink.wedges.back().position, s.index) << s.n;
  }
}

TEST_F(ActivityTest, NothingToDrawIsNoFailure) {
  activity_tick(nullptr, 1);
  activity_reset(nullptr);
  ReportState quiet;
  activity_reset(&quiet);
  activity_tick(&quiet, 3);
  // Without a sink nothing is drawn, but the position is still kept: reset puts it at 1 and three
  // ticks make 4.
  EXPECT_EQ(quiet.activity_index, 4);
  progress_report(nullptr, 3);
  progress_report(&quiet, 3);
}

struct ProgressTest : ::testing::Test {
  RecordingSink sink;
  ReportState rs;
  void SetUp() override { rs.sink = &sink; }
};

TEST_F(ProgressTest, PercentOfTheForkTheSelectorNames) {
  // A fork counts in chunks of 8192 bytes, rounded up and at least 1. The percentage is k * 100 /
  // chunks, cut down to a whole number and held at 100. 8193 bytes are 2 chunks, so k = 1 gives
  // 50. 0xFFFFFFFF bytes are 524288 chunks, and k = 262143 gives 49. Adding 8191 to that length in
  // 32 bits would wrap, so this row also guards the rounding.
  struct Case {
    std::int16_t selector;
    std::uint32_t data, resource, k;
    int percent;
  } cases[] = {
      {1, 0, 0, 1, 100},            // an empty file is done at its first report
      {1, 8193, 0, 1, 50},          // two chunks
      {1, 8193, 0, 2, 100},
      {1, 8192, 99999, 1, 100},
      {0, 99999, 8192 * 3, 1, 33},  // the resource fork's length
      {0, 99999, 8192 * 3, 2, 66},
      {2, 0, 0, 1, 100},            // Finder information: 8 bytes, one chunk
      {3, 0, 0, 37, 37},            // the format reports percentages
      {3, 0, 0, 100, 100},
      {9, 5, 5, 1, 100},            // any other selector: a total of 1
      {1, 0xFFFFFFFF, 0, 524288, 100},
      {1, 0xFFFFFFFF, 0, 262143, 49},
      {1, 8192, 0, 5, 100},         // more chunks than foretold stay at a full bar
  };
  for (const Case& c : cases) {
    rs.fork_selector = fork_selector_of(c.selector);
    rs.entry_data_length = c.data;
    rs.entry_resource_length = c.resource;
    EXPECT_EQ(progress_percent(rs, c.k), c.percent) << c.selector << " " << c.data << " " << c.k;
  }
}

TEST_F(ProgressTest, ReportsDrawTextBarAndTick) {
  rs.fork_selector = ForkSelector::data;
  rs.entry_data_length = 8193;
  activity_reset(&rs);
  std::size_t wedges = sink.wedge_count();

  // A count of 0 opens the display: it writes "0%" and counts as a start, but draws no bar and
  // does not move the indicator.
  progress_report(&rs, 0);
  ASSERT_EQ(sink.progress_texts.size(), 1u);
  EXPECT_EQ(sink.progress_texts[0], "0%");
  EXPECT_EQ(sink.progress_starts, 1u);
  EXPECT_TRUE(sink.bars.empty());
  EXPECT_EQ(sink.wedge_count(), wedges);

  progress_report(&rs, 1);
  EXPECT_EQ(sink.progress_texts.back(), "50%");
  ASSERT_EQ(sink.bars.size(), 1u);
  EXPECT_EQ(sink.bars.back().percent, 50);
  EXPECT_EQ(sink.bars.back().of, ProgressOf::data_fork);
  // One report makes one tick, which is two wedges: the old position and the new one.
  EXPECT_EQ(sink.wedge_count(), wedges + 2);

  struct Part {
    std::int16_t selector;
    ProgressOf of;
  } parts[] = {{0, ProgressOf::resource_fork}, {1, ProgressOf::data_fork}, {2, ProgressOf::finder_info},
               {3, ProgressOf::percentage},    {-1, ProgressOf::other},    {4, ProgressOf::other}};
  // The same count each time, so only the selector can change what the bar is said to measure. -1
  // and 4 lie on either side of the known range and both come out as `other`.
  for (const Part& c : parts) {
    rs.fork_selector = fork_selector_of(c.selector);
    progress_report(&rs, 1);
    EXPECT_EQ(sink.bars.back().of, c.of) << c.selector;
  }
  // All the reports since the first had a count above 0, so none of them began a new display.
  EXPECT_EQ(sink.progress_starts, 1u);
  rs.fork_selector = ForkSelector::percentage;
  progress_report(&rs, 37);
  EXPECT_EQ(sink.progress_texts.back(), "37%");
}

}  // namespace
}  // namespace ferry

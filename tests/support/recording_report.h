// A report sink for tests: records every message, activity and progress call, and answers
// questions from a script.
//
//   RecordingSink sink;
//   ReportState rs;  rs.sink = &sink;
//   sink.answer(MsgAnswer::no);             // the next question is answered "no"
//   ... run the code under test ...
//   ASSERT_EQ(sink.messages.size(), 1u);
//   EXPECT_EQ(sink.messages[0].text, "Change directory error.");
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "volume/report.h"

namespace ferry {

struct RecordedMessage {
  std::string text;
  MsgButtons buttons = MsgButtons::ok;
  MsgIcon icon = MsgIcon::none;
  MsgAnswer answer = MsgAnswer::ok;
};

// One showing of the activity indicator at a position: a start shows it once, a move
// twice (where it was, where it goes), as a window draws and erases it.
struct RecordedActivity {
  int position = 0;
};

struct RecordedBar {
  int percent = 0;
  ProgressOf of = ProgressOf::other;
};

class RecordingSink : public ReportSink {
 public:
  // Queues answers for the next message boxes, in order. Without a queued answer a
  // message is answered yes when it asks yes/no and ok otherwise.
  void answer(MsgAnswer a) { answers_.push_back(a); }
  void answer(std::initializer_list<MsgAnswer> as) { answers_.insert(answers_.end(), as); }
  std::size_t answers_left() const { return answers_.size(); }

  MsgAnswer message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
  void activity_started(int position) override;
  void activity_moved(int from, int to) override;
  void progress_started() override { ++progress_starts; }
  void progress_fraction(int percent, ProgressOf of) override;
  void progress_text(const std::string& text) override;
  void stage_message(const std::string& text) override { stage_messages.push_back(text); }

  // Texts of all messages so far, and whether one equals `text`.
  std::vector<std::string> texts() const;
  bool has_message(const std::string& text) const;
  // Showings of the activity indicator: a tick shows two (where it was, where it goes).
  std::size_t wedge_count() const { return wedges.size(); }
  void clear();

  std::vector<RecordedMessage> messages;
  std::vector<RecordedActivity> wedges;
  std::size_t progress_starts = 0;
  std::vector<RecordedBar> bars;
  std::vector<std::string> progress_texts;
  std::vector<std::string> stage_messages;  // a format's stages

 private:
  std::deque<MsgAnswer> answers_;
};

}  // namespace ferry

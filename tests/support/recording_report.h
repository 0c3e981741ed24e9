// A report sink for tests: records every message, wedge and progress call, and answers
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

struct RecordedWedge {
  Rect ellipse;
  int from_x = 0, from_y = 0, to_x = 0, to_y = 0;
};

struct RecordedBar {
  int percent = 0;
  int colour_index = 0;
};

class RecordingSink : public ReportSink {
 public:
  // Queues answers for the next message boxes, in order. Without a queued answer a
  // message is answered yes when it asks yes/no and ok otherwise.
  void answer(MsgAnswer a) { answers_.push_back(a); }
  void answer(std::initializer_list<MsgAnswer> as) { answers_.insert(answers_.end(), as); }
  std::size_t answers_left() const { return answers_.size(); }

  MsgAnswer message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
  Rect activity_rect() override { return rect; }
  void draw_wedge(const Rect& ellipse, int from_x, int from_y, int to_x, int to_y) override;
  void progress_bar(int percent, int colour_index) override;
  void progress_text(const std::string& text) override;
  void status_line(const std::string& text) override { status_lines.push_back(text); }

  // Texts of all messages so far, and whether one equals `text`.
  std::vector<std::string> texts() const;
  bool has_message(const std::string& text) const;
  // Drawings of the activity indicator: a tick draws two wedges (erase, draw).
  std::size_t wedge_count() const { return wedges.size(); }
  void clear();

  Rect rect{0, 0, 30, 30};  // what activity_rect answers
  std::vector<RecordedMessage> messages;
  std::vector<RecordedWedge> wedges;
  std::vector<RecordedBar> bars;
  std::vector<std::string> progress_texts;
  std::vector<std::string> status_lines;  // the format dialog's message line

 private:
  std::deque<MsgAnswer> answers_;
};

}  // namespace ferry

// The recording report sink of the tests.
#include "support/recording_report.h"

#include <algorithm>

namespace ferry {

// Stores report calls in public vectors for tests to inspect and answers message boxes without a
// user. A queued answer is taken from the front and returned whatever buttons the box has; with an
// empty queue the buttons decide. The answer given is recorded with the message, so a test can see
// which one the code under test received.
MsgAnswer RecordingSink::message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) {
  MsgAnswer a;
  if (!answers_.empty()) {
    a = answers_.front();
    answers_.pop_front();
  } else {
    bool question = buttons == MsgButtons::yes_no || buttons == MsgButtons::yes_no_cancel;
    a = question ? MsgAnswer::yes : MsgAnswer::ok;
  }
  messages.push_back(RecordedMessage{text, buttons, icon, a});
  return a;
}

void RecordingSink::activity_started(int position) { wedges.push_back(RecordedActivity{position}); }

void RecordingSink::activity_moved(int from, int to) {
  wedges.push_back(RecordedActivity{from});
  wedges.push_back(RecordedActivity{to});
}

void RecordingSink::progress_fraction(int percent, ProgressOf of) {
  bars.push_back(RecordedBar{percent, of});
}

void RecordingSink::progress_text(const std::string& text) { progress_texts.push_back(text); }

std::vector<std::string> RecordingSink::texts() const {
  std::vector<std::string> out;
  for (const RecordedMessage& m : messages) out.push_back(m.text);
  return out;
}

// Matches the whole text, not a part of it.
bool RecordingSink::has_message(const std::string& text) const {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const RecordedMessage& m) { return m.text == text; });
}

// Unused answers are dropped as well, so a script for the next step must be queued after this
// call.
void RecordingSink::clear() {
  messages.clear();
  wedges.clear();
  progress_starts = 0;
  bars.clear();
  progress_texts.clear();
  answers_.clear();
}

}  // namespace ferry

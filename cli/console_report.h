// The report sink of ferry: messages on standard error, questions answered without
// asking, and a progress bar on standard error when it is a terminal.
#pragma once

#include <cstdio>
#include <string>

#include "engine/report.h"

namespace ferry {

struct ConsoleOptions {
  bool assume_yes = true;   // yes/no and OK/Cancel questions answer yes/OK; else no/Cancel
  bool show_progress = true;  // draw the bar (only ever on a terminal)
};

class ConsoleSink : public ReportSink {
 public:
  // `out` receives messages and the bar (standard error unless a test says otherwise).
  explicit ConsoleSink(ConsoleOptions options = {}, std::FILE* out = stderr);
  ~ConsoleSink() override;

  // Prints the text on a line of its own. A question also shows the answer taken
  // ("Replace it? -> yes"); Retry/Cancel always answers Cancel, so nothing loops.
  MsgAnswer message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
  void progress_started() override;
  void progress_fraction(int percent, ProgressOf of) override;
  void progress_text(const std::string& text) override;
  // Ends the bar's line, if one is showing.
  void finish_progress();
  // A message of the engine on a line of its own, as message_box shows one with OK.
  void show(const std::string& text) { message_box(text, MsgButtons::ok, MsgIcon::exclamation); }

  static constexpr int kBarWidth = 40;
  // The bar of an engine operation that counts per cent (a format) at `percent`, its
  // figure beside it; at 0 the bar starts afresh, empty.
  void show_progress(int percent) {
    progress_text(std::to_string(percent) + "%");
    if (percent == 0) progress_started();
    else progress_fraction(percent, ProgressOf::percentage);
  }

 private:
  // Draws the bar to `percent` in the character of `colour` (an index of the bar's
  // colours) over what was there.
  void draw_bar(int percent, int colour);
  void draw_line();

  ConsoleOptions options_;
  std::FILE* out_;
  bool terminal_ = false;
  bool line_open_ = false;
  std::string bar_ = std::string(kBarWidth, ' ');
  std::string text_;
  std::string last_line_;
};

}  // namespace ferry

// The reporting services the engine speaks to the user through: the message box routine,
// the error report, the activity indicator and the progress report. The engine computes
// what to show; a ReportSink (the window, the command line, a test script) shows it.
#pragma once

#include <cstdint>
#include <string>

#include "volume/fork_selector.h"

namespace ferry {

struct VolumeState;

enum class MsgIcon { none, stop, exclamation, information };
enum class MsgButtons { ok, ok_cancel, yes_no, yes_no_cancel, retry_cancel };
enum class MsgAnswer { ok, cancel, yes, no, retry };

inline constexpr const char* kCaption = "Ferrydisk Plus 4.0";

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// What shows the reports. Every call draws or asks at once and returns.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // A modal message box with the caption kCaption; returns the button chosen.
  virtual MsgAnswer message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) = 0;
  // The rectangle the activity indicator turns in (the icon spot of the window at work).
  virtual Rect activity_rect() { return Rect{0, 0, 30, 30}; }
  // Draws (or erases: drawing twice by exclusive or restores) the wedge from rim point
  // `from` counter-clockwise to rim point `to`, both given as pixel positions.
  virtual void draw_wedge(const Rect& /*ellipse*/, int /*from_x*/, int /*from_y*/, int /*to_x*/,
                          int /*to_y*/) {}
  // Items 70 and 71 of the owner window: the bar at `percent` in colour `colour_index`
  // (0 grey, 1 red, 2 blue, 3 magenta), the text beside it.
  virtual void progress_bar(int /*percent*/, int /*colour_index*/) {}
  virtual void progress_text(const std::string& /*text*/) {}
  // The message line of the format dialog (item 322), which the format writes its
  // stages into.
  virtual void status_line(const std::string& /*text*/) {}
  // The progress of a whole copy batch (see ReportState::batch_total) in per cent.
  virtual void batch_progress(int /*percent*/) {}
  // Lets the user's input in between two chunks of a transfer: a CANCEL pressed in the
  // dialog at work sets ReportState::cancel_requested.
  virtual void look_at_user() {}
};

// The report state of the user interface, as the engine sees it.
struct ReportState {
  ReportSink* sink = nullptr;          // null: messages answer ok/yes and draw nothing
  ForkSelector fork_selector = ForkSelector::data;  // of the transfer under way
  std::uint32_t entry_data_length = 0;
  std::uint32_t entry_resource_length = 0;
  // A copy batch: the bytes of its whole selection, and those of its files and forks done
  // before the fork now transferred. With a total, every progress report also reports the
  // batch's progress; 0 is no batch.
  std::uint64_t batch_total = 0;
  std::uint64_t batch_done = 0;
  // The user asked to stop the copy under way; the transfers stop at their next chunk.
  bool cancel_requested = false;
  bool main_window_ready = false;
  Rect activity;                       // the indicator's rectangle
  int activity_index = 1;              // current rim point, 0..7
};

// Shows a message box through the sink; with no sink the answer is yes for yes/no
// questions and ok otherwise.
MsgAnswer message_box(ReportState* rs, const std::string& text, MsgButtons buttons, MsgIcon icon);

// printf-style formatting of the system's fixed message texts.
std::string format_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The message for a negative result of the command interface, by code and command
// letter; empty when the code shows nothing. Reads the drive number and disk marks.
std::string error_report_text(const VolumeState& vs, char letter, int code);
// Shows error_report_text, if any, with the exclamation icon.
void error_report(VolumeState& vs, char letter, int code);

// The activity indicator: reset recomputes the rectangle and draws the first wedge;
// tick(n) erases the wedge and draws it n positions further.
void activity_reset(ReportState* rs);
void activity_tick(ReportState* rs, int n);

// Progress report: k = 0 starts a display ("0%", empty bar); k > 0 reports k chunks of
// 8192 bytes done, in per cent of the total that the fork selector names.
inline constexpr std::uint32_t kTransferChunk = 8192;
void progress_report(ReportState* rs, std::uint32_t k);
// The percentage progress_report shows for k chunks under the current fork selector.
int progress_percent(const ReportState& rs, std::uint32_t k);
// The batch's percentage after k chunks of the current fork: batch_done and the bytes of
// those chunks (at most the fork's total) against batch_total; 100 without a total.
int batch_percent(const ReportState& rs, std::uint32_t k);
// Shows the batch's progress after k chunks of the current fork, when there is a batch.
void batch_report(ReportState* rs, std::uint32_t k);
// Asked by the copy loops after each chunk: looks at the user's input through the sink
// and says whether the user asked to stop. A transfer that stops takes the path of one
// that failed part way (what it wrote is removed, a file it was replacing kept).
bool transfer_cancelled(ReportState* rs);

}  // namespace ferry

// The reporting services the engine speaks to the user through: the message box routine,
// the error report, the activity indicator and the progress report. The engine computes
// what to show; a ReportSink (the window, the command line, a test script) shows it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "volume/fork_selector.h"

namespace ferry {

struct VolumeState;

enum class MsgIcon { none, stop, exclamation, information };
enum class MsgButtons { ok, ok_cancel, yes_no, yes_no_cancel, retry_cancel };
enum class MsgAnswer { ok, cancel, yes, no, retry };

inline constexpr const char* kCaption = "Ferrydisk Plus 4.0";

// What the bar of a progress display counts: one part of a file a copy moves, or the
// per cent of a longer piece of work (a format).
enum class ProgressOf { other, resource_fork, data_fork, finder_info, percentage };

// What shows the reports. Every call shows or asks at once and returns; how a report looks
// is the sink's business.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  // A modal message box with the caption kCaption; returns the button chosen.
  virtual MsgAnswer message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) = 0;
  // The activity indicator, one of eight positions around a turn (0 at the top, then
  // clockwise): started shows it afresh at `position` where the work now goes on, moved
  // takes it from position `from` to `to`.
  virtual void activity_started(int /*position*/) {}
  virtual void activity_moved(int /*from*/, int /*to*/) {}
  // A progress display: started begins one (an empty bar), progress_fraction reports the
  // per cent done of what `of` names, progress_text the text that goes with it ("37%").
  virtual void progress_started() {}
  virtual void progress_fraction(int /*percent*/, ProgressOf /*of*/) {}
  virtual void progress_text(const std::string& /*text*/) {}
  // The stage a format has reached ("Formatting...", "Verifying..."), one message at a
  // time.
  virtual void stage_message(const std::string& /*text*/) {}
  // The progress of a whole copy batch (see ReportState::batch_total) in per cent.
  virtual void batch_progress(int /*percent*/) {}
  // Lets the user's input in between two chunks of a transfer: the user's asking to stop
  // sets ReportState::cancel_requested.
  virtual void look_at_user() {}
};

// The report state of the user interface, as the engine sees it.
struct ReportState {
  ReportSink* sink = nullptr;          // null: messages answer ok/yes and nothing shows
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
  int activity_index = 1;              // the indicator's current position, 0..7
};

// Shows a message box through the sink; with no sink the answer is yes for yes/no
// questions and ok otherwise.
MsgAnswer message_box(ReportState* rs, const std::string& text, MsgButtons buttons, MsgIcon icon);

// printf-style formatting of the system's fixed message texts, whatever the length; ""
// when the format produces nothing or fails.
std::string format_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format_message_v(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// The message for a negative result of the command interface, by code and command
// letter; empty when the code shows nothing. Reads the drive number and disk marks.
std::string error_report_text(const VolumeState& vs, char letter, int code);
// Shows error_report_text, if any, with the exclamation icon.
void error_report(VolumeState& vs, char letter, int code);

// The activity indicator: reset starts it afresh at position 1; tick(n) moves it n
// positions further (seven leave it where it is).
void activity_reset(ReportState* rs);
void activity_tick(ReportState* rs, int n);

// Progress report: k = 0 starts a display ("0%", an empty bar); k > 0 reports k chunks of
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

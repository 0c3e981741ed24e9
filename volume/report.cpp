// The reporting services: message boxes, the error report, the activity indicator and
// the progress report. What to show is decided here; the ReportSink shows it.
#include "volume/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "volume/drives.h"
#include "volume/result_codes.h"
#include "volume/volume_state.h"

namespace ferry {

namespace {

// The totals of the Finder information and of the percentage mode.
constexpr std::uint32_t kFinderInfoTotal = 8;
constexpr std::uint32_t kPercentageTotal = 819200;  // 100 chunks: k is the percentage itself
constexpr int kActivityPositions = 8;

std::string disk_error_text(const VolumeState& vs) {
  // A medium that holds something else than HFS says what it holds.
  if (!vs.marks.no_disk && !vs.foreign_medium.empty()) return vs.foreign_medium;
  if (!is_diskette_drive(vs.drive)) {
    // The drive number prints in hex, so a cartridge at drive 0x81 is reported as drive no. 81.
    if (vs.marks.no_disk) return format_message("No Mac cartridge in drive no. %x:", vs.drive);
    return "Mac cartridge access failed.";
  }
  // Reached for diskette drives only, where drive 1 is B: and the remaining one is named A:.
  if (vs.marks.no_disk) return format_message("No Mac diskette in drive %c:", vs.drive == 1 ? 'B' : 'A');
  // The mark is set by a successful listing or a completed format, so the plain access failure
  // below is kept for a diskette already known to be a Mac volume.
  if (!vs.marks.mac_volume) return "This is not a 1.44MB Mac diskette";
  return "Mac diskette access failed";
}

}  // namespace

MsgAnswer message_box(ReportState* rs, const std::string& text, MsgButtons buttons, MsgIcon icon) {
  if (rs != nullptr && rs->sink != nullptr) return rs->sink->message_box(text, buttons, icon);
  bool question = buttons == MsgButtons::yes_no || buttons == MsgButtons::yes_no_cancel;
  return question ? MsgAnswer::yes : MsgAnswer::ok;
}

std::string format_message(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = format_message_v(fmt, args);
  va_end(args);
  return out;
}

std::string format_message_v(const char* fmt, va_list args) {
  va_list again;
  // The measuring pass uses up args, and a va_list may not be walked twice, so the pass that
  // writes the text needs a copy taken beforehand.
  va_copy(again, args);
  // With a null buffer of size 0 nothing is written; the result is the length the text would have,
  // without its NUL, or negative on failure.
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  std::string out;
  if (n > 0) {
    // One byte more than the text, because vsnprintf always ends with a NUL; the assign below
    // leaves that byte out.
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, again);
    out.assign(buf.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

// The letter matters only for ERR_DELETE and ERR_TRANSFER, where one code covers two situations.
// Codes without a case, such as ERR_MKDIR and ERR_REFRESH, give an empty text, which error_report
// takes as no box at all.
std::string error_report_text(const VolumeState& vs, char letter, int code) {
  switch (code) {
    case ERR_DISK:
    case ERR_NOT_HFS: return disk_error_text(vs);
    case ERR_CHDIR: return "Change directory error.";
    case ERR_LIST: return "List directory error.";
    case ERR_OPEN_CLOSE: return "Open/close error.";
    case ERR_FLOPPY: return "Floppy read/write error.";
    case ERR_UNKNOWN_COMMAND: return "Unknow command.";
    case ERR_DELETE: return letter == 'N' ? "Can not delete file." : "Can not delete non-empty directory.";
    case ERR_TRANSFER:
      return letter == 'Q' || letter == 'q' ? "Insufficient disk space." : "File transfer error.";
    default: return {};
  }
}

void error_report(VolumeState& vs, char letter, int code) {
  std::string text = error_report_text(vs, letter, code);
  if (!text.empty()) message_box(vs.report, text, MsgButtons::ok, MsgIcon::exclamation);
}

void activity_reset(ReportState* rs) {
  if (rs == nullptr) return;
  rs->activity_index = 1;
  if (rs->sink != nullptr) rs->sink->activity_started(rs->activity_index);
}

void activity_tick(ReportState* rs, int n) {
  if (rs == nullptr) return;
  const int from = rs->activity_index;
  // The remainder keeps the step within -6 to 6, so one wrap in either direction suffices from a
  // position of 0 to 7. From position 6 with n = 10 the step is 3, giving 9, which wraps to 1.
  int i = from + n % 7;
  while (i >= kActivityPositions) i -= kActivityPositions;
  while (i < 0) i += kActivityPositions;
  // Stored before the sink is called, and also without a sink, so the position keeps advancing
  // while nothing is shown.
  rs->activity_index = i;
  if (rs->sink != nullptr) rs->sink->activity_moved(from, i);
}

namespace {
// What a transfer under fork selector `selector` counts.
ProgressOf progress_of(ForkSelector selector) {
  switch (selector) {
    case ForkSelector::resource: return ProgressOf::resource_fork;
    case ForkSelector::data: return ProgressOf::data_fork;
    case ForkSelector::finder_file: return ProgressOf::finder_info;
    case ForkSelector::percentage: return ProgressOf::percentage;
    default: return ProgressOf::other;
  }
}

// The bytes the current fork selector's transfer counts its chunks against.
std::uint32_t fork_total(const ReportState& rs) {
  switch (rs.fork_selector) {
    case ForkSelector::data: return rs.entry_data_length;
    case ForkSelector::resource: return rs.entry_resource_length;
    case ForkSelector::finder_file: return kFinderInfoTotal;
    case ForkSelector::percentage: return kPercentageTotal;
    // A total of one byte counts as a single chunk, so progress_percent gives 100 from the first
    // chunk on.
    default: return 1;
  }
}
}  // namespace

int batch_percent(const ReportState& rs, std::uint32_t k) {
  if (rs.batch_total == 0) return 100;
  // The last chunk is usually partly filled, so the bytes are capped at the fork's total: 2 chunks
  // of a 10000-byte fork count 10000, not 16384. With batch_done 30000 and batch_total 80000 that
  // makes 50 per cent. The product is 64-bit because k * 8192 leaves 32 bits from k = 524288.
  const std::uint64_t fork = std::min<std::uint64_t>(std::uint64_t{k} * kTransferChunk, fork_total(rs));
  const std::uint64_t percent = (rs.batch_done + fork) * 100 / rs.batch_total;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

void batch_report(ReportState* rs, std::uint32_t k) {
  if (rs == nullptr || rs->batch_total == 0 || rs->sink == nullptr) return;
  rs->sink->batch_progress(batch_percent(*rs, k));
}

bool transfer_cancelled(ReportState* rs) {
  if (rs == nullptr) return false;
  // Once a stop is requested the sink is not asked again. The flag is only read here, so it keeps
  // answering true until something else clears it.
  if (rs->sink != nullptr && !rs->cancel_requested) rs->sink->look_at_user();
  return rs->cancel_requested;
}

int progress_percent(const ReportState& rs, std::uint32_t k) {
  const std::uint32_t total = fork_total(rs);
  // Rounds up to whole chunks: 20000 bytes make 3, so k = 1, 2, 3 show 33, 66 and 100. Widening
  // first keeps the sum from wrapping for totals close to 4 GB.
  std::uint64_t chunks = (std::uint64_t{total} + kTransferChunk - 1) / kTransferChunk;
  // An empty fork has no chunks; it counts as finished, which also avoids dividing by zero.
  if (chunks == 0) return 100;
  std::uint64_t percent = std::uint64_t{k} * 100 / chunks;
  // More chunks than the total foretold (a text copy that grew) stay at a full bar.
  return percent > 100 ? 100 : static_cast<int>(percent);
}

void progress_report(ReportState* rs, std::uint32_t k) {
  if (rs == nullptr) return;
  // The start of a display leaves the activity indicator alone; only finished chunks move it. The
  // batch report still goes out, showing what the earlier forks have already contributed.
  if (k == 0) {
    if (rs->sink != nullptr) {
      rs->sink->progress_text("0%");
      rs->sink->progress_started();
    }
    batch_report(rs, 0);
    return;
  }
  int percent = progress_percent(*rs, k);
  if (rs->sink != nullptr) {
    rs->sink->progress_text(std::to_string(percent) + "%");
    rs->sink->progress_fraction(percent, progress_of(rs->fork_selector));
  }
  batch_report(rs, k);
  activity_tick(rs, 1);
}

}  // namespace ferry

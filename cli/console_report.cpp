// ferry's report sink: messages and the progress bar on standard error.
#include "cli/console_report.h"

#include <unistd.h>

namespace ferry {

namespace {

// The bar's colours as characters: grey (the empty bar), red (data fork), blue (Finder
// information), magenta (a format).
constexpr char kColourChars[] = {'.', '#', '=', '%'};

const char* answer_name(MsgAnswer a) {
  switch (a) {
    case MsgAnswer::ok: return "OK";
    case MsgAnswer::cancel: return "Cancel";
    case MsgAnswer::yes: return "yes";
    case MsgAnswer::no: return "no";
    case MsgAnswer::retry: return "Retry";
  }
  return "";
}

}  // namespace

ConsoleSink::ConsoleSink(ConsoleOptions options, std::FILE* out)
    : options_(options), out_(out), terminal_(out != nullptr && isatty(fileno(out)) == 1) {}

ConsoleSink::~ConsoleSink() { finish_progress(); }

MsgAnswer ConsoleSink::message_box(const std::string& text, MsgButtons buttons, MsgIcon /*icon*/) {
  MsgAnswer answer = MsgAnswer::ok;
  bool question = true;
  switch (buttons) {
    case MsgButtons::ok: question = false; break;
    case MsgButtons::ok_cancel: answer = options_.assume_yes ? MsgAnswer::ok : MsgAnswer::cancel; break;
    case MsgButtons::yes_no:
    case MsgButtons::yes_no_cancel: answer = options_.assume_yes ? MsgAnswer::yes : MsgAnswer::no; break;
    case MsgButtons::retry_cancel: answer = MsgAnswer::cancel; break;
  }
  if (out_ == nullptr) return answer;
  finish_progress();
  if (question) std::fprintf(out_, "%s -> %s\n", text.c_str(), answer_name(answer));
  else std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
  return answer;
}

void ConsoleSink::progress_started() { draw_bar(100, 0); }

void ConsoleSink::progress_fraction(int percent, ProgressOf of) {
  switch (of) {
    case ProgressOf::data_fork: draw_bar(percent, 1); break;
    case ProgressOf::finder_info: draw_bar(percent, 2); break;
    case ProgressOf::percentage: draw_bar(percent, 3); break;
    case ProgressOf::resource_fork:
    case ProgressOf::other: draw_bar(percent, 0); break;
  }
}

void ConsoleSink::draw_bar(int percent, int colour) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // Drawn over what was there, as the window's bar is: a grey (resource fork) run over a
  // red one reads as the bar emptying from the left.
  int filled = percent * kBarWidth / 100;
  for (int i = 0; i < filled; ++i) bar_[static_cast<std::size_t>(i)] = kColourChars[colour];
  draw_line();
}

void ConsoleSink::progress_text(const std::string& text) { text_ = text; }

void ConsoleSink::draw_line() {
  if (!terminal_ || !options_.show_progress || out_ == nullptr) return;
  std::string line = "[" + bar_ + "] " + text_;
  if (line_open_ && line == last_line_) return;
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
  last_line_ = line;
  line_open_ = true;
}

void ConsoleSink::finish_progress() {
  if (line_open_ && out_ != nullptr) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  line_open_ = false;
  last_line_.clear();
  bar_.assign(kBarWidth, ' ');
}

}  // namespace ferry

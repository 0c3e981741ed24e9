// The window's side of the reporting services: message boxes owned by the current owner
// window, the activity indicator turning as a wedge in the icon spot of the window at
// work, and a progress display as the bar and percentage (items 70 and 71) of the current
// owner window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "engine/report.h"
#include "ui/rect.h"

namespace ferry {

class WedgeCanvas;

class QtReportSink : public ReportSink {
 public:
  // Answers a message instead of a message box (tests script the answers this way).
  using AnswerHook = std::function<MsgAnswer(const std::string& text, MsgButtons, MsgIcon)>;

  explicit QtReportSink(ReportState* rs) : rs_(rs) {}

  // The window that most recently received a message: it owns the message boxes and
  // holds items 53, 70 and 71.
  void set_owner(QWidget* w) { owner_ = w; }
  QWidget* owner() const { return owner_.data(); }
  // The main window's canvas (the Mac status box's icon square), used once it is ready.
  void set_main_canvas(QWidget* canvas) { main_canvas_ = canvas; }
  void set_answer_hook(AnswerHook hook) { hook_ = std::move(hook); }

  MsgAnswer message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) override;
  // A message box under another caption (the answer hook answers it all the same).
  MsgAnswer message_box_captioned(const QString& caption, const std::string& text,
                                  MsgButtons buttons, MsgIcon icon);
  // The indicator's wedge: a start finds the canvas of the window at work and draws the
  // wedge of `position` in its square; a move erases the wedge of `from` (drawing it
  // again) and draws that of `to`.
  void activity_started(int position) override;
  void activity_moved(int from, int to) override;
  // The square the last start found (empty without a canvas).
  Rect activity_square() const { return square_; }
  // Item 70: a start draws the bar full in grey with its shadow (which clears it); a
  // fraction draws it in the colour of what it counts: red the data fork, blue the
  // Finder information, magenta a format's percentage, grey the rest.
  void progress_started() override;
  void progress_fraction(int percent, ProgressOf of) override;
  // Item 71, the percentage beside the bar.
  void progress_text(const std::string& text) override;
  // Item 322 of the owner window, the format dialog's message line.
  void stage_message(const std::string& text) override;
  // Items 76 (the bar, drawn in red) and 77 (the percentage) of the owner window: the
  // copy dialog's progress of the whole batch.
  void batch_progress(int percent) override;
  // Delivers the events waiting, so that the dialog at work (modal: nothing else takes
  // input) sees a press of its CANCEL.
  void look_at_user() override;

 private:
  WedgeCanvas* canvas() const;

  ReportState* rs_;
  QPointer<QWidget> owner_;
  QPointer<QWidget> main_canvas_;
  void draw_bar(int percent, int colour_index);

  QPointer<QWidget> canvas_;  // where the last start put the indicator
  Rect square_;               // the indicator's square on it
  AnswerHook hook_;
};

// A message box with the caption kCaption (or `caption`), owned by `owner` (none:
// task-modal).
MsgAnswer show_message_box(QWidget* owner, const std::string& text, MsgButtons buttons,
                           MsgIcon icon, const QString& caption = QString::fromLatin1(kCaption));

}  // namespace ferry

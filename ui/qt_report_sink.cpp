// Message boxes, activity indicator and progress display in Qt.
#include "ui/qt_report_sink.h"

#include <QCoreApplication>
#include <QLabel>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>

#include "ui/activity_spot.h"
#include "ui/box_placement.h"
#include "ui/mac_text.h"
#include "ui/progress_bar_item.h"
#include "ui/wedge.h"

namespace ferry {

namespace {

// Identifiers of the dialog items the reporting services write into.
const char* const kItemActivitySpot = "53";
// The items are looked up by these texts as Qt object names among the owner's children, so a
// dialog's widgets must carry the same names.
const char* const kItemProgressBar = "70";
const char* const kItemPercentage = "71";
const char* const kItemStatusLine = "322";
const char* const kItemBatchBar = "76";
const char* const kItemBatchPercentage = "77";
// The bar's colours (see ProgressBarItem::colour).
constexpr int kGreyColour = 0;
constexpr int kRedColour = 1;
constexpr int kBlueColour = 2;
constexpr int kMagentaColour = 3;
constexpr int kBatchColour = kRedColour;

QMessageBox::Icon qt_icon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::stop: return QMessageBox::Critical;
    case MsgIcon::exclamation: return QMessageBox::Warning;
    case MsgIcon::information: return QMessageBox::Information;
    case MsgIcon::none: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// Shows the box and blocks until it is answered. The answer fits the button set asked for, also
// when the box is closed without a button.
MsgAnswer show_message_box(QWidget* owner, const std::string& text, MsgButtons buttons,
                           MsgIcon icon, const QString& caption) {
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  // Texts hold host names in UTF-8 and the volume's names in Mac Roman; a text that is
  // no UTF-8 is one with a Mac name.
  box.setText(drop_broken_utf8(text) == text ? QString::fromStdString(text) : mac_text(text));
  box.setIcon(qt_icon(icon));
  // With an owner only that window and its parents are blocked; without one the whole application
  // is.
  box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  QMessageBox::StandardButtons set;
  QMessageBox::StandardButton deflt = QMessageBox::Ok;
  switch (buttons) {
    case MsgButtons::ok: set = QMessageBox::Ok; break;
    case MsgButtons::ok_cancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MsgButtons::yes_no: set = QMessageBox::Yes | QMessageBox::No; deflt = QMessageBox::Yes; break;
    case MsgButtons::yes_no_cancel:
      set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      deflt = QMessageBox::Yes;
      break;
    case MsgButtons::retry_cancel: set = QMessageBox::Retry | QMessageBox::Cancel; deflt = QMessageBox::Retry; break;
  }
  box.setStandardButtons(set);
  box.setDefaultButton(deflt);
  // A box that belongs to a dialog stands beside it, not over it.
  if (auto* dialog = qobject_cast<QDialog*>(owner); dialog && dialog->isVisible() && dialog->screen()) {
    // The box has not been laid out yet; without this its frame size would not be that of its text
    // and buttons, and the placement would be worked out from a wrong size.
    box.adjustSize();
    box.move(place_beside(dialog->frameGeometry(), box.frameGeometry().size(), dialog->screen()->availableGeometry()));
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return MsgAnswer::ok;
    case QMessageBox::Yes: return MsgAnswer::yes;
    case QMessageBox::No: return MsgAnswer::no;
    case QMessageBox::Retry: return MsgAnswer::retry;
    default: break;
  }
  // Closing the box without a button is its Cancel (or its only button).
  if (buttons == MsgButtons::ok) return MsgAnswer::ok;
  if (buttons == MsgButtons::yes_no) return MsgAnswer::no;
  return MsgAnswer::cancel;
}

MsgAnswer QtReportSink::message_box(const std::string& text, MsgButtons buttons, MsgIcon icon) {
  // An installed hook answers in place of the box, so no window opens.
  if (hook_) return hook_(text, buttons, icon);
  return show_message_box(owner_.data(), text, buttons, icon);
}

MsgAnswer QtReportSink::message_box_captioned(const QString& caption, const std::string& text,
                                              MsgButtons buttons, MsgIcon icon) {
  // The hook takes no caption, so it sees the same call as from message_box.
  if (hook_) return hook_(text, buttons, icon);
  return show_message_box(owner_.data(), text, buttons, icon, caption);
}

// Null when there is no canvas or the widget held is not a WedgeCanvas; the callers test for it.
WedgeCanvas* QtReportSink::canvas() const { return dynamic_cast<WedgeCanvas*>(canvas_.data()); }

void QtReportSink::activity_started(int position) {
  // Before the main window is ready the indicator turns in item 53 of the window at
  // work (the start screen); then in the Mac status box's icon square.
  canvas_ = nullptr;
  if (rs_ && rs_->main_window_ready)
    canvas_ = main_canvas_;
  else if (owner_)
    canvas_ = owner_->findChild<ActivitySpot*>(QString::fromLatin1(kItemActivitySpot));
  WedgeCanvas* c = canvas();
  // The square is kept for activity_moved, so that later wedges are toggled in the same place as
  // the first one.
  square_ = c ? c->activity_square() : Rect{};
  if (c) c->toggle_wedge(activity_wedge(square_, position));
}

void QtReportSink::activity_moved(int from, int to) {
  if (WedgeCanvas* c = canvas()) {
    // The wedge at the old position was toggled once when it was drawn; toggling it again comes
    // before the new one, so that one wedge stays toggled at a time.
    c->toggle_wedge(activity_wedge(square_, from));
    c->toggle_wedge(activity_wedge(square_, to));
  }
}

// A full grey bar covers what an earlier run left in the image and brings the shadow; the coloured
// bars are then drawn over it.
void QtReportSink::progress_started() { draw_bar(100, kGreyColour); }

// The colour tells what is being counted. Since a bar covers only its own length, a grey resource
// fork bar at 40 percent over a red data fork bar at 100 leaves red from 40 percent on.
void QtReportSink::progress_fraction(int percent, ProgressOf of) {
  switch (of) {
    case ProgressOf::data_fork: draw_bar(percent, kRedColour); break;
    case ProgressOf::finder_info: draw_bar(percent, kBlueColour); break;
    case ProgressOf::percentage: draw_bar(percent, kMagentaColour); break;
    case ProgressOf::resource_fork:
    case ProgressOf::other: draw_bar(percent, kGreyColour); break;
  }
}

void QtReportSink::draw_bar(int percent, int colour_index) {
  if (!owner_) return;
  // The search gives null when the owner has no such item, and the progress is then dropped
  // without an error.
  if (auto* bar = owner_->findChild<ProgressBarItem*>(QString::fromLatin1(kItemProgressBar)))
    bar->draw(percent, colour_index);
}

void QtReportSink::progress_text(const std::string& text) {
  if (!owner_) return;
  if (auto* label = owner_->findChild<QLabel*>(QString::fromLatin1(kItemPercentage))) {
    label->setText(QString::fromStdString(text));
    // Painted at once, since a long operation may not return to the event loop that would
    // otherwise do it.
    label->repaint();
  }
}

void QtReportSink::stage_message(const std::string& text) {
  if (!owner_) return;
  if (auto* label = owner_->findChild<QLabel*>(QString::fromLatin1(kItemStatusLine))) {
    label->setText(QString::fromStdString(text));
    label->repaint();
  }
}

// Drawn in red, so this bar gets no shadow, and nothing here clears it: after 50 percent a call
// with 30 changes the text to 30% but leaves the bar at 50.
void QtReportSink::batch_progress(int percent) {
  if (!owner_) return;
  if (auto* bar = owner_->findChild<ProgressBarItem*>(QString::fromLatin1(kItemBatchBar)))
    bar->draw(percent, kBatchColour);
  if (auto* label = owner_->findChild<QLabel*>(QString::fromLatin1(kItemBatchPercentage))) {
    label->setText(QString::number(percent) + QLatin1Char('%'));
    label->repaint();
  }
}

// Handles the waiting events, user input included, so that a click can take effect during a long
// operation. Their handlers run inside this call, and the caller must expect changed state when it
// returns.
void QtReportSink::look_at_user() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace ferry

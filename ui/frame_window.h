// FRY_FRAMEPROC: the main window. It creates the fourteen child controls, lays them out
// from the fixed-pitch font's metrics, paints the bottom line and the status boxes'
// icons, colours the boxes by the active side, keeps help mode, dispatches commands to
// the pane and button handler or the menu handler, releases the volume while it is
// minimized and everything when it is destroyed.
#pragma once

#include <QFontMetrics>
#include <QMainWindow>
#include <QPointer>
#include <array>

#include "ui/help_window.h"
#include "ui/layout.h"
#include "ui/ui_state.h"
#include "ui/wedge.h"

class QPushButton;
class QRadioButton;
class QMenu;

namespace ferry {

class DragDrop;
class ListBox;

// Menu identifiers.
enum MenuId : int {
  kMenuSelectAll = 17,
  kMenuUnselectAll = 18,
  kMenuExit = 19,
  kMenuInsertImage = 20,
  kMenuChangeDir = 34,
  kMenuRootDir = 35,
  kMenuMakeDir = 36,
  kMenuRemoveDir = 37,
  kMenuHelpIndex = 4097,
  kMenuHelpKeyboard = 4098,
  kMenuHelpOnHelp = 4101,
  kMenuAbout = 4102,
};

// Help contexts.
inline constexpr std::uint32_t kHelpKeyboard = 0x3003;
// The help context of a command identifier in help mode; 0 when it has none.
std::uint32_t help_context_of(int id);

// The client area: the controls' parent, the painter of the bottom line and the icons,
// and the canvas of the activity indicator once the window is ready.
class ClientArea : public QWidget, public WedgeCanvas {
 public:
  ClientArea(UiState& ui, QWidget* parent);
  Rect activity_square() override;
  void toggle_wedge(const Wedge& w) override;
  // The two texts of the bottom line.
  static QString notice_text();
  static QString publisher_text();
  // The notice as shown on a bottom line `width` pixels wide in the font of `fm`: cut
  // with an ellipsis, or left out, where it would run into the publisher's line.
  static QString fitted_notice(const QFontMetrics& fm, int width, const QString& notice = notice_text());
  // What the bottom line says in place of the notice, until it is set again (empty: the
  // notice once more).
  void set_notice(const QString& text);
  QString notice() const { return notice_.isEmpty() ? notice_text() : notice_; }
  // Where a status box's 32 x 32 icon goes, in client coordinates.
  QRect icon_rect(int status_id) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  UiState& ui_;
  WedgeSet wedges_;
  QString notice_;
};

class FrameWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit FrameWindow(UiState& ui);
  ~FrameWindow() override;

  // The creation steps: font metrics, the options, the child controls, the start screen,
  // the transfer mode's radio button, the tab stops, the ready flag. False when the start
  // screen was cancelled.
  bool create();
  // The start sequence's placement, then shown maximized.
  void show_started();
  // Setting up, run by the start screen once the Mac drive is known: scroll extents,
  // both sides refreshed, the DOS side taken from the working directory.
  void set_up_system();

  ListBox* list(int id) const;
  QPushButton* push_button(int id) const;
  QRadioButton* radio(int id) const;
  QWidget* control(int id) const { return controls_[id]; }
  ClientArea* client() const { return client_; }
  QMenuBar* help_bar() const { return help_bar_; }
  QAction* menu_action(int id) const;
  DragDrop* drag_drop() const { return drag_drop_; }

  // Lays the controls out for the current client size (subject to the guard).
  void lay_out();
  // Recolours the path and status boxes (and the file lists) for the active side.
  void recolour_boxes();

  // A command from a control (id below 14, with its notification code) or the menu.
  void dispatch(int id, int code);
  // Help mode on or off (the help cursor with it).
  void set_help_mode(bool on);
  // Opens the help window at `context` (0 the index); false when the help file failed.
  bool open_help(std::uint32_t context);
  bool open_help_on_help();
  HelpWindow* help_window() const { return help_.data(); }

  // Minimize and restore as the window's state changes report them.
  void on_minimized();
  void on_restored();

 protected:
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void create_controls();
  void create_menu();
  void set_tab_stops();
  void menu_command(int id);
  void help_command(int id);
  void release_all();
  bool handle_key(QKeyEvent* e);

  UiState& ui_;
  ClientArea* client_ = nullptr;
  std::array<QWidget*, kControlCount> controls_{};
  ControlRects rects_{};
  QMenuBar* help_bar_ = nullptr;
  QPointer<HelpWindow> help_;
  DragDrop* drag_drop_ = nullptr;
  bool destroyed_ = false;
};

}  // namespace ferry

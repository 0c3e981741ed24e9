// The main window: creation, layout, painting, colours, keys, help mode, minimize and
// restore, destruction.
#include "ui/frame_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <iterator>
#include <optional>

#include "engine/drive_session.h"
#include "engine/options.h"
#include "ui/copy_action.h"
#include "ui/dialog_template.h"
#include "ui/disk_images.h"
#include "ui/drag_drop.h"
#include "ui/file_actions.h"
#include "ui/folder_watch.h"
#include "ui/format_dialog.h"
#include "ui/help_window.h"
#include "ui/list_box.h"
#include "ui/menu_resource.h"
#include "ui/options_dialog.h"
#include "ui/pane_actions.h"
#include "ui/panes/panes.h"
#include "ui/qt_report_sink.h"
#include "ui/start_dialogs.h"


namespace ferry {

namespace {

// Notification codes passed to dispatch() with a control's id. Menu commands also arrive with the
// click code, but menu_command() does not look at it.
constexpr int kNotifyClick = 0;
constexpr int kNotifyDoubleClick = 2;
constexpr int kNotifyFocus = 4;
constexpr int kIconSize = 32;
// The icon is 32 pixels wide and starts 36 to the left, so a strip of 4 pixels stays free between
// it and the box.
constexpr int kIconOffset = 36;    // the icon's corner left of and above the box's corner
// The square runs from 36 to 6 pixels before the corner, so it is 30 pixels wide and ends 2 pixels
// inside the 32-pixel icon.
constexpr int kWedgeInset = 6;     // the indicator's square ends this far from that corner
constexpr int kPathExtentChars = 128;
constexpr int kFilesExtentChars = 30;
constexpr int kBottomLineGap = 2;  // characters kept free between the two bottom texts

const QColor kBackground(192, 192, 192);      // the light grey of the window's face
const QColor kActiveCaption(0, 0, 128);       // boxes of the active side
const QColor kInactiveCaption(255, 255, 255); // boxes of the other side, file lists

struct ControlSpec {
  int id;
  const char* text;
};
const ControlSpec kButtons[] = {{kIdDosButton, "DOS"},   {kIdMacButton, "Mac"},
                                {kIdOptions, "options"}, {kIdFormat, "format"},
                                {kIdDelete, "delete"},   {kIdCopy, "<<copy<<"}};

// Rect's right and bottom lie one past the last pixel, while QRect wants a width and a height:
// {10, 20, 110, 50} becomes a rectangle at (10, 20) of 100 by 30.
QRect to_qrect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

// Controls that belong together share a context: the two drive buttons one, and binary, text and
// copy another. Ids without a case, such as kMenuInsertImage, the list boxes and the Help menu's
// own items, give 0, which help_command() answers with a message instead of a help page.
std::uint32_t help_context_of(int id) {
  switch (id) {
    case kMenuSelectAll: return 0x2000;
    case kMenuUnselectAll: return 0x2001;
    case kMenuExit: return 0x2002;
    case kMenuMakeDir: return 0x2003;
    case kMenuChangeDir: return 0x2004;
    case kMenuRootDir: return 0x2005;
    case kMenuRemoveDir: return 0x2006;
    case kIdDosButton:
    case kIdMacButton: return 0x200B;
    case kIdOptions: return 0x200F;
    case kIdFormat: return 0x200E;
    case kIdDelete: return 0x200D;
    case kIdBinary:
    case kIdText:
    case kIdCopy: return 0x200C;
    default: return 0;
  }
}

// ---- ClientArea ------------------------------------------------------------------------

ClientArea::ClientArea(UiState& ui, QWidget* parent) : QWidget(parent), ui_(ui) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  // A child widget does not fill its background from its palette by itself, and paintEvent() draws
  // only the texts and icons, so without this the grey set above would not be painted.
  setAutoFillBackground(true);
  setObjectName(QStringLiteral("client"));
}

QString ClientArea::notice_text() {
  return QStringLiteral("Mac volume left, DOS side right.  F1 help index, Shift+F1 help on an item.");
}

QString ClientArea::publisher_text() { return QStringLiteral("Ferrydisk Plus 4.0  (c) Ferrydisk Software"); }

// The room is what the publisher's text and a gap of two average characters leave over. With a
// width of 800, a publisher's text of 300 and characters of 8 pixels it is 800 - 300 - 16 = 484.
// With no room left the notice is dropped, so the publisher's text is the one that stays.
QString ClientArea::fitted_notice(const QFontMetrics& fm, int width, const QString& notice) {
  const int room = width - fm.horizontalAdvance(publisher_text()) - kBottomLineGap * fm.averageCharWidth();
  if (room <= 0) return {};
  return fm.elidedText(notice, Qt::ElideRight, room);
}

void ClientArea::set_notice(const QString& text) {
  notice_ = text;
  update();
}

// The box's position is relative to this widget, its parent, so the result is in client
// coordinates. QRect::bottom() is the last pixel inside, hence the + 1: a box with its left edge
// at 100 and bottom() at 199 gives an icon at (64, 164). Before the controls exist the result is
// an empty rectangle. The cast requires the id of a list box.
QRect ClientArea::icon_rect(int status) const {
  const QWidget* box = ui_.main_window ? ui_.main_window->control(status) : nullptr;
  if (!box) return {};
  auto* list = static_cast<const ListBox*>(box);
  const QRect client = list->contentsRect().translated(list->pos());
  return QRect(client.left() - kIconOffset, client.bottom() + 1 - kIconOffset, kIconSize, kIconSize);
}

// Starts the indicator afresh. The wedges are cleared before the repaint, or the old ones would be
// drawn again. Adding kIconOffset to the icon's corner gives back the box's corner: an icon at
// (64, 164) means l = 100 and b = 200, and the square returned is {64, 164, 94, 194}.
Rect ClientArea::activity_square() {
  wedges_.clear();
  const QRect icon = icon_rect(kIdMacStatus);
  repaint(icon);
  const int l = icon.left() + kIconOffset, b = icon.top() + kIconOffset;
  return Rect{l - kIconOffset, b - kIconOffset, l - kWedgeInset, b - kWedgeInset};
}

// repaint() paints before it returns, unlike update(), so the changed wedge shows even when the
// caller does not go back to the event loop between steps.
void ClientArea::toggle_wedge(const Wedge& w) {
  wedges_.toggle(w);
  repaint(icon_rect(kIdMacStatus));
}

void ClientArea::paintEvent(QPaintEvent*) {
  // In help mode the client area shows its bare background. set_help_mode() asks for the repaint
  // on both changes.
  if (ui_.help_mode) return;
  QPainter p(this);
  p.setFont(fixed_font());
  p.setPen(Qt::black);
  const int lh = ui_.metrics.lh;
  const QRect line(4, height() - lh, width() - 8, lh);
  p.drawText(line, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
             fitted_notice(p.fontMetrics(), line.width(), notice()));
  p.drawText(line, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, publisher_text());
  // A paint before create_controls() has run stops after the bottom line, since the icons are
  // placed by the status boxes.
  if (!ui_.main_window || !ui_.main_window->control(kIdDosStatus)) return;

  p.drawPixmap(icon_rect(kIdDosStatus).topLeft(), resource_pixmap(QStringLiteral("FRYDOSicon")));
  // The Mac icon, with the activity indicator combined over it by exclusive or.
  const QRect mac = icon_rect(kIdMacStatus);
  QImage img(mac.size(), QImage::Format_RGB32);
  // The image format has no alpha channel, so the window's grey goes in first and shows through
  // where the icon is transparent.
  img.fill(kBackground);
  {
    // The inner block ends this painter before the image is handed to the wedges.
    QPainter ip(&img);
    ip.drawPixmap(0, 0, resource_pixmap(ui_.minimized ? QStringLiteral("FRYicon")
                                                      : QStringLiteral("FRYmdiskicon")));
  }
  // The wedges are placed in a square given in client coordinates, while the image begins at its
  // own (0, 0). The icon's corner is passed along to bridge the two.
  wedges_.paint(img, mac.topLeft());
  p.drawImage(mac.topLeft(), img);
}

// While the window is minimized the layout is left alone; on_restored() does it afterwards.
// lay_out() itself copes with a resize that comes before the controls exist.
void ClientArea::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (ui_.main_window && !ui_.minimized) ui_.main_window->lay_out();
}

// ---- FrameWindow: creation -------------------------------------------------------------

FrameWindow::FrameWindow(UiState& ui) : ui_(ui) {
  setWindowTitle(QString::fromLatin1(kCaption));
  setWindowIcon(QIcon(resource_pixmap(QStringLiteral("FRYicon"))));
  setObjectName(QString::fromLatin1(kCaption));
  client_ = new ClientArea(ui_, this);
  setCentralWidget(client_);
  // Set before create() runs, because ClientArea finds the controls through this pointer when it
  // paints or is resized.
  ui_.main_window = this;
  // The DOS list follows its host folder; not while a dialog is open or an action walks
  // a selection, whose lines must stay where they are.
  folder_watch_ = new FolderWatch(
      [this] {
        // Changes in the folder are passed over before the start is finished, while minimized
        // (on_restored() refreshes the side itself) and after release_all() has given the path up.
        if (ui_.ready && !ui_.minimized && !destroyed_) refresh_dos_side_keeping(ui_);
      },
      [this] {
        return QApplication::activeModalWidget() != nullptr || ui_.selection[0].allocated ||
               ui_.selection[1].allocated || ui_.help_mode;
      },
      this);
  if (ui_.sink) {
    ui_.sink->set_main_canvas(client_);
    ui_.sink->set_owner(this);
  }
  // The menu can exist this early because dispatch() drops commands until create() sets the ready
  // flag.
  create_menu();
}

// release_all() does nothing if closeEvent() has already run it. The help window has no parent, so
// Qt does not delete it with this one; help_ is a QPointer and reads null if the window is already
// gone. Clearing main_window keeps ClientArea, which is destroyed later as a child, from reaching
// back here.
FrameWindow::~FrameWindow() {
  release_all();
  delete help_.data();
  if (ui_.main_window == this) ui_.main_window = nullptr;
}

// The order matters: the metrics come first because the minimum size and the layout are computed
// from them, and the controls must exist before the start screen, which runs set_up_system() on
// the lists. When the start screen returns 0 the ready flag stays unset and the caller gets false.
bool FrameWindow::create() {
  ui_.metrics = fixed_metrics(fixed_font());
  if (!ui_.options_path.empty()) {
    // Whole host names unless an options file says otherwise (one from before them does).
    ui_.settings.LongHostNames = 1;
    options_read(ui_.settings, ui_.options_path);
  }
  create_controls();
  const ClientSize least = minimum_client_size(ui_.metrics.cw, ui_.metrics.lh);
  client_->setMinimumSize(least.width, least.height);
  FirstScreen first(ui_, this);
  if (run_modal(ui_, first) == 0) return false;
  if (ui_.sink) ui_.sink->set_owner(this);
  // setChecked() does not emit clicked(), so this shows the mode without dispatching a command.
  radio(ui_.transfer == TransferMode::text ? kIdText : kIdBinary)->setChecked(true);
  set_tab_stops();
  set_tab_order();
  recolour_boxes();
  // Set near the end on purpose: until then dispatch() ignores clicks and focus changes, and
  // changeEvent() ignores minimizing.
  ui_.ready = true;
  ui_.report.main_window_ready = true;
  return true;
}

void FrameWindow::create_controls() {
  const QFont font = fixed_font();
  for (const ControlSpec& b : kButtons) {
    auto* w = new QPushButton(QString::fromLatin1(b.text), client_);
    w->setFocusPolicy(Qt::TabFocus);
    const int id = b.id;
    connect(w, &QPushButton::clicked, this, [this, id] { dispatch(id, kNotifyClick); });
    controls_[b.id] = w;
  }
  for (int id : {kIdBinary, kIdText}) {
    auto* w = new QRadioButton(id == kIdBinary ? QStringLiteral("binary") : QStringLiteral("text"), client_);
    w->setFocusPolicy(Qt::TabFocus);
    connect(w, &QRadioButton::clicked, this, [this, id] { dispatch(id, kNotifyClick); });
    controls_[id] = w;
  }
  const std::pair<int, ListBox::Kind> boxes[] = {
      {kIdMacPath, ListBox::Kind::path},     {kIdDosPath, ListBox::Kind::path},
      {kIdMacStatus, ListBox::Kind::status}, {kIdDosStatus, ListBox::Kind::status},
      {kIdMacFiles, ListBox::Kind::files},   {kIdDosFiles, ListBox::Kind::files}};
  for (const auto& [id, kind] : boxes) {
    auto* w = new ListBox(id, kind, client_);
    connect(w, &ListBox::focus_received, this, [this](int i) { dispatch(i, kNotifyFocus); });
    // Focus that comes back to the active side's list after a message box is no change of
    // side (re-running the side's checks would repeat their messages). It can come back
    // to the other side's list, though: a click into a list of the inactive window moves
    // the focus there before the window's activation delivers it.
    connect(w, &ListBox::focus_returned, this, [this](int i) {
      if ((i == kIdMacFiles || i == kIdDosFiles) && side_of(i) != ui_.active) dispatch(i, kNotifyFocus);
    });
    connect(w, &ListBox::double_clicked, this, [this](int i) { dispatch(i, kNotifyDoubleClick); });
    // Mouse events on a list go to its viewport, not to the list itself, so eventFilter() must
    // watch both to catch clicks in help mode.
    w->viewport()->installEventFilter(this);
    controls_[id] = w;
  }
  drag_drop_ = new DragDrop(ui_, this);
  // The loops above must have filled the whole array: six buttons, two radio buttons and six list
  // boxes make the fourteen entries used here without a null check.
  for (int id = 0; id < kControlCount; ++id) {
    QWidget* w = controls_[id];
    // The name is the id in decimal. eventFilter() reads it back to find out which control was
    // clicked in help mode.
    w->setObjectName(QString::number(id));
    // The lists show their columns in the fixed-pitch font; the button row keeps the
    // proportional face, whose labels fit the widths laid out in fixed-pitch characters.
    if (id >= kIdMacPath) w->setFont(font);
    // The control has no size until lay_out() gives it one.
    w->setGeometry(0, 0, 0, 0);
    w->installEventFilter(this);
    w->show();
  }
}

void FrameWindow::create_menu() {
  QMenuBar* bar = menuBar();
  for (const MenuPopup& popup : load_menu()) {
    QMenuBar* host = bar;
    if (popup.right) {
      // The Help popup sits at the right end of the menu bar.
      help_bar_ = new QMenuBar(bar);
      bar->setCornerWidget(help_bar_, Qt::TopRightCorner);
      host = help_bar_;
    }
    QMenu* menu = host->addMenu(popup.text);
    // An open menu receives the keys itself, so F1 over an item can be caught only by a filter on
    // the menu.
    menu->installEventFilter(this);
    for (const MenuItem& item : popup.items) {
      if (item.separator) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(item.text);
      // menu_action() finds the action by this name.
      a->setObjectName(QString::number(item.id));
      a->setData(item.id);
      const int id = item.id;
      connect(a, &QAction::triggered, this, [this, id] { dispatch(id, kNotifyClick); });
    }
  }
}

// Tab goes from one file list to the other; the buttons follow in the chain, which
// Shift+Tab walks back into. The path and status boxes take the focus only from a click
// (they hand it on to their side's list).
void FrameWindow::set_tab_order() {
  for (int id : {kIdMacPath, kIdDosPath, kIdMacStatus, kIdDosStatus}) controls_[id]->setFocusPolicy(Qt::ClickFocus);
  for (int id : {kIdMacFiles, kIdDosFiles}) controls_[id]->setFocusPolicy(Qt::StrongFocus);
  const int chain[] = {kIdMacFiles, kIdDosFiles, kIdDosButton, kIdMacButton, kIdBinary,
                       kIdText,     kIdCopy,     kIdDelete,    kIdOptions,   kIdFormat};
  // The pairs are linked from front to back, because setTabOrder() places its second widget right
  // after its first and a later call can change what an earlier one set.
  for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(controls_[chain[i - 1]], controls_[chain[i]]);
}

// Joins drive and path to a full DOS name, so drive C with path \WORK gives C:\WORK, and has the
// host translate it. If it has no host folder, the watch is handed an empty name.
void FrameWindow::follow_dos_folder() {
  if (!ui_.host) return;
  const std::string dos = std::string(1, ui_.panes.dos_drive) + ":" + ui_.panes.dos_path;
  const std::optional<std::string> host = ui_.host->resolve(dos);
  folder_watch_->follow(host ? QString::fromStdString(*host) : QString());
}

// The controls also have numbers as names, but the search is limited to QAction. Gives the first
// match, or null when no menu item has the id.
QAction* FrameWindow::menu_action(int id) const {
  for (QAction* a : findChildren<QAction*>(QString::number(id))) return a;
  return nullptr;
}

void FrameWindow::set_tab_stops() {
  // c = cw / (horizontal dialog base unit / 4); stops are given in dialog units.
  const DialogUnits du = dialog_units(dialog_font());
  // Held at 1 or more, as the next line divides by it. With a base unit of 8 and characters of 8
  // pixels, quarter is 2, c is 4 and the stop lies at 24 dialog units. Both divisions drop the
  // remainder.
  const unsigned quarter = std::max(1, du.base_x / 4);
  const int c = static_cast<int>(static_cast<unsigned>(ui_.metrics.cw) / quarter);
  // The file lists fit their columns to their lines at every refresh.
  list(kIdMacStatus)->set_tab_stops({du.x(6 * c)});
  list(kIdDosStatus)->set_tab_stops({du.x(6 * c)});
}

void FrameWindow::show_started() {
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 800, 600);
  const int W = screen.width(), H = screen.height();
  // This becomes the size the window returns to when it leaves the maximized state. On a screen of
  // 1920 by 1080 it is 1728 by 864, at (96, 72).
  setGeometry(W / 20, H / 15, W * 9 / 10, H * 12 / 15);
  showMaximized();
  focus_active_list(ui_);
}

// ui_.host must be set by now. The Mac side starts at its root, and dos_init() sets up the DOS
// side's place before the refresh that lists it. With characters 8 pixels wide the extents are
// 1024 pixels for the paths and 240 for the files.
void FrameWindow::set_up_system() {
  const int cw = ui_.metrics.cw;
  list(kIdMacPath)->set_horizontal_extent(kPathExtentChars * cw);
  list(kIdDosPath)->set_horizontal_extent(kPathExtentChars * cw);
  list(kIdMacFiles)->set_horizontal_extent(kFilesExtentChars * cw);
  list(kIdDosFiles)->set_horizontal_extent(kFilesExtentChars * cw);
  ui_.panes.mac_path = "\\";
  refresh_mac_side(ui_);
  dos_init(ui_.panes, *ui_.host);
  refresh_dos_side(ui_);
}

// The cast holds because create_controls() puts a ListBox at the ids from kIdMacPath upwards.
// Other ids give null, and so does a box that is not created yet.
ListBox* FrameWindow::list(int id) const {
  return id >= kIdMacPath && id < kControlCount ? static_cast<ListBox*>(controls_[id]) : nullptr;
}
QPushButton* FrameWindow::push_button(int id) const { return qobject_cast<QPushButton*>(control(id)); }
QRadioButton* FrameWindow::radio(int id) const { return qobject_cast<QRadioButton*>(control(id)); }

// ---- Layout and colours ----------------------------------------------------------------

void FrameWindow::lay_out() {
  // Resizes can arrive before create_controls() has run; there is nothing to place then.
  if (!controls_[0]) return;
  const Rect client{0, 0, client_->width(), client_->height()};
  // When the layout is refused, the controls keep the places they had.
  if (!layout_controls(client, ui_.metrics.cw, ui_.metrics.lh, ui_.min_width, rects_)) return;
  for (int id = 0; id < kControlCount; ++id) controls_[id]->setGeometry(to_qrect(rects_[id]));
  client_->update();
}

// In help mode the boxes fall back to the default palette, so neither side looks active. Otherwise
// the active side's path and status boxes turn white on dark blue, while file lists stay black on
// white on both sides.
void FrameWindow::recolour_boxes() {
  for (int id = kIdMacPath; id < kControlCount; ++id) {
    ListBox* b = list(id);
    if (!b) continue;
    if (ui_.help_mode) {
      b->setPalette(QPalette());
      continue;
    }
    const bool active_box = b->kind() != ListBox::Kind::files && side_of(id) == ui_.active;
    b->set_colours(active_box ? kActiveCaption : kInactiveCaption, active_box ? Qt::white : Qt::black);
  }
}

// ---- Commands --------------------------------------------------------------------------

void FrameWindow::dispatch(int id, int code) {
  // Commands from buttons, lists and menus pass through here, so this one test covers the time
  // before the start is finished and after the release.
  if (!ui_.ready || destroyed_) return;
  if (ui_.help_mode) {
    help_command(id);
    return;
  }
  ui_.last_command = id;
  if (ui_.sink) ui_.sink->set_owner(this);
  // The ids of the menu begin at 17, above those of the controls, so one comparison tells the two
  // apart.
  if (id >= kControlCount) {
    menu_command(id);
    return;
  }
  switch (id) {
    case kIdDosButton:
    case kIdMacButton:
    case kIdMacPath:
    case kIdDosPath:
    case kIdMacStatus:
    case kIdDosStatus:
      hand_focus(ui_, id, code);
      break;
    case kIdMacFiles:
    case kIdDosFiles:
      if (code == kNotifyFocus) file_list_focused(ui_, side_of(id));
      if (code == kNotifyDoubleClick) file_list_double_clicked(ui_, side_of(id));
      break;
    case kIdBinary:
    case kIdText:
      if (code == kNotifyClick) {
        ui_.transfer = id == kIdText ? TransferMode::text : TransferMode::binary;
        // The focus goes back to the file list, so that keys work on the files again instead of on
        // the radio button.
        focus_active_list(ui_);
      }
      break;
    case kIdOptions:
      if (code == kNotifyClick) options_command(ui_);
      break;
    case kIdFormat:
      if (code == kNotifyClick) format_command(ui_);
      break;
    case kIdDelete:
      if (code == kNotifyClick) delete_files_command(ui_);
      break;
    case kIdCopy:
      if (code == kNotifyClick) copy_command(ui_);
      break;
    default:
      break;
  }
}

// Cases that break end with the focus on the active list. Exit and the help commands return
// instead: the window is closing, or the focus should not be pulled away from the help window.
void FrameWindow::menu_command(int id) {
  switch (id) {
    case kMenuSelectAll: select_all_command(ui_); break;
    case kMenuUnselectAll: unselect_all_command(ui_); break;
    case kMenuExit: close(); return;
    case kMenuInsertImage: insert_image_command(ui_, this); break;
    case kMenuChangeDir: change_directory_command(ui_); break;
    case kMenuRootDir: root_directory_command(ui_); break;
    case kMenuMakeDir: make_directory_command(ui_); break;
    case kMenuRemoveDir: remove_directories_command(ui_); break;
    case kMenuHelpIndex: open_help(kHelpIndexContext); return;
    case kMenuHelpKeyboard: open_help(kHelpKeyboard); return;
    case kMenuHelpOnHelp: open_help_on_help(); return;
    case kMenuAbout: {
      AboutDialog about(ui_, this);
      run_modal(ui_, about);
      if (ui_.sink) ui_.sink->set_owner(this);
      break;
    }
    default: break;
  }
  focus_active_list(ui_);
}

void FrameWindow::help_command(int id) {
  const std::uint32_t context = help_context_of(id);
  if (context == 0) {
    // Help mode stays on after this message, so another item can be picked straight away.
    message_box(&ui_.report, "This Help Menu item is not activated.", MsgButtons::ok, MsgIcon::none);
    return;
  }
  // Help mode ends before the page opens, which restores the normal cursor and colours.
  set_help_mode(false);
  open_help(context);
}

// ---- Help ------------------------------------------------------------------------------

void FrameWindow::set_help_mode(bool on) {
  // Override cursors are stacked, so switching on twice would need two restores. Leaving early
  // when nothing changes keeps them paired.
  if (on == ui_.help_mode) return;
  ui_.help_mode = on;
  if (on) {
    QApplication::setOverrideCursor(QCursor(resource_pixmap(QStringLiteral("HelpCursor")), 0, 0));
  } else {
    QApplication::restoreOverrideCursor();
  }
  recolour_boxes();
  client_->update();
}

// The window is made at the first call and reused afterwards, so it is placed beside the main
// window only then. The help file is loaded at each call, and a failure is reported here; callers
// need not show their own message.
bool FrameWindow::open_help(std::uint32_t context) {
  if (!help_) {
    help_ = new HelpWindow(nullptr);
    // Beside the main window's centre, over the DOS side.
    const QRect g = frameGeometry();
    help_->move(g.left() + g.width() / 2, g.top() + g.height() / 10);
  }
  if (!help_->load(QString::fromStdString(ui_.help_path))) {
    message_box(&ui_.report, format_message("Cannot open the help file %s.", ui_.help_path.c_str()),
                MsgButtons::ok, MsgIcon::exclamation);
    return false;
  }
  return help_->show_context(context);
}

bool FrameWindow::open_help_on_help() { return open_help(kHelpOnHelpContext); }

// Handles the keys that work anywhere in the window; true means the key is used up. F1 is
// swallowed even before the start is finished. In help mode nothing but F1 and Escape is acted on.
bool FrameWindow::handle_key(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1) {
    if (!ui_.ready) return true;
    if (e->modifiers() & Qt::ShiftModifier)
      set_help_mode(true);
    else
      open_help(kHelpIndexContext);
    return true;
  }
  if (e->key() == Qt::Key_Escape && ui_.help_mode) {
    set_help_mode(false);
    return true;
  }
  if (ui_.help_mode) return false;
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (e->key() == Qt::Key_F5 && mods == Qt::NoModifier) {
    dispatch(kIdCopy, kNotifyClick);
    return true;
  }
  if (e->key() == Qt::Key_R && mods == Qt::ControlModifier) {
    // This command does not go through dispatch(), so it has to test the ready flag itself.
    if (ui_.ready) {
      reread_command(ui_);
      focus_active_list(ui_);
    }
    return true;
  }
  return false;
}

// The keys of a file list: Enter opens the caret line's folder or drive, Backspace goes to
// the parent, Delete deletes, Ctrl+A selects all files, Tab goes to the other list.
// Clicks and arrows (with Ctrl and Shift) select as the list does.
bool FrameWindow::file_list_key(ListBox* list, QKeyEvent* e) {
  // False leaves the key to the list's own handling.
  if (!ui_.ready || ui_.help_mode) return false;
  // Enter on the keypad carries the keypad modifier; without masking it out, that key would fail
  // the test for no modifiers.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const Side s = side_of(list->id());
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (mods != Qt::NoModifier) return false;
      dispatch(list->id(), kNotifyDoubleClick);
      return true;
    case Qt::Key_Backspace:
      if (mods != Qt::NoModifier) return false;
      parent_directory_command(ui_, s);
      return true;
    case Qt::Key_Delete:
      if (mods != Qt::NoModifier) return false;
      dispatch(kIdDelete, kNotifyClick);
      return true;
    case Qt::Key_A:
      if (mods != Qt::ControlModifier) return false;
      dispatch(kMenuSelectAll, kNotifyClick);
      return true;
    case Qt::Key_Tab:
      if (mods != Qt::NoModifier) return false;
      // The parameter hides the method of the same name, hence this->list.
      if (ListBox* other = this->list(files_id(s == Side::mac ? Side::dos : Side::mac)))
        other->setFocus(Qt::TabFocusReason);
      return true;
    default:
      return false;
  }
}

void FrameWindow::keyPressEvent(QKeyEvent* e) {
  if (!handle_key(e)) QMainWindow::keyPressEvent(e);
}

bool FrameWindow::eventFilter(QObject* watched, QEvent* e) {
  if (auto* menu = qobject_cast<QMenu*>(watched)) {
    // F1 over an open menu: help mode, and the highlighted item is chosen.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1 && ui_.ready) {
      set_help_mode(true);
      // The key is posted, so the menu gets it after help mode is on. The item it chooses then
      // reaches dispatch(), which hands it to help_command() instead of carrying it out. Qt
      // deletes a posted event itself.
      QApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
      return true;
    }
    return QMainWindow::eventFilter(watched, e);
  }
  // The window's keys are tried before those of a file list.
  if (e->type() == QEvent::KeyPress && handle_key(static_cast<QKeyEvent*>(e))) return true;
  if (e->type() == QEvent::KeyPress) {
    auto* l = qobject_cast<ListBox*>(watched);
    if (l && l->kind() == ListBox::Kind::files && file_list_key(l, static_cast<QKeyEvent*>(e))) return true;
  }
  if (ui_.help_mode && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
    // In help mode a click names the control instead of working it.
    QWidget* w = qobject_cast<QWidget*>(watched);
    // A click inside a list is reported for its viewport, so step up to the ListBox, whose name
    // holds the id.
    if (w && !w->objectName().isEmpty() && qobject_cast<ListBox*>(w->parentWidget()))
      w = w->parentWidget();
    bool ok = false;
    const int id = w ? w->objectName().toInt(&ok) : -1;
    // A number as a name is not enough: the widget must also be the one stored under that id. The
    // click is then used up, so the control does not act on it.
    if (ok && id >= 0 && id < kControlCount && controls_[id] == w) {
      if (ui_.ready) help_command(id);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

bool FrameWindow::event(QEvent* e) {
  if (ui_.sink && (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show))
    ui_.sink->set_owner(this);
  return QMainWindow::event(e);
}

// ---- Minimize, restore, destruction ----------------------------------------------------

void FrameWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Maximizing sends this event too. Comparing with ui_.minimized makes the release and the
  // restore run once for each real change.
  if (e->type() != QEvent::WindowStateChange || !ui_.ready) return;
  if (isMinimized()) {
    if (!ui_.minimized) on_minimized();
  } else if (ui_.minimized) {
    on_restored();
  }
}

// Once the flag is set, resizes no longer lay the controls out and the folder watch no longer
// refreshes.
void FrameWindow::on_minimized() {
  selection_release(ui_, Side::mac);
  selection_release(ui_, Side::dos);
  if (ui_.drives) ui_.drives->release();
  path_release(ui_.panes);
  ui_.minimized = true;
}

void FrameWindow::on_restored() {
  activity_reset(&ui_.report);
  ui_.panes.mac_path = "\\";
  ui_.drives->reset();
  path_create_root(ui_.panes);
  refresh_mac_side(ui_);
  refresh_dos_side(ui_);
  // Cleared after both refreshes, which keeps the folder watch out while the sides are rebuilt.
  // Resizes skipped the layout until now, so it is done explicitly next.
  ui_.minimized = false;
  lay_out();
  client_->update();
}

void FrameWindow::release_all() {
  if (destroyed_) return;
  // Set first, so that commands and folder changes arriving during the release are ignored, and a
  // second call, from the destructor after closeEvent(), returns at once.
  destroyed_ = true;
  if (ui_.help_mode) {
    // Done directly, as set_help_mode() would also recolour and repaint a window that is going
    // away.
    ui_.help_mode = false;
    QApplication::restoreOverrideCursor();
  }
  selection_release(ui_, Side::mac);
  selection_release(ui_, Side::dos);
  if (ui_.drives) ui_.drives->release();
  path_release(ui_.panes);
  if (help_) help_->close();
}

void FrameWindow::closeEvent(QCloseEvent* e) {
  release_all();
  e->accept();
  // Ends the event loop whatever other windows are still open.
  QCoreApplication::exit(0);
}

}  // namespace ferry

// Focus, navigation and selection on the two sides.
#include "ui/pane_actions.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <array>
#include <cctype>
#include <new>

#include "engine/command.h"
#include "engine/drive_session.h"
#include "engine/drives.h"
#include "engine/text.h"
#include "host/host_fs.h"
#include "ui/frame_window.h"
#include "ui/list_box.h"
#include "ui/mac_text.h"
#include "ui/qt_report_sink.h"
#include "ui/start_dialogs.h"
#include "ui/wait_cursor.h"

namespace ferry {

namespace {

constexpr int kChecksMedium = engine::DriveSession::kCheckMedium | engine::DriveSession::kCheckMacVolume;
constexpr int kChecksWritable = kChecksMedium | engine::DriveSession::kCheckWritable;
constexpr int kNotifyClick = 0;
constexpr int kNotifyFocus = 4;
constexpr std::uint32_t kProbeSector = 1;

ListBox* box(UiState& ui, int id) { return ui.main_window ? ui.main_window->list(id) : nullptr; }

// The Mac side's lines hold the volume's Mac Roman names, the DOS side's the host's UTF-8.
void fill(ListBox* b, const std::vector<std::string>& lines, Side s) {
  if (!b) return;
  b->setUpdatesEnabled(false);
  b->reset_content();
  for (const std::string& l : lines) b->add_string(s == Side::mac ? mac_text(l) : QString::fromStdString(l));
  if (b->kind() == ListBox::Kind::files) b->fit_columns();
  b->setUpdatesEnabled(true);
}

void unselect_all(ListBox* b) {
  if (!b || b->selected_count() == 0) return;
  b->clearSelection();
  b->viewport()->repaint();
}

// Reads sector 1 of diskette drive n, the Mac drive staying current afterwards.
bool probe_dos_diskette(UiState& ui, int n) {
  std::array<std::uint8_t, 512> sector{};
  return ui.drives->read_sectors(static_cast<std::uint16_t>(n), kProbeSector, 1, sector.data()) >= 0;
}

bool mac_drive_is(const UiState& ui, int n) { return ui.vs->drive == n; }

// The DOS drive of a drive line or a typed "x:..." text, the one-sector probe for A: and
// B: first. Returns false after its message when the diskette does not answer.
bool dos_diskette_present(UiState& ui, char lower_letter, char shown_letter) {
  const int n = lower_letter - 'a';
  if ((n != 0 && n != 1) || mac_drive_is(ui, n)) return true;
  if (!ui.host->has_drive(static_cast<char>(std::toupper(lower_letter)))) return true;
  if (probe_dos_diskette(ui, n)) return true;
  message_box(&ui.report, format_message("No DOS diskette in the drive %c:", shown_letter),
              MsgButtons::ok, MsgIcon::stop);
  return false;
}

}  // namespace

Side side_of(int id) {
  return (id == kIdMacButton || id == kIdMacPath || id == kIdMacStatus || id == kIdMacFiles)
             ? Side::mac
             : Side::dos;
}
int files_id(Side s) { return s == Side::mac ? kIdMacFiles : kIdDosFiles; }
int path_id(Side s) { return s == Side::mac ? kIdMacPath : kIdDosPath; }
int status_id(Side s) { return s == Side::mac ? kIdMacStatus : kIdDosStatus; }

void show_side(UiState& ui, Side s, const PaneLines& lines) {
  fill(box(ui, path_id(s)), lines.path, s);
  fill(box(ui, files_id(s)), lines.files, s);
  fill(box(ui, status_id(s)), lines.status, s);
}

int refresh_mac_side(UiState& ui) {
  WaitCursor wait;
  PaneLines lines;
  const int r = mac_refresh(ui.panes, *ui.vs, lines);
  show_side(ui, Side::mac, lines);
  return r;
}

void refresh_dos_side(UiState& ui) {
  WaitCursor wait;
  PaneLines lines;
  ui.panes.host_names_as_stored = ui.settings.LongHostNames != 0;
  dos_refresh(ui.panes, *ui.host, &ui.report, lines);
  show_side(ui, Side::dos, lines);
  if (ui.main_window) ui.main_window->follow_dos_folder();
}

void refresh_dos_side_keeping(UiState& ui) {
  ListBox* list = box(ui, kIdDosFiles);
  if (!list) return refresh_dos_side(ui);
  QStringList selected;
  for (int i = 0; i < list->count(); ++i)
    if (list->selected(i)) selected << list->text(i).section(QLatin1Char('\t'), 0, 0);
  const QString current = list->caret() >= 0 ? list->text(list->caret()).section(QLatin1Char('\t'), 0, 0) : QString();
  const int scroll = list->verticalScrollBar()->value();
  refresh_dos_side(ui);
  const QSignalBlocker quiet(list);
  for (int i = 0; i < list->count(); ++i) {
    const QString name = list->text(i).section(QLatin1Char('\t'), 0, 0);
    if (!current.isEmpty() && name == current) list->setCurrentRow(i, QItemSelectionModel::NoUpdate);
    if (selected.contains(name)) list->set_selected(i, true);
  }
  list->verticalScrollBar()->setValue(scroll);
}

int refresh_after_disk_check(UiState& ui) {
  WaitCursor wait;
  PaneLines lines;
  const int r = disk_refresh_state(ui.panes, *ui.vs, lines);
  if (r != 0) show_side(ui, Side::mac, lines);
  return r;
}

int refresh_after_cartridge_change(UiState& ui) {
  // The cartridge's change line rises for another medium: an image replaced, changed by
  // another program, taken away or put in.
  // A drive that still holds no medium has said so already.
  const int changed = ui.drives->change_line();
  if (changed == 0 || (changed < 0 && !ui.drives->has_medium())) return changed;
  ui.drives->medium_changed(changed > 0);
  path_pop_to_root(ui.panes);
  activity_reset(&ui.report);
  refresh_mac_side(ui);
  return changed;
}

void focus_active_list(UiState& ui) {
  if (ListBox* b = box(ui, files_id(ui.active))) b->setFocus(Qt::OtherFocusReason);
}

void file_list_focused(UiState& ui, Side s) {
  ui.active = s;
  if (ui.main_window)
    if (QPushButton* copy = ui.main_window->push_button(kIdCopy))
      copy->setText(s == Side::mac ? QStringLiteral(">>copy>>") : QStringLiteral("<<copy<<"));
  unselect_all(box(ui, files_id(s == Side::mac ? Side::dos : Side::mac)));

  // The Mac medium is refreshed only when it was changed or removed: the Mac side stays
  // in its directory across changes of side, and a click that gave the list the focus
  // keeps the line it selected.
  VolumeState& vs = *ui.vs;
  if (is_cartridge_drive(vs.drive)) {
    if (ui.drives->query_drive(ui.drives->drive()) != 0 &&
        message_box(&ui.report, "Disk Unknown -- insert cartridge and reboot!",
                    MsgButtons::ok_cancel, MsgIcon::exclamation) == MsgAnswer::ok)
      return;
    refresh_after_cartridge_change(ui);
  } else {
    refresh_after_disk_check(ui);
  }
  if (ui.main_window) ui.main_window->recolour_boxes();
}

void hand_focus(UiState& ui, int id, int code) {
  if (code != kNotifyClick && code != kNotifyFocus) return;
  if (ui.main_window) ui.main_window->recolour_boxes();
  if (ListBox* b = box(ui, files_id(side_of(id)))) b->setFocus(Qt::OtherFocusReason);
}

void file_list_double_clicked(UiState& ui, Side s) {
  ListBox* list = box(ui, files_id(s));
  if (!list) return;
  const int caret = list->caret();
  if (caret < 0) return;
  const std::string text = line_text(ui, s, caret);
  const LineEntry e = pane_read_line(text, s == Side::mac);
  const bool drive_line = s == Side::dos && e.drive;
  if (!e.directory && !drive_line) return;

  if (s == Side::mac || !drive_line) {
    if (text.find('\t') == std::string::npos) return;
    if (s == Side::mac) {
      ui.entry.mac_name = e.name;
      mac_enter(ui.panes, *ui.vs, e.name);
      refresh_mac_side(ui);
    } else if (dos_change_directory(ui.panes, *ui.host, &ui.report, e.name, true) == 1) {
      refresh_dos_side(ui);
    }
    return;
  }

  const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(e.drive_letter)));
  if (!dos_diskette_present(ui, x, x)) {
    list->set_selected(caret, false);
    return;
  }
  if (dos_change_drive(ui.panes, *ui.host, *ui.vs, x) == 1) {
    refresh_dos_side(ui);
  } else if (mac_drive_is(ui, x - 'a')) {
    list->set_selected(caret, false);
  }
}

namespace {
// The caret on the line named `name` (as the engine spells it), when the list has one.
void put_caret_on(UiState& ui, Side s, const std::string& name) {
  ListBox* list = box(ui, files_id(s));
  if (!list || name.empty()) return;
  for (int i = 0; i < list->count(); ++i) {
    if (lower_ascii(pane_read_line(line_text(ui, s, i), s == Side::mac).name) == lower_ascii(name)) {
      list->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
      list->scrollToItem(list->item(i));
      return;
    }
  }
}
}  // namespace

void parent_directory_command(UiState& ui, Side s) {
  if (s == Side::mac) {
    if (!path_below_root(ui.panes)) return;
    const std::string left = ui.panes.path.back().name;
    mac_enter(ui.panes, *ui.vs, "..");
    refresh_mac_side(ui);
    put_caret_on(ui, s, left);
    return;
  }
  const std::string path = ui.panes.dos_path;
  if (path.empty() || path == "\\") return;
  const std::string left = path.substr(path.find_last_of('\\') + 1);
  if (dos_change_directory(ui.panes, *ui.host, &ui.report, "..", true) != 1) return;
  refresh_dos_side(ui);
  put_caret_on(ui, s, left);
}

void reread_command(UiState& ui) {
  if (refresh_after_disk_check(ui) == 0) refresh_mac_side(ui);
  refresh_dos_side_keeping(ui);
}

void change_directory_command(UiState& ui) {
  VolumeState& vs = *ui.vs;
  if (ui.active == Side::mac && ui.drives->state_message(true, kChecksMedium) != 0) return;
  if (!ask_name(ui, "Please enter the directory name:")) return;
  const std::string typed = ui.prompt;
  if (ui.active == Side::mac) {
    // No HFS entry has a longer name: such a text cannot name a directory.
    ui.entry.mac_name = mac_from_utf8(typed);
    if (ui.entry.mac_name.size() > kMaxMacNameLength) {
      error_report(vs, 'c', -3);
      return;
    }
    mac_enter(ui.panes, vs, ui.entry.mac_name);
    refresh_mac_side(ui);
    return;
  }
  if (typed.size() >= 2 && typed[1] == ':') {
    const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(typed[0])));
    if (!mac_drive_is(ui, x - 'a') &&
        !dos_diskette_present(ui, x, static_cast<char>(std::toupper(static_cast<unsigned char>(x)))))
      return;
  }
  if (dos_change_typed(ui.panes, *ui.host, vs, typed) == 1) refresh_dos_side(ui);
}

void root_directory_command(UiState& ui) {
  VolumeState& vs = *ui.vs;
  if (ui.active == Side::mac) {
    if (ui.drives->state_message(true, kChecksMedium) != 0) return;
    ui.panes.mac_path = "\\";
    path_pop_to_root(ui.panes);
    volume_command(vs, 't', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    refresh_mac_side(ui);
    return;
  }
  ui.panes.dos_path = "\\";
  if (dos_change_directory(ui.panes, *ui.host, &ui.report, "\\", false) == 1) refresh_dos_side(ui);
}

void select_all_command(UiState& ui) {
  if (ui.active == Side::mac && ui.drives->state_message(true, kChecksWritable) != 0) return;
  ListBox* list = box(ui, files_id(ui.active));
  if (!list) return;
  for (int i = 0; i < list->count(); ++i) {
    const LineEntry e = pane_read_line(list->text(i).toStdString(), ui.active == Side::mac);
    const bool skip = e.directory || (ui.active == Side::dos && e.drive);
    list->set_selected(i, !skip);
  }
}

void unselect_all_command(UiState& ui) {
  if (ui.active == Side::mac && ui.drives->state_message(true, kChecksWritable) != 0) return;
  unselect_all(box(ui, files_id(ui.active)));
}

bool selection_allocate(UiState& ui, Side s) {
  SelectionBuffer& sel = ui.selection[static_cast<int>(s)];
  try {
    sel.indices.assign(sel.count, 0);
    sel.allocated = true;
    return true;
  } catch (const std::bad_alloc&) {
    sel = SelectionBuffer{};
    message_box(&ui.report, "Failed to get memory handle", MsgButtons::ok, MsgIcon::stop);
    message_box(&ui.report, "Memory allocation failed.", MsgButtons::ok, MsgIcon::exclamation);
    if (ui.main_window) ui.main_window->close();
    return false;
  }
}

void selection_collect(UiState& ui, Side s) {
  SelectionBuffer& sel = ui.selection[static_cast<int>(s)];
  ListBox* list = box(ui, files_id(s));
  std::uint32_t stored = 0;
  if (list) {
    for (int i = 0; i < list->count() && stored < sel.indices.size(); ++i)
      if (list->selected(i)) sel.indices[stored++] = static_cast<std::uint32_t>(i);
  }
  sel.count = stored;
}

void selection_release(UiState& ui, Side s) { ui.selection[static_cast<int>(s)] = SelectionBuffer{}; }

LineEntry read_line(UiState& ui, Side s, const std::string& text) {
  LineEntry e = pane_read_line(text, s == Side::mac);
  ui.entry.directory = e.directory;
  ui.report.entry_data_length = static_cast<std::uint32_t>(e.data_length);
  ui.report.entry_resource_length = static_cast<std::uint32_t>(e.resource_length);
  return e;
}

std::string line_text(UiState& ui, Side s, int index) {
  ListBox* list = box(ui, files_id(s));
  if (!list || index < 0 || index >= list->count()) return {};
  const QString text = list->text(index);
  return s == Side::mac ? mac_bytes(text) : text.toStdString();
}

std::string absolute_dos_name(const UiState& ui, const std::string& name) {
  return dos_absolute(ui.panes, name);
}

}  // namespace ferry

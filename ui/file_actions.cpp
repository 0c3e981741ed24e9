// Delete, remove directory, make directory.
#include "ui/file_actions.h"

#include <cstring>

#include "engine/command.h"
#include "engine/dos_side.h"
#include "engine/drive_session.h"
#include "engine/images.h"
#include "engine/text.h"
#include "ui/frame_window.h"
#include "ui/image_action.h"
#include "ui/list_box.h"
#include "ui/mac_text.h"
#include "ui/medium_checks.h"
#include "ui/pane_actions.h"
#include "ui/start_dialogs.h"
#include "ui/wait_cursor.h"


namespace ferry {

namespace {

constexpr int kChecksWritable = engine::DriveSession::kCheckMedium | engine::DriveSession::kCheckMacVolume |
                                engine::DriveSession::kCheckWritable;

ListBox* active_list(UiState& ui) {
  return ui.main_window ? ui.main_window->list(files_id(ui.active)) : nullptr;
}

// The engine command `letter` on a name in the current Mac directory (id: the current
// node's directory ID, or none).
std::int16_t mac_command(UiState& ui, char letter, const std::string& name, bool with_id) {
  char buf[kCommandNameSize] = {};
  std::memcpy(buf, name.data(), std::min(name.size(), kCommandNameSize - 1));
  std::uint32_t id = path_current_id(ui.panes);
  return volume_command(*ui.vs, letter, nullptr, with_id ? &id : nullptr, buf, nullptr, nullptr,
                        nullptr, nullptr, nullptr, 0);
}

// The question names the Mac medium as what it is: a diskette, or a cartridge with its
// drive number.
bool confirmed(UiState& ui, const char* question, const char* dos_medium) {
  if (!ui.settings.ConfirmDelete) return true;
  const std::string where = ui.active == Side::mac ? mac_medium_words(ui) : std::string(dos_medium);
  return message_box(&ui.report, format_message(question, where.c_str()), MsgButtons::ok_cancel,
                     MsgIcon::stop) == MsgAnswer::ok;
}

// Counts, allocates and collects the active side's selection; false after its message.
bool take_selection(UiState& ui, const char* none_selected) {
  SelectionBuffer& sel = ui.selection[static_cast<int>(ui.active)];
  ListBox* list = active_list(ui);
  sel.count = static_cast<std::uint32_t>(list ? list->selected_count() : 0);
  if (sel.count == 0) {
    message_box(&ui.report, none_selected, MsgButtons::ok, MsgIcon::information);
    return false;
  }
  if (!selection_allocate(ui, ui.active)) {
    message_box(&ui.report, "Failed to allocate memory", MsgButtons::ok, MsgIcon::stop);
    return false;
  }
  selection_collect(ui, ui.active);
  return true;
}

// The selected lines' texts, in the order of the selection buffer.
std::vector<std::string> selected_lines(UiState& ui) {
  std::vector<std::string> out;
  const SelectionBuffer& sel = ui.selection[static_cast<int>(ui.active)];
  for (std::uint32_t k = 0; k < sel.count; ++k) out.push_back(line_text(ui, ui.active, sel.indices[k]));
  return out;
}

// A name of the active side as a message shows it.
std::string shown_name(const UiState& ui, const std::string& name) {
  return ui.active == Side::mac ? utf8_from_mac(name) : name;
}

void refresh_active(UiState& ui) {
  if (ui.active == Side::mac) {
    refresh_mac_side(ui);
    if (ui.drives) ui.drives->sync();
  } else {
    refresh_dos_side(ui);
  }
}

void delete_one(UiState& ui, const LineEntry& line) {
  if (ui.active == Side::mac) {
    ui.entry.mac_name = line.name;
    const std::int16_t r = mac_command(ui, 'N', line.name, true);
    if (r < 0 && !image_replaced(ui)) error_report(*ui.vs, 'N', r);
    return;
  }
  ui.entry.dos_name = absolute_dos_name(ui, line.name);
  dos_delete_file(*ui.host, &ui.report, ui.entry.dos_name);
}

void remove_one(UiState& ui, const LineEntry& line) {
  if (ui.active == Side::mac) {
    ui.entry.mac_name = line.name;
    const std::int16_t r = mac_command(ui, 'n', line.name, true);
    if (r < 0 && !image_replaced(ui)) error_report(*ui.vs, 'n', r);
    return;
  }
  ui.entry.dos_name = absolute_dos_name(ui, line.name);
  dos_remove_directory(*ui.host, &ui.report, ui.entry.dos_name);
}

// The line of the active list whose name (the text before its first tab) is `name`,
// compared without regard to ASCII case as both sides look names up; -1 when none.
int line_named(UiState& ui, const std::string& name) {
  ListBox* list = active_list(ui);
  for (int i = 0; list && i < list->count(); ++i) {
    const std::string text = line_text(ui, ui.active, i);
    if (equal_nocase(text.substr(0, text.find('\t')), name)) return i;
  }
  return -1;
}

}  // namespace

void delete_files_command(UiState& ui) {
  const bool mac = ui.active == Side::mac;
  const ImageAction action(ui, engine::LockKind::exclusive, mac);
  if (!action.ok()) return;
  // The DOS side's deletion does not depend on the Mac drive.
  if (mac) {
    if (!mac_volume_present(ui, 'N')) return;
    if (!mac_medium_writable(ui)) return;
    refresh_after_disk_check(ui);
    if (ui.drives->state_message(true, kChecksWritable) != 0) return;
  }
  if (!confirmed(ui, "Remove selected files from the %s?", "DOS disk")) return;
  if (!take_selection(ui, "No selected files are found.")) return;

  activity_reset(&ui.report);
  {
    WaitCursor wait;
    for (const std::string& text : selected_lines(ui)) {
      activity_tick(&ui.report, 1);
      const LineEntry line = read_line(ui, ui.active, text);
      if (!mac && line.drive) continue;
      if (line.directory) {
        message_box(&ui.report,
                    format_message(" \"%s\" is a directory, please use \"Remove directory\" in "
                                   "Directory menu to remove it.",
                                   shown_name(ui, line.name).c_str()),
                    MsgButtons::ok, MsgIcon::information);
        continue;
      }
      delete_one(ui, line);
    }
  }
  selection_release(ui, ui.active);
  refresh_active(ui);
}

namespace {

// The checks before a directory is removed or made on the Mac side: the medium's write
// probe as for a deletion (a protected diskette or cartridge is named as such, not
// reported as the command's failure), then the disk state marks.
bool mac_side_writable(UiState& ui) {
  if (ui.active != Side::mac) return true;
  if (!mac_medium_writable(ui)) return false;
  return ui.drives->state_message(true, kChecksWritable) == 0;
}

}  // namespace

void remove_directories_command(UiState& ui) {
  const ImageAction action(ui, engine::LockKind::exclusive, ui.active == Side::mac);
  if (!action.ok()) return;
  if (!mac_side_writable(ui)) return;
  if (!confirmed(ui, "Remove selected directories from the %s?", "DOS hard disk"))
    return;
  if (!take_selection(ui, "No selected directories found.")) return;
  {
    WaitCursor wait;
    for (const std::string& text : selected_lines(ui)) {
      const LineEntry line = read_line(ui, ui.active, text);
      if (ui.active == Side::dos && line.drive) continue;
      if (line.name.find("..") != std::string::npos) continue;
      if (!line.directory) {
        message_box(&ui.report,
                    format_message("Can not find the directory named %s", shown_name(ui, line.name).c_str()),
                    MsgButtons::ok, MsgIcon::information);
        continue;
      }
      remove_one(ui, line);
    }
  }
  refresh_active(ui);
  selection_release(ui, ui.active);
}

void make_directory_command(UiState& ui) {
  const ImageAction action(ui, engine::LockKind::exclusive, ui.active == Side::mac);
  if (!action.ok()) return;
  if (!mac_side_writable(ui)) return;
  std::string name;
  for (;;) {
    if (!ask_name(ui, "Please enter the directory name:")) return;
    const std::string typed = ui.prompt;
    const std::string spelled = ui.active == Side::mac ? mac_from_utf8(typed) : typed;
    // A typed Mac name the volume cannot hold whole is refused, not cut.
    if (ui.active == Side::mac && spelled.size() > kMaxMacNameLength) {
      if (message_box(&ui.report,
                      format_message("The name %s is longer than the 31 characters of a Mac name.",
                                     typed.c_str()),
                      MsgButtons::retry_cancel, MsgIcon::exclamation) != MsgAnswer::retry)
        return;
      continue;
    }
    const int existing = line_named(ui, spelled);
    if (existing < 0) {
      name = spelled;
      break;
    }
    const LineEntry line = read_line(ui, ui.active, line_text(ui, ui.active, existing));
    if (line.directory &&
        message_box(&ui.report, format_message("Directory %s already exist.", typed.c_str()),
                    MsgButtons::retry_cancel, MsgIcon::exclamation) != MsgAnswer::retry)
      return;
  }

  if (ui.active == Side::mac) {
    ui.entry.mac_name = name;
    const std::int16_t r = mac_command(ui, 'm', name, false);
    // A full volume or a name the volume already holds in another spelling: the
    // command's code shows nothing in the error report, so the refusal is said here.
    // An image replaced under the action has said so already.
    const bool said = image_replaced(ui);
    if (r == ERR_MKDIR && !said)
      message_box(&ui.report, "Directory creation error.", MsgButtons::ok, MsgIcon::exclamation);
    else if (r < 0 && !said)
      error_report(*ui.vs, 'm', r);
    refresh_active(ui);
    return;
  }
  // A name with a drive or from the root is taken as it is, any other in the DOS path.
  const bool as_given = (!name.empty() && name[0] == '\\') || (name.size() >= 2 && name[1] == ':');
  ui.entry.dos_name = as_given ? name : absolute_dos_name(ui, name);
  dos_make_directory(*ui.host, &ui.report, ui.entry.dos_name);
  refresh_active(ui);
}

}  // namespace ferry

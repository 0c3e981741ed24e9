// The two sides as the user works them: the active side, focus hand-over, double-click
// into directories and DOS drives, changing to a typed or the root directory, selecting
// and unselecting all files, the selection buffers, and reading a file-list line.
#pragma once

#include <string>

#include "ui/panes/panes.h"
#include "ui/ui_state.h"

namespace ferry {

// The side a control belongs to (ids 1, 8, 10, 12 the Mac side).
Side side_of(int control_id);
int files_id(Side s);
int path_id(Side s);
int status_id(Side s);

// Puts a side's refreshed lines into its three boxes.
void show_side(UiState& ui, Side s, const PaneLines& lines);
// Refreshes a side (Mac through the command interface, DOS from the host side).
int refresh_mac_side(UiState& ui);
void refresh_dos_side(UiState& ui);
// disk_refresh_state shown in the Mac boxes when it refreshed. Returns its result.
int refresh_after_disk_check(UiState& ui);
// The same for a cartridge drive: when its change line reports another medium (or the
// Mac side shows none), the Mac side goes back to the root of what the drive holds now.
// Returns the change line's result: 0 no change, 1 changed, -1 no medium.
int refresh_after_cartridge_change(UiState& ui);

// A file list received the focus: it becomes the active side, the copy button follows,
// the other list is unselected, the Mac medium is checked (and the Mac side refreshed
// only when the medium changed), the boxes are recoloured.
void file_list_focused(UiState& ui, Side s);
// "DOS", "Mac", and the path and status boxes (codes 0 click, 4 focus): the focus goes
// to the side's file list.
void hand_focus(UiState& ui, int id, int code);
// Gives the focus to the active side's file list.
void focus_active_list(UiState& ui);

// Double-click on a side's file list: enters the directory or DOS drive of the caret line.
void file_list_double_clicked(UiState& ui, Side s);

// Backspace on a side's file list: the parent directory (nothing at the root), with the
// caret on the line of the directory just left.
void parent_directory_command(UiState& ui, Side s);
// Ctrl+R: both sides read again where they stand; the DOS side keeps its selection.
void reread_command(UiState& ui);
// The DOS side read again with the lines that were selected, the caret and the scroll
// position kept where those lines are still listed (the host folder changed under it).
void refresh_dos_side_keeping(UiState& ui);

// Menu commands on the active side.
void change_directory_command(UiState& ui);  // 34
void root_directory_command(UiState& ui);    // 35
void select_all_command(UiState& ui);        // 17
void unselect_all_command(UiState& ui);      // 18

// Selection buffer of a side: allocate for ui.selection[s].count lines (false after the
// memory messages, the main window then closes), collect the selected lines' indices,
// release.
bool selection_allocate(UiState& ui, Side s);
void selection_collect(UiState& ui, Side s);
void selection_release(UiState& ui, Side s);

// The text of line `index` of a side's file list as the engine spells it: Mac Roman on
// the Mac side, the host's UTF-8 on the DOS side. Empty when there is no such line.
std::string line_text(UiState& ui, Side s, int index);

// Reads a file-list line into the current entry's directory flag and the report state's
// lengths; returns what was read (the name included).
LineEntry read_line(UiState& ui, Side s, const std::string& text);
// The DOS name made absolute on the DOS side's drive and path.
std::string absolute_dos_name(const UiState& ui, const std::string& name);

}  // namespace ferry

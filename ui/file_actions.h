// The actions that change the active side's directory: "delete" (control 4) for the
// selected files, "Remove &directory" (menu 37) for the selected directories and
// "&Make directory" (menu 36), on the Mac side through the command interface and on the
// DOS side through the host, each with its checks, confirmation and refresh.
#pragma once

#include "ui/ui_state.h"

namespace ferry {

void delete_files_command(UiState& ui);        // control 4
void remove_directories_command(UiState& ui);  // menu 37
void make_directory_command(UiState& ui);      // menu 36

}  // namespace ferry

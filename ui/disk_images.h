// Disk images behind the Mac drive: putting another image in (the diskette change of
// this platform), making a new blank Mac diskette image, asking the user for an image,
// and the default diskette a run without arguments starts on.
#pragma once

#include <QString>
#include <string>

#include "ui/ui_state.h"

class QWidget;

namespace ferry {

// Makes `path` a new 1.44 MB Mac diskette named "Untitled" in `drive`, formatted by the
// program's own format. The file must not exist yet. Returns true, or false after the
// format's messages (the file is then removed again).
bool create_blank_diskette(engine::DriveSession& drives, std::uint16_t drive, const std::string& path);

// Puts `path` into the Mac drive: an existing file as it is, a missing one made as a new
// blank diskette first (diskette drives only). The next command mounts it; the Mac side
// is refreshed at its root. Returns true when the drive now holds the image.
bool insert_image(UiState& ui, const std::string& path);

// Asks, with a file dialog owned by `owner`, for an image to put into the Mac drive (an
// existing file, or the name of a new one). Empty when cancelled.
std::string ask_image_path(UiState& ui, QWidget* owner);

// "Insert disk image...": asks and inserts. True when an image went in.
bool insert_image_command(UiState& ui, QWidget* owner);

// $XDG_DATA_HOME/ferrydisk/default.img (or ~/.local/share/ferrydisk/default.img).
std::string default_image_path();

}  // namespace ferry

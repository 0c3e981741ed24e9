// Disk images behind the Mac drive.
#include "ui/disk_images.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "engine/drive_session.h"
#include "ui/pane_actions.h"
#include "ui/panes/panes.h"

namespace ferry {

namespace {
// Changes the image behind the Mac drive, from the user's choice to the refreshed file list.
// insert_image_command passes the path from ask_image_path to insert_image, which attaches an
// existing file or, on a diskette drive, has create_blank_diskette make and format a missing one.
// Whether the file exists is decided only at insertion, so the dialog merely returns a name.
const char* const kBlankLabel = "Untitled";
}  // namespace

bool create_blank_diskette(engine::DriveSession& drives, std::uint16_t drive, const std::string& path) {
  // O_EXCL makes the call fail on an existing file, so no image is ever overwritten, and the
  // unlink after a failed format removes only the file made here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    message_box(&drives.report(), format_message("Cannot create the disk image %s.", path.c_str()),
                MsgButtons::ok, MsgIcon::stop);
    return false;
  }
  ::close(fd);
  // Formatting addresses the drive by number, so the new file has to be attached first.
  drives.attach_image(drive, path);
  const bool ok = drives.format_drive(drive, kBlankLabel) == 0;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool insert_image(UiState& ui, const std::string& path) {
  if (!ui.drives || path.empty()) return false;
  engine::DriveSession& drives = *ui.drives;
  if (!QFileInfo::exists(QString::fromStdString(path))) {
    if (drives.cartridge()) {
      message_box(&ui.report, format_message("The disk image %s does not exist.", path.c_str()), MsgButtons::ok,
                  MsgIcon::stop);
      return false;
    }
    if (!create_blank_diskette(drives, drives.drive(), path)) return false;
  } else {
    drives.attach_image(drives.drive(), path);
  }
  // A new medium: the next command mounts it, the Mac side starts at its root.
  drives.medium_changed(true);
  // The open folder belonged to the previous disk, so the path returns to the root before the
  // refresh lists the new one.
  path_pop_to_root(ui.panes);
  activity_reset(&ui.report);
  refresh_mac_side(ui);
  return true;
}

// Needs ui.drives to be set.
std::string ask_image_path(UiState& ui, QWidget* owner) {
  const engine::DriveSession& drives = *ui.drives;
  const bool cartridge = drives.cartridge();
  const QString drive = cartridge ? QStringLiteral("cartridge drive 0x%1").arg(drives.drive(), 0, 16)
                                  : QStringLiteral("drive %1:").arg(drives.drive() == 1 ? 'B' : 'A');
  QFileDialog d(owner, QStringLiteral("Insert a disk image into %1").arg(drive));
  // Matches insert_image, which refuses a missing file for a cartridge drive but makes one for a
  // diskette drive.
  d.setFileMode(cartridge ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setOption(QFileDialog::DontConfirmOverwrite);
  d.setNameFilters({QStringLiteral("Disk images (*.img *.image *.dsk *.hfs *.iso *.po *.dc42)"),
                    QStringLiteral("All files (*)")});
  d.setLabelText(QFileDialog::Accept, QStringLiteral("Insert"));
  if (!cartridge)
    d.setLabelText(QFileDialog::FileName, QStringLiteral("Image (a new name makes a blank diskette):"));
  d.setDirectory(QDir::currentPath());
  if (run_modal(ui, d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return QDir::cleanPath(d.selectedFiles().first()).toStdString();
}

bool insert_image_command(UiState& ui, QWidget* owner) {
  const std::string path = ask_image_path(ui, owner);
  // An empty path means cancelled and leaves the drive untouched.
  return !path.empty() && insert_image(ui, path);
}

std::string default_image_path() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A relative or empty XDG_DATA_HOME is ignored in favour of HOME, and without HOME the path
  // starts at the current directory.
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : ".") + "/.local/share";
  }
  return base + "/ferrydisk/default.img";
}

}  // namespace ferry

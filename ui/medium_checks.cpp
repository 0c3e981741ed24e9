// Medium checks before an action.
#include "ui/medium_checks.h"

#include "engine/drive_session.h"
#include "engine/drives.h"

namespace ferry {

namespace {
constexpr int kCodeDisk = -1;
}  // namespace

bool mac_volume_present(UiState& ui, char letter) {
  if (ui.drives->has_medium() && ui.drives->holds_mac_volume()) return true;
  ui.drives->error_report(letter, kCodeDisk);
  return false;
}

std::string write_protect_text(const UiState& ui) {
  const std::uint16_t drive = ui.drives->drive();
  if (!is_diskette_drive(drive)) return format_message("The cartridge in drive 0x%x is write protected", drive);
  return format_message("The diskette in drive %c: is write protected", drive == 1 ? 'B' : 'A');
}

std::string mac_medium_words(const UiState& ui) {
  const std::uint16_t drive = ui.drives->drive();
  if (!is_diskette_drive(drive)) return format_message("Mac cartridge 0x%x", drive);
  return "Mac diskette";
}

bool mac_medium_writable(UiState& ui) {
  // A volume that claims more sectors than its medium holds stays write-protected
  // whatever the medium allows.
  const bool overrun = ui.drives->has_medium() && ui.drives->holds_mac_volume() && ui.drives->overruns_container();
  if (ui.drives->check_write_protect() != 0 || overrun) {
    message_box(&ui.report, write_protect_text(ui), MsgButtons::ok, MsgIcon::stop);
    return false;
  }
  ui.drives->clear_write_protect();
  return true;
}

}  // namespace ferry

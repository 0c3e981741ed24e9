// Medium checks before an action.
#include "ui/medium_checks.h"

#include "host/drives.h"
#include "volume/disk_io.h"
#include "volume/report.h"
#include "volume/volume_io.h"

namespace ferry {

namespace {
constexpr int kCodeDisk = -1;
}  // namespace

bool mac_volume_present(UiState& ui, char letter) {
  VolumeState& vs = *ui.vs;
  if (!vs.marks.no_disk && vs.marks.mac_volume) return true;
  error_report(vs, letter, kCodeDisk);
  return false;
}

std::string write_protect_text(const UiState& ui) {
  const std::uint16_t drive = ui.vs->drive;
  if (!is_diskette_drive(drive)) return format_message("The cartridge in drive 0x%x is write protected", drive);
  return format_message("The diskette in drive %c: is write protected", drive == 1 ? 'B' : 'A');
}

std::string mac_medium_words(const UiState& ui) {
  const std::uint16_t drive = ui.vs->drive;
  if (!is_diskette_drive(drive)) return format_message("Mac cartridge 0x%x", drive);
  return "Mac diskette";
}

bool mac_medium_writable(UiState& ui) {
  VolumeState& vs = *ui.vs;
  // A volume that claims more sectors than its medium holds stays write-protected
  // whatever the medium allows.
  const bool overrun = !vs.marks.no_disk && vs.marks.mac_volume && volume_overruns_container(vs);
  if (disk_check_write_protect(vs) != 0 || overrun) {
    message_box(&ui.report, write_protect_text(ui), MsgButtons::ok, MsgIcon::stop);
    return false;
  }
  vs.write_protected = 0;
  return true;
}

}  // namespace ferry

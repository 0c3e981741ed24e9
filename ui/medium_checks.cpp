// Medium checks before an action.
#include "ui/medium_checks.h"

#include "volume/disk_io.h"
#include "volume/report.h"

namespace ferry {

namespace {
constexpr std::uint16_t kFirstCartridgeDrive = 2;  // drive numbers from 2 up are cartridges
constexpr int kCodeDisk = -1;
}  // namespace

bool mac_volume_present(UiState& ui, char letter) {
  VolumeState& vs = *ui.vs;
  if (!vs.marks.no_disk && vs.marks.mac_volume) return true;
  error_report(vs, letter, kCodeDisk);
  return false;
}

bool mac_diskette_writable(UiState& ui) {
  VolumeState& vs = *ui.vs;
  if (vs.drive >= kFirstCartridgeDrive) return true;
  if (disk_check_write_protect(vs) != 0) {
    message_box(&ui.report,
                format_message("The diskette in drive %c: is write protected", vs.drive == 1 ? 'B' : 'A'),
                MsgButtons::ok, MsgIcon::stop);
    return false;
  }
  vs.write_protected = 0;
  return true;
}

}  // namespace ferry

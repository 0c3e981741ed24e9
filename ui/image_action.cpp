// The lock, the batch and the fresh mount around one action of the window.
#include "ui/image_action.h"

#include <algorithm>
#include <cstring>

#include "engine/command.h"
#include "host/drives.h"
#include "ui/panes/panes.h"
#include "volume/disk_io.h"
#include "volume/image_disk.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {
}  // namespace

ImageAction::ImageAction(UiState& ui, LockKind kind, bool touches_image) : ui_(ui) {
  if (!touches_image || ui.disk == nullptr || ui.vs == nullptr) return;
  const std::string path = ui.disk->image_path(ui.vs->drive);
  if (path.empty()) return;
  const LockResult r = lock_.acquire(path, kind, false);
  if (r == LockResult::busy) {
    message_box(&ui.report,
                format_message("The image %s is in use by another program; try again when it "
                               "is done.",
                               path.c_str()),
                MsgButtons::ok, MsgIcon::exclamation);
    ok_ = false;
    return;
  }
  if (r != LockResult::held) return;
  ui.disk->begin_batch();
  batch_ = true;
  reread_volume(ui);
}

ImageAction::~ImageAction() {
  if (!batch_) return;
  // What the action wrote is made durable (a DiskCopy image's checksum stored) while the
  // image is still locked.
  ui_.disk->sync();
  ui_.disk->end_batch();
  // An image changed under the action is mounted afresh at the next command.
  if (ui_.disk->replaced(ui_.vs->drive)) ui_.vs->remount_needed = 1;
}

bool image_replaced(const UiState& ui) {
  return ui.disk != nullptr && ui.vs != nullptr && ui.disk->in_batch() &&
         ui.disk->replaced(ui.vs->drive);
}

void reread_volume(UiState& ui) {
  VolumeState& vs = *ui.vs;
  if (vs.marks.no_disk || !vs.marks.mac_volume) return;
  // A cartridge's change line is taken in here: the volume is mounted afresh anyway, in
  // the directories the Mac side shows, so a later change of side keeps them.
  if (is_cartridge_drive(vs.drive)) disk_change_line(vs);
  vs.remount_needed = 1;
  if (volume_command(vs, 'f', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, 0) < 0)
    return;  // the action's own checks and commands report
  // The mount made the root current: the Mac side's directories are entered again.
  std::vector<PathNode>& path = ui.panes.path;
  for (std::size_t i = 1; i < path.size(); ++i) {
    char name[kCommandNameSize] = {};
    std::memcpy(name, path[i].name.data(), std::min(path[i].name.size(), kCommandNameSize - 1));
    std::uint32_t parent = path[i - 1].dir_id;
    if (volume_command(vs, 'c', nullptr, &parent, name, nullptr, nullptr, nullptr, nullptr, nullptr,
                       0) < 0) {
      // Gone meanwhile: the Mac side stays in the deepest directory still there.
      path.resize(i);
      break;
    }
  }
}

}  // namespace ferry

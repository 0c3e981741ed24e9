// The lock, the batch and the fresh mount around one action of the window.
#include "ui/image_action.h"

#include <algorithm>
#include <cstring>

#include "engine/command.h"
#include "engine/drive_session.h"
#include "engine/report.h"
#include "ui/panes/panes.h"

namespace ferry {

namespace {
}  // namespace

ImageAction::ImageAction(UiState& ui, engine::LockKind kind, bool touches_image) : ui_(ui) {
  if (!touches_image || ui.drives == nullptr) return;
  const std::string path = ui.drives->image_path(ui.drives->drive());
  if (path.empty()) return;
  const engine::LockResult r = lock_.acquire(path, kind, false);
  if (r == engine::LockResult::busy) {
    message_box(&ui.report,
                format_message("The image %s is in use by another program; try again when it "
                               "is done.",
                               path.c_str()),
                MsgButtons::ok, MsgIcon::exclamation);
    ok_ = false;
    return;
  }
  if (r != engine::LockResult::held) return;
  ui.drives->begin_batch();
  batch_ = true;
  reread_volume(ui);
}

ImageAction::~ImageAction() {
  if (!batch_) return;
  // What the action wrote is made durable (a DiskCopy image's checksum stored) while the
  // image is still locked.
  ui_.drives->sync();
  ui_.drives->end_batch();
  // An image changed under the action is mounted afresh at the next command.
  if (ui_.drives->replaced(ui_.drives->drive())) ui_.drives->medium_changed();
}

bool image_replaced(const UiState& ui) {
  return ui.drives != nullptr && ui.drives->in_batch() && ui.drives->replaced(ui.drives->drive());
}

void reread_volume(UiState& ui) {
  VolumeState& vs = *ui.vs;
  if (vs.marks.no_disk || !vs.marks.mac_volume) return;
  // A cartridge's change line is taken in here: the volume is mounted afresh anyway, in
  // the directories the Mac side shows, so a later change of side keeps them.
  if (ui.drives->cartridge()) ui.drives->change_line();
  ui.drives->medium_changed();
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

// The format dialog.
#include "ui/format_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/drive_session.h"
#include "engine/drives.h"
#include "engine/images.h"
#include "ui/frame_window.h"
#include "ui/image_action.h"
#include "ui/mac_text.h"
#include "ui/medium_checks.h"
#include "ui/pane_actions.h"
#include "ui/panes/panes.h"
#include "ui/qt_report_sink.h"
#include "ui/ui_state.h"
#include "ui/wait_cursor.h"

namespace ferry {

namespace {

constexpr int kClosedFormatted = 1;
constexpr int kClosedNot = 2;

// The medium in a cartridge drive in words, by its size: an image of a 400K or 800K
// diskette is a diskette, anything else a cartridge.
bool holds_diskette(engine::DriveSession& drives) {
  if (is_diskette_drive(drives.drive())) return true;
  const std::uint32_t sectors = drives.sector_count(drives.drive());
  return sectors == 800 || sectors == 1600;
}

std::string size_text(std::uint32_t sectors) {
  if (sectors == engine::DriveSession::kCartridge44Sectors) return "44 MB";
  if (sectors == engine::DriveSession::kCartridge88Sectors) return "88 MB";
  const std::uint64_t bytes = std::uint64_t{sectors} * 512;
  if (bytes >= 4ull * 1024 * 1024 && bytes % (1024 * 1024) == 0)
    return format_message("%lluM", static_cast<unsigned long long>(bytes >> 20));
  if (bytes % 1024 == 0) return format_message("%lluK", static_cast<unsigned long long>(bytes >> 10));
  return format_message("%u sectors", sectors);
}

}  // namespace

void format_command(UiState& ui) {
  QWidget* owner = ui.sink && ui.sink->owner() ? ui.sink->owner() : ui.main_window;
  int r = kClosedNot;
  {
    FormatDialog d(ui, owner);
    r = run_modal(ui, d);
  }
  if (ui.sink && ui.main_window) ui.sink->set_owner(ui.main_window);
  if (r != kClosedNot) focus_active_list(ui);
}

FormatDialog::FormatDialog(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("formatMac"), owner, true) {
  if (ui_.sink) ui_.sink->set_owner(this);
  const std::uint16_t mac_drive = ui_.drives->drive();
  // A cartridge drive names its drive and the size of its medium, which the format
  // lays the volume out for; a diskette image there is called a diskette.
  const bool diskette = holds_diskette(*ui_.drives);
  const std::uint32_t sectors = ui_.drives->sector_count(mac_drive);
  const std::string drive =
      is_diskette_drive(mac_drive)
          ? format_message("Current floppy diskette drive: %c", mac_drive == 1 ? 'B' : 'A')
          : format_message("Current %s drive: 0x%X, %s", diskette ? "diskette" : "cartridge", mac_drive,
                           size_text(sectors).c_str());
  if (auto* l = item_as<QLabel>(kFormatDrive)) l->setText(QString::fromStdString(drive));
  if (!diskette) {
    setWindowTitle(QStringLiteral("Format Mac Cartridge"));
    for (QLabel* l : findChildren<QLabel*>())
      if (l->text() == QStringLiteral("Diskette volume label:")) l->setText(QStringLiteral("Cartridge volume label:"));
  }
  if (auto* edit = item_as<QLineEdit>(kFormatLabel)) {
    edit->setMaxLength(static_cast<int>(engine::DriveSession::kFormatLabelMax));
    edit->setText(mac_text(ui_.drives->volume_name()));
    edit->selectAll();
    edit->setFocus();
  }
  if (auto* l = item_as<QLabel>(kFormatStatus)) l->setText(QStringLiteral("All data on MAC side will be destroyed!"));
  // Item 70 holds the question until the format draws its progress there.
  question_ = new QLabel(QStringLiteral("Do you really want to proceed?"), this);
  question_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  question_->setGeometry(item_rect(kFormatBar));
  if (auto* ok = item_as<QPushButton>(kFormatOk)) connect(ok, &QPushButton::clicked, this, [this] { format(); });
  if (auto* cancel = item_as<QPushButton>(kFormatCancel))
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void FormatDialog::showEvent(QShowEvent* e) {
  TemplateDialog::showEvent(e);
  QApplication::beep();
}

QString FormatDialog::item_text(int id) const {
  if (auto* l = item_as<QLabel>(id)) return l->text();
  if (auto* edit = item_as<QLineEdit>(id)) return edit->text();
  return {};
}

QString FormatDialog::question() const { return question_ ? question_->text() : QString(); }

void FormatDialog::format() {
  if (ui_.sink) ui_.sink->set_owner(this);
  const ImageAction action(ui_, engine::LockKind::exclusive);
  if (!action.ok()) {
    done(kClosedNot);
    return;
  }
  // A medium that can be read but not written is said to be write-protected before the
  // format tries it (a medium that cannot be read is left to the format's own messages).
  if (ui_.drives->check_write_protect() == 1) {
    message_box(&ui_.report, write_protect_text(ui_), MsgButtons::ok, MsgIcon::stop);
    done(kClosedNot);
    return;
  }
  auto* edit = item_as<QLineEdit>(kFormatLabel);
  const std::string label = edit ? mac_bytes(edit->text()) : std::string();
  question_->clear();
  question_->repaint();
  for (int id : {kFormatOk, kFormatCancel})
    if (auto* b = item_as<QPushButton>(id)) b->setEnabled(false);

  int r;
  {
    WaitCursor wait;
    r = ui_.drives->format_drive(ui_.drives->drive(), label);
    if (ui_.drives) ui_.drives->sync();
  }
  if (r != 0) {
    done(kClosedNot);
    return;
  }
  if (auto* l = item_as<QLabel>(kFormatStatus)) {
    l->setText(QStringLiteral("Updating Mac volume..."));
    l->repaint();
  }
  activity_reset(&ui_.report);
  path_pop_to_root(ui_.panes);
  ui_.drives->medium_changed();
  refresh_mac_side(ui_);
  done(kClosedFormatted);
}

}  // namespace ferry

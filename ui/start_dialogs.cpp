// The start screen, the cartridge choice, the name entry and the about box.
#include "ui/start_dialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "engine/drives.h"
#include "ui/activity_spot.h"
#include "ui/disk_images.h"
#include "ui/frame_window.h"
#include "ui/panes/panes.h"
#include "ui/qt_report_sink.h"
#include "ui/ui_state.h"
#include "ui/wait_cursor.h"
#include "engine/drive_session.h"

namespace ferry {

namespace {

constexpr int kCartridgeDrives = 7;
constexpr int kBannerTickMs = 12;

void on_click(TemplateDialog* d, int id, std::function<void()> f) {
  if (auto* b = d->item_as<QPushButton>(id)) QObject::connect(b, &QPushButton::clicked, d, std::move(f));
}

}  // namespace

// ---- FirstScreen -----------------------------------------------------------------------

FirstScreen::FirstScreen(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("FirstScreen"), owner, true) {
  // A white face, on which the banner's exclusive-or colours read as intended.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);

  // Item 53 becomes the icon spot: the program icon with the activity indicator over it.
  QRect spot = item_rect(kItemSpot);
  delete item(kItemSpot);
  for (QLabel* l : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    if (!l->pixmap().isNull() && l->geometry().topLeft() == spot.topLeft()) delete l;
  QRect area = spot.united(QRect(spot.topLeft(), QSize(32, 32)));
  auto* as = new ActivitySpot(this, resource_pixmap(QStringLiteral("FRYicon")),
                              QRect(QPoint(0, 0), spot.size()));
  as->setObjectName(QString::number(kItemSpot));
  as->setGeometry(area);

  on_click(this, kItemDriveA, [this] { choose_floppy(0); });
  on_click(this, kItemDriveB, [this] { choose_floppy(1); });
  on_click(this, kItemCartridge, [this] { choose_cartridge(); });
  on_click(this, kItemCancel, [this] { done(0); });

  connect(&timer_, &QTimer::timeout, this, [this] { step_banner(); });
  path_create_root(ui_.panes);
}

void FirstScreen::showEvent(QShowEvent* e) {
  TemplateDialog::showEvent(e);
  setFocus();
  flight_.start(banner_bars(rect()), rect().right() + 1);
  timer_.start(kBannerTickMs);
}

void FirstScreen::step_banner() {
  if (!flight_.advance()) timer_.stop();
  update();
}

void FirstScreen::paintEvent(QPaintEvent* e) {
  TemplateDialog::paintEvent(e);
  if (flight_.started() == 0) return;
  // The bars combine with the face by exclusive or.
  QImage img(size(), QImage::Format_RGB32);
  img.fill(palette().color(QPalette::Window));
  flight_.paint(img);
  QPainter p(this);
  QRect band = img.rect();
  p.drawImage(band, img, band);
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FirstScreen::choose_floppy(int n) {
  VolumeState& vs = *ui_.vs;
  const char letter = n == 0 ? 'A' : 'B';
  if (ui_.drives->query_drive(static_cast<std::uint16_t>(n)) != 0 ||
      (ui_.drives->drive_type() & 0x0F) != engine::DriveSession::kDiskette144Drive) {
    if (message_box(&ui_.report,
                    format_message("Drive %c: is not a 1.44 mbytes diskette drive.", letter),
                    MsgButtons::retry_cancel, MsgIcon::exclamation) != MsgAnswer::retry)
      done(0);
    return;
  }
  ui_.drives->select_drive(static_cast<std::uint16_t>(n));
  if (ui_.drives->reset() != 0) {
    if (message_box(&ui_.report, "Floppy diskette reset error.", MsgButtons::retry_cancel,
                    MsgIcon::exclamation) != MsgAnswer::retry)
      done(0);
    return;
  }
  // An empty drive: the user may put an image in now (an existing one or a new blank
  // diskette); cancelling leaves the drive empty.
  if (ui_.drives && ui_.drives->sector_count(vs.drive) == 0) {
    const std::string path = ask_image_path(ui_, this);
    if (!path.empty()) {
      if (QFileInfo::exists(QString::fromStdString(path)))
        ui_.drives->attach_image(vs.drive, path);
      else
        create_blank_diskette(*ui_.drives, vs.drive, path);
    }
  }
  set_up_and_close(n == 0 ? kItemDriveA : kItemDriveB);
}

void FirstScreen::choose_cartridge() {
  CarDrive d(ui_, this);
  if (run_modal(ui_, d) == 2) return;
  set_up_and_close(kItemCartridge);
}

void FirstScreen::set_up_and_close(int id) {
  if (auto* l = item_as<QLabel>(kItemInsertText)) {
    l->setText(QStringLiteral("Setting up system..."));
    l->repaint();
  }
  WaitCursor wait;
  if (ui_.main_window) ui_.main_window->set_up_system();
  done(id);
}

// ---- CarDrive --------------------------------------------------------------------------

CarDrive::CarDrive(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("CarDrive"), owner, true) {
  if (auto* list = item_as<QComboBox>(kItemCartridgeList)) {
    static const char* const entries[kCartridgeDrives] = {
        "1st drive: 0x80", "2nd drive: 0x81", "3rd drive: 0x82", "4th drive: 0x83",
        "5th drive: 0x84", "6th drive: 0x85", "7th drive: 0x86"};
    for (const char* e : entries) list->addItem(QString::fromLatin1(e));
    list->setCurrentIndex(0);
  }
  // Both buttons are default buttons in the template; Enter chooses the entry.
  if (auto* ok = item_as<QPushButton>(kItemOk)) ok->setDefault(true);
  on_click(this, kItemOk, [this] { choose(); });
  on_click(this, kItemCancel, [this] { done(2); });
}

void CarDrive::choose() {
  auto* list = item_as<QComboBox>(kItemCartridgeList);
  const int k = list ? list->currentIndex() : -1;
  if (k < 0 || k >= kCartridgeDrives) return;
  const auto drive = static_cast<std::uint16_t>(kFirstCartridgeDrive + k);
  if (ui_.drives->query_drive(drive) == 0) {
    ui_.drives->select_drive(drive);
    done(1);
    return;
  }
  if (message_box(&ui_.report, "Disk Unknown -- insert cartridge and reboot!", MsgButtons::ok_cancel,
                  MsgIcon::exclamation) == MsgAnswer::cancel)
    done(2);
}

// ---- fileName --------------------------------------------------------------------------

FileNameDialog::FileNameDialog(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("fileName"), owner, false) {
  if (auto* l = item_as<QLabel>(kItemPromptText)) l->setText(QString::fromStdString(ui.prompt));
  ui.prompt.clear();
  auto* ok = item_as<QPushButton>(kItemOk);
  if (ok) ok->setDefault(true);
  if (auto* edit = item_as<QLineEdit>(kItemPromptEdit)) {
    edit->setMaxLength(static_cast<int>(kPromptSize) - 1);
    connect(edit, &QLineEdit::textChanged, this,
            [ok](const QString& t) { if (ok) ok->setEnabled(!t.isEmpty()); });
    edit->setFocus();
  }
  on_click(this, kItemOk, [this] { accept(); });
  on_click(this, kItemCancel, [this] { done(2); });
}

void FileNameDialog::accept() {
  auto* edit = item_as<QLineEdit>(kItemPromptEdit);
  std::string text = edit ? edit->text().toStdString() : std::string();
  if (text.size() > kPromptSize - 1) text.resize(kPromptSize - 1);
  ui_.prompt = text;
  done(1);
}

bool ask_name(UiState& ui, const std::string& prompt) {
  ui.prompt = prompt;
  FileNameDialog d(ui, ui.sink ? ui.sink->owner() : nullptr);
  return run_modal(ui, d) == 1;
}

// ---- AboutFRY --------------------------------------------------------------------------

AboutDialog::AboutDialog(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("AboutFRY"), owner, true) {
  on_click(this, kItemOk, [this] { done(0); });
}

// ---- Running dialogs -------------------------------------------------------------------

int run_modal(UiState& ui, QDialog& d) {
  if (ui.run_dialog) return ui.run_dialog(d);
  return d.exec();
}

}  // namespace ferry

// The start screen (FirstScreen), the cartridge-drive choice (CarDrive), the name-entry
// dialog (fileName) and the about box (AboutFRY).
#pragma once

#include <QTimer>

#include "ui/banner.h"
#include "ui/dialog_template.h"

namespace ferry {

// Identifiers of the start screen's and the small dialogs' items.
enum StartItem : int {
  kItemOk = 1,
  kItemCancel = 2,
  kItemDriveA = 49,
  kItemDriveB = 50,
  kItemInsertText = 51,
  kItemSpot = 53,
  kItemCartridge = 54,
  kItemCartridgeList = 57,
  kItemPromptEdit = 65,
  kItemPromptText = 66,
};

// FIRSTSCREENDLGPROC: asks on which drive the Mac medium is and sets the system up.
// Closes with 0 (cancelled) or the identifier of the button that chose the drive.
class FirstScreen : public TemplateDialog {
 public:
  FirstScreen(UiState& ui, QWidget* owner);
  // The buttons' handlers.
  void choose_floppy(int n);
  void choose_cartridge();
  void reject() override { done(0); }
  const BannerFlight& banner() const { return flight_; }
  bool banner_running() const { return timer_.isActive(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void set_up_and_close(int id);
  void step_banner();
  BannerFlight flight_;
  QTimer timer_;
};

// CARDRIVEDLGPROC: the cartridge drive 0x80 to 0x86. Closes with 1 when one was chosen
// (the Mac drive is then set), else 2.
class CarDrive : public TemplateDialog {
 public:
  CarDrive(UiState& ui, QWidget* owner);
  void choose();  // "&OK"
  void reject() override { done(2); }
};

// FILENAMEDLGPROC: shows the prompt buffer's text, returns the typed text in it.
// Closes with 1, or 2 when cancelled.
class FileNameDialog : public TemplateDialog {
 public:
  FileNameDialog(UiState& ui, QWidget* owner);
  void accept() override;
  void reject() override { done(2); }
};

// ABOUTDLGPROC: closes with 0.
class AboutDialog : public TemplateDialog {
 public:
  AboutDialog(UiState& ui, QWidget* owner);
  void accept() override { done(0); }
};

// Runs the name-entry dialog with `prompt`; true with the typed text in ui.prompt.
bool ask_name(UiState& ui, const std::string& prompt);

}  // namespace ferry

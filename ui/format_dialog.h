// The format dialog formatMac (FORMATMACDLGPROC): the drive, the label (proposed: the
// current volume's name), the warning, and the format with its stages in item 322 and
// its progress in items 70 and 71; after a success the new volume is mounted and shown.
#pragma once

#include "ui/dialog_template.h"

class QLabel;

namespace ferry {

enum FormatItem : int {
  kFormatOk = 1,
  kFormatCancel = 2,
  kFormatBar = 70,
  kFormatPercent = 71,
  kFormatLabel = 321,
  kFormatStatus = 322,
  kFormatDrive = 323,
};

// The "format" button (control 3): runs the dialog; the focus goes back to the active
// side's file list unless it closed with 2.
void format_command(UiState& ui);

// FORMATMACDLGPROC: closes with 1 after a successful format, 2 after a failed or
// cancelled one.
class FormatDialog : public TemplateDialog {
 public:
  FormatDialog(UiState& ui, QWidget* owner);
  void format();  // "&OK"
  void reject() override { done(2); }

  QString item_text(int id) const;
  // The question shown in item 70 until the format starts.
  QString question() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QLabel* question_ = nullptr;
};

}  // namespace ferry

// Dialog templates, kept as data in the program's resources (dialogs.json), and the
// dialogs built from them: controls placed in dialog units of the dialog font, each
// control's object name its identifier.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <optional>
#include <vector>

#include "ui/metrics.h"

namespace ferry {

struct UiState;

struct ControlTemplate {
  int id = -1;      // -1: a control without identifier
  QString kind;     // ltext ctext rtext icon group button defbutton combo edit radio list
                    // progress (the bar of the copy and format dialogs)
  QString text;
  QString icon;     // resource name of an icon control
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
};

struct DialogTemplate {
  QString name;
  QString style;    // "popup" (bordered, no caption) or "caption"
  bool system_menu = true;  // a captioned dialog's system menu and close button
  QString caption;
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<ControlTemplate> controls;
};

// The template of that name from the resources, nullopt when there is none.
std::optional<DialogTemplate> load_dialog_template(const QString& name);

// An icon or cursor image of the resources by name ("FRYicon", "HelpCursor").
QPixmap resource_pixmap(const QString& name);

// A modal dialog built from a template. Every dialog but the name-entry dialog records
// itself as the current owner window on each event it receives.
class TemplateDialog : public QDialog {
 public:
  TemplateDialog(UiState& ui, const QString& template_name, QWidget* owner, bool records_owner);

  // The control with that identifier, or null.
  QWidget* item(int id) const;
  template <class T>
  T* item_as(int id) const { return qobject_cast<T*>(item(id)); }
  const DialogUnits& units() const { return du_; }
  // A control's rectangle in pixels, by its template entry.
  QRect item_rect(int id) const;
  const DialogTemplate& dialog_template() const { return t_; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  UiState& ui_;

 private:
  void build();
  DialogTemplate t_;
  DialogUnits du_;
  bool records_owner_;
  QWidget* owner_;
};

}  // namespace ferry

// Loading dialog templates and building dialogs from them.
#include "ui/dialog_template.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "ui/progress_bar_item.h"
#include "ui/qt_report_sink.h"
#include "ui/ui_state.h"

namespace ferry {

namespace {

// Builds live Qt dialogs out of JSON descriptions held in the program's resources. The
// TemplateDialog constructor loads one description, chooses the window flags and has build create
// a child widget for each control; afterwards item finds a widget through its identifier, which
// serves as its object name. Positions and sizes pass through du_, so the dialog font decides the
// pixel size of the whole layout. Placing on the screen waits until showEvent, when the owner's
// position is known.
constexpr int kIconSize = 32;

// A resource that cannot be opened or parsed gives an empty object, so a lookup in it ends in
// nullopt, just as for an unknown name. The resource is read again on each call.
QJsonObject all_templates() {
  QFile f(QStringLiteral(":/dialogs.json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Missing keys fall back to -1 for the identifier, 0 for numbers and empty strings; a kind that
// build does not know makes no widget.
ControlTemplate control_from(const QJsonObject& o) {
  ControlTemplate c;
  c.id = o.value(QStringLiteral("id")).toInt(-1);
  c.kind = o.value(QStringLiteral("kind")).toString();
  c.text = o.value(QStringLiteral("text")).toString();
  c.icon = o.value(QStringLiteral("icon")).toString();
  c.x = o.value(QStringLiteral("x")).toInt();
  c.y = o.value(QStringLiteral("y")).toInt();
  c.w = o.value(QStringLiteral("w")).toInt();
  c.h = o.value(QStringLiteral("h")).toInt();
  return c;
}

}  // namespace

std::optional<DialogTemplate> load_dialog_template(const QString& name) {
  const QJsonObject all = all_templates();
  if (!all.contains(name)) return std::nullopt;
  const QJsonObject o = all.value(name).toObject();
  DialogTemplate t;
  t.name = name;
  t.style = o.value(QStringLiteral("style")).toString();
  t.caption = o.value(QStringLiteral("caption")).toString();
  t.x = o.value(QStringLiteral("x")).toInt();
  t.y = o.value(QStringLiteral("y")).toInt();
  t.w = o.value(QStringLiteral("w")).toInt();
  t.h = o.value(QStringLiteral("h")).toInt();
  t.system_menu = o.value(QStringLiteral("sysmenu")).toBool(true);
  for (const QJsonValue& v : o.value(QStringLiteral("controls")).toArray())
    t.controls.push_back(control_from(v.toObject()));
  return t;
}

QPixmap resource_pixmap(const QString& name) {
  return QPixmap(QStringLiteral(":/icons/%1.xpm").arg(name));
}

TemplateDialog::TemplateDialog(UiState& ui, const QString& template_name, QWidget* owner,
                               bool records_owner)
    : QDialog(owner), ui_(ui), du_(dialog_units(dialog_font())), records_owner_(records_owner),
      owner_(owner) {
  // An unknown name leaves a default template: a captioned dialog of zero units without controls,
  // on which item returns null.
  t_ = load_dialog_template(template_name).value_or(DialogTemplate{});
  // Must come before build, which measures text lines with this widget's font metrics.
  setFont(dialog_font());
  setObjectName(template_name);
  if (t_.style == QLatin1String("popup"))
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  else if (t_.system_menu)
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
  else
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(t_.caption);
  setModal(true);
  build();
}

void TemplateDialog::build() {
  setFixedSize(du_.x(t_.w), du_.y(t_.h));
  for (const ControlTemplate& c : t_.controls) {
    QRect r = du_.rect(c.x, c.y, c.w, c.h);
    QWidget* w = nullptr;
    if (c.kind == QLatin1String("ltext") || c.kind == QLatin1String("ctext") ||
        c.kind == QLatin1String("rtext")) {
      auto* l = new QLabel(c.text, this);
      l->setTextFormat(Qt::PlainText);
      // Left-aligned text wraps at any height, centred and right-aligned text only in a rectangle
      // with room for about two lines. With a font height of 16 the limit is 30 pixels: 31 wraps,
      // 30 stays on one line.
      l->setWordWrap(r.height() > 2 * fontMetrics().height() - 2 || c.kind == QLatin1String("ltext"));
      Qt::Alignment a = c.kind == QLatin1String("ctext")   ? Qt::AlignHCenter
                        : c.kind == QLatin1String("rtext") ? Qt::AlignRight
                                                           : Qt::AlignLeft;
      l->setAlignment(a | Qt::AlignTop);
      w = l;
    } else if (c.kind == QLatin1String("icon")) {
      auto* l = new QLabel(this);
      l->setPixmap(resource_pixmap(c.icon));
      // Icons keep their pixel size whatever the font; only their position follows the dialog
      // units.
      r.setSize(QSize(kIconSize, kIconSize));
      w = l;
    } else if (c.kind == QLatin1String("group")) {
      auto* g = new QGroupBox(c.text, this);
      w = g;
    } else if (c.kind == QLatin1String("button") || c.kind == QLatin1String("defbutton")) {
      auto* b = new QPushButton(c.text, this);
      // Buttons in a QDialog are auto-default otherwise, and Enter would press the focused one
      // instead of the template's defbutton.
      b->setAutoDefault(false);
      if (c.kind == QLatin1String("defbutton")) b->setDefault(true);
      w = b;
    } else if (c.kind == QLatin1String("combo")) {
      auto* cb = new QComboBox(this);
      // The template's height includes the dropped-down list; the box itself is one line.
      r.setHeight(cb->sizeHint().height());
      w = cb;
    } else if (c.kind == QLatin1String("edit")) {
      w = new QLineEdit(this);
    } else if (c.kind == QLatin1String("radio")) {
      // Plain radio buttons: the dialog procedure checks them itself.
      auto* rb = new QRadioButton(c.text, this);
      rb->setAutoExclusive(false);
      w = rb;
    } else if (c.kind == QLatin1String("list")) {
      auto* lw = new QListWidget(this);
      lw->setUniformItemSizes(true);
      w = lw;
    } else if (c.kind == QLatin1String("progress")) {
      // The bar covers the item's rectangle; its shadow reaches 4 pixels beyond it.
      auto* bar = new ProgressBarItem(this, r);
      // Named here because the continue skips the common steps below: setGeometry with the bare
      // rectangle would cut off the shadow.
      bar->setObjectName(QString::number(c.id));
      continue;
    }
    if (!w) continue;
    if (c.id != -1) w->setObjectName(QString::number(c.id));
    w->setGeometry(r);
  }
}

QWidget* TemplateDialog::item(int id) const {
  if (id == -1) return nullptr;
  // Direct children only: a dialog owned by this one is its child too, and its controls may carry
  // the same numbers.
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Answers from the template, not the widget, so a combo's height still includes the dropped-down
// list. The first control with the identifier counts; an unknown one gives a null rectangle.
QRect TemplateDialog::item_rect(int id) const {
  for (const ControlTemplate& c : t_.controls)
    if (c.id == id) return du_.rect(c.x, c.y, c.w, c.h);
  return {};
}

bool TemplateDialog::event(QEvent* e) {
  // Set before the event is handled, so that a message raised by its handler already finds this
  // dialog as owner. After a nested dialog closes, the next event here takes the ownership back.
  if (records_owner_ && ui_.sink) ui_.sink->set_owner(this);
  return QDialog::event(e);
}

void TemplateDialog::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  if (t_.style == QLatin1String("popup")) {
    QPainter p(this);
    p.setPen(Qt::black);
    // drawRect with a one-pixel pen covers one pixel more than the given width and height; without
    // the adjustment the right and bottom edges would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TemplateDialog::showEvent(QShowEvent* e) {
  // At the template's position in the owner's client area when the owner is on screen,
  // else centred on the screen; always kept on the screen.
  QScreen* screen = owner_ ? owner_->screen() : this->screen();
  QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  QPoint at;
  if (owner_ && owner_->isVisible() && !owner_->isMinimized())
    at = owner_->mapToGlobal(QPoint(du_.x(t_.x), du_.y(t_.y)));
  else
    at = avail.center() - QPoint(width() / 2, height() / 2);
  // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
  // requires. On a screen from 0 to 799 a dialog 300 wide starts at 499 at most; one 1000 wide
  // would give -201, so it starts at 0.
  at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - width())));
  at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - height())));
  // Moved before the base class handles the event, since QDialog chooses a position itself for a
  // dialog not yet moved.
  move(at);
  QDialog::showEvent(e);
}

}  // namespace ferry

// Font choice and measurement for the window and the dialog templates.
#include "ui/metrics.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace ferry {

QFont fixed_font() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

FixedMetrics fixed_metrics(const QFont& font) {
  QFontMetrics fm(font);
  FixedMetrics m;
  m.cw = fm.averageCharWidth();
  m.lh = fm.height() + fm.leading();
  if (m.cw < 1) m.cw = 1;
  if (m.lh < 1) m.lh = 1;
  return m;
}

QFont dialog_font() {
  QFont f(QStringLiteral("Sans Serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(8);
  return f;
}

DialogUnits dialog_units(const QFont& font) {
  QFontMetrics fm(font);
  static const QString letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  DialogUnits du;
  du.base_x = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
  du.base_y = fm.height();
  if (du.base_x < 1) du.base_x = 1;
  if (du.base_y < 1) du.base_y = 1;
  return du;
}

}  // namespace ferry

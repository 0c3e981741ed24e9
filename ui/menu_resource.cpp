// Reading the menu resource.
#include "ui/menu_resource.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ferry {

std::vector<MenuPopup> load_menu() {
  QFile f(QStringLiteral(":/menu.json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
  std::vector<MenuPopup> popups;
  for (const QJsonValue& pv : root.value(QStringLiteral("popups")).toArray()) {
    const QJsonObject po = pv.toObject();
    MenuPopup p;
    p.text = po.value(QStringLiteral("text")).toString();
    p.right = po.value(QStringLiteral("right")).toBool();
    for (const QJsonValue& iv : po.value(QStringLiteral("items")).toArray()) {
      const QJsonObject io = iv.toObject();
      MenuItem item;
      item.separator = io.value(QStringLiteral("separator")).toBool();
      item.id = io.value(QStringLiteral("id")).toInt();
      item.text = io.value(QStringLiteral("text")).toString();
      p.items.push_back(item);
    }
    popups.push_back(std::move(p));
  }
  return popups;
}

}  // namespace ferry

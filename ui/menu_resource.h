// The menu FRYmenu, kept as data in the program's resources (menu.json).
#pragma once

#include <QString>
#include <vector>

namespace ferry {

struct MenuItem {
  int id = 0;
  QString text;
  bool separator = false;
};

struct MenuPopup {
  QString text;
  bool right = false;  // placed at the right end of the menu bar
  std::vector<MenuItem> items;
};

// The popups of the menu resource, in order; empty when it cannot be read.
std::vector<MenuPopup> load_menu();

}  // namespace ferry

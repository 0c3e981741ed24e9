// The help viewer: a window inside the program that shows the topics of zuvez.hlp by
// context number, with the index and a back button.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "ui/help_file.h"

class QTextBrowser;
class QPushButton;

namespace ferry {

class HelpWindow : public QWidget {
 public:
  explicit HelpWindow(QWidget* parent = nullptr);
  // Loads the help file (again when its path changed). False when it cannot be read.
  bool load(const QString& path);
  // Shows a topic; a context the file lacks shows the index. False without a file.
  bool show_context(std::uint32_t context);
  std::uint32_t current_context() const { return current_; }
  QString current_html() const;
  const HelpFile& file() const { return file_; }

 private:
  void go(std::uint32_t context, bool remember);
  QTextBrowser* text_;
  QPushButton* back_;
  QString path_;
  HelpFile file_;
  bool loaded_ = false;
  std::uint32_t current_ = 0;
  std::vector<std::uint32_t> history_;
};

}  // namespace ferry

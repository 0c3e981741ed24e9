// The list boxes of the main window: path boxes, status boxes and file lists. Lines are
// plain strings whose tab characters move to the next tab stop; a sorted list keeps its
// lines in ascending order without regard to case.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

namespace ferry {

// Draws a line's tab-separated columns at the list's tab stops.
class TabbedDelegate : public QStyledItemDelegate {
 public:
  explicit TabbedDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
  void set_tab_stops(std::vector<int> stops_px) { stops_ = std::move(stops_px); }
  void set_extent(int px) { extent_ = px; }
  // The x of the tab stop that a tab at pen position x moves to.
  int next_stop(int x) const;
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;

 private:
  std::vector<int> stops_;
  int extent_ = 0;
};

class ListBox : public QListWidget {
  Q_OBJECT
 public:
  enum class Kind { path, status, files };
  ListBox(int id, Kind kind, QWidget* parent);

  int id() const { return id_; }
  Kind kind() const { return kind_; }

  // Adds a line (at its sorted place in a sorted list); returns its index.
  int add_string(const QString& line);
  void reset_content() { clear(); }
  QString text(int index) const;
  bool selected(int index) const;
  void set_selected(int index, bool on);
  int selected_count() const;
  // The line under the caret, or -1.
  int caret() const;

  // Tab stops in pixels from the left edge of a line.
  void set_tab_stops(const std::vector<int>& stops_px);
  const std::vector<int>& tab_stops() const { return stops_; }
  // The width the horizontal scroll bar scrolls over, in pixels.
  void set_horizontal_extent(int px);
  void set_colours(const QColor& background, const QColor& text);
  // Whether a drag's data may be dropped here: drops are taken while drops are enabled
  // and this says yes (none without it).
  void set_drop_filter(std::function<bool(const QMimeData*)> accepts) { drop_filter_ = std::move(accepts); }
  QColor background_colour() const;
  QColor text_colour() const;

 signals:
  // The list got the keyboard focus (the focus notification).
  void focus_received(int id);
  // The focus came back to this list with the window's activation or a closed menu,
  // after it had left with the window's deactivation or an opened menu (also one opened
  // from the keyboard through the menu bar).
  void focus_returned(int id);
  // A line was double-clicked (the double-click notification).
  void double_clicked(int id);
  // A drag of the selected lines begins (drags enabled, the mouse moved off a selected line).
  void drag_started(int id);
  // Data the drop filter took was dropped here; `mime` lives while the handlers run.
  void dropped(int id, const QMimeData* mime);

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void startDrag(Qt::DropActions actions) override;
  // Whether the drop filter takes the data of `e`, offered for a copy.
  bool takes_drop(QDropEvent* e) const;
  // Typing a name's first letters moves the caret to the next line that starts with
  // them; it never changes which lines are selected.
  void keyboardSearch(const QString& search) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;

 private:
  int id_;
  Kind kind_;
  TabbedDelegate* delegate_;
  std::vector<int> stops_;
  bool lost_to_window_ = false;  // the focus went to another window, a menu or the menu bar
  bool searching_ = false;       // the caret moves for typed letters, the selection stays
  std::function<bool(const QMimeData*)> drop_filter_;
};

}  // namespace ferry

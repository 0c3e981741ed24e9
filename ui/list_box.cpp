// List boxes with sorted lines, tab stops and a horizontal extent.
#include "ui/list_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace ferry {

namespace {
constexpr int kTextMargin = 2;  // pixels between the box's edge and a line's first column
}

int TabbedDelegate::next_stop(int x) const {
  for (int s : stops_)
    if (s > x) return s;
  // Past the last stop, stops repeat at the spacing of the last two (or of the only one).
  int last = stops_.empty() ? 0 : stops_.back();
  int step = stops_.size() >= 2 ? stops_.back() - stops_[stops_.size() - 2] : last;
  if (step <= 0) step = 64;
  while (last <= x) last += step;
  return last;
}

void TabbedDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt,
                           const QModelIndex& index) const {
  p->save();
  const bool selected = opt.state & QStyle::State_Selected;
  if (selected) p->fillRect(opt.rect, opt.palette.brush(QPalette::Highlight));
  p->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  p->setFont(opt.font);
  const QString line = index.data(Qt::DisplayRole).toString();
  // The lines pad their numbers with two blanks for every digit they lack, which lines
  // the numbers up where a blank is half a digit wide: leading blanks are drawn so.
  const QFontMetricsF fm(opt.font);
  const qreal half_digit = fm.horizontalAdvance(QLatin1Char('0')) / 2.0;
  qreal x = 0;
  const QStringList columns = line.split(QLatin1Char('\t'));
  for (int i = 0; i < columns.size(); ++i) {
    if (i > 0) x = next_stop(static_cast<int>(x));
    qsizetype blanks = 0;
    while (blanks < columns[i].size() && columns[i][blanks] == QLatin1Char(' ')) ++blanks;
    x += static_cast<qreal>(blanks) * half_digit;
    const QString rest = columns[i].mid(blanks);
    QRectF r = opt.rect;
    r.setLeft(opt.rect.left() + kTextMargin + x);
    p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, rest);
    x += fm.horizontalAdvance(rest);
  }
  if (opt.state & QStyle::State_HasFocus) {
    QPen pen(opt.palette.color(QPalette::Text), 1, Qt::DotLine);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(opt.rect.adjusted(0, 0, -1, -1));
  }
  p->restore();
}

QSize TabbedDelegate::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const {
  return QSize(extent_, opt.fontMetrics.height() + opt.fontMetrics.leading());
}

ListBox::ListBox(int id, Kind kind, QWidget* parent)
    : QListWidget(parent), id_(id), kind_(kind), delegate_(new TabbedDelegate(this)) {
  setItemDelegate(delegate_);
  setUniformItemSizes(true);
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setObjectName(QString::number(id));
  switch (kind) {
    case Kind::files:
      setSelectionMode(QAbstractItemView::MultiSelection);
      setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      break;
    case Kind::path:
      setSelectionMode(QAbstractItemView::NoSelection);
      setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      break;
    case Kind::status:
      setSelectionMode(QAbstractItemView::NoSelection);
      setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      break;
  }
}

int ListBox::add_string(const QString& line) {
  int at = count();
  if (kind_ == Kind::files) {
    // Binary search for the first line that sorts after the new one.
    int lo = 0, hi = count();
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (QString::compare(item(mid)->text(), line, Qt::CaseInsensitive) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    at = lo;
  }
  insertItem(at, line);
  return at;
}

QString ListBox::text(int index) const {
  const QListWidgetItem* it = item(index);
  return it ? it->text() : QString();
}

bool ListBox::selected(int index) const {
  const QListWidgetItem* it = item(index);
  return it && it->isSelected();
}

void ListBox::set_selected(int index, bool on) {
  if (QListWidgetItem* it = item(index)) it->setSelected(on);
}

int ListBox::selected_count() const { return static_cast<int>(selectedItems().size()); }

int ListBox::caret() const {
  return currentRow() >= 0 && currentRow() < count() ? currentRow() : -1;
}

void ListBox::set_tab_stops(const std::vector<int>& stops_px) {
  stops_ = stops_px;
  delegate_->set_tab_stops(stops_px);
  viewport()->update();
}

void ListBox::set_horizontal_extent(int px) {
  delegate_->set_extent(px);
  doItemsLayout();
}

void ListBox::set_colours(const QColor& background, const QColor& text) {
  QPalette pal = palette();
  pal.setColor(QPalette::Base, background);
  pal.setColor(QPalette::Text, text);
  setPalette(pal);
  viewport()->update();
}

QColor ListBox::background_colour() const { return palette().color(QPalette::Base); }
QColor ListBox::text_colour() const { return palette().color(QPalette::Text); }

namespace {
// The focus goes to another window, a popup menu, or the menu bar (a menu opened from the
// keyboard), and comes back from there for the same reason.
bool away_reason(Qt::FocusReason r) {
  return r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason || r == Qt::MenuBarFocusReason;
}
}  // namespace

void ListBox::focusInEvent(QFocusEvent* e) {
  QListWidget::focusInEvent(e);
  // Focus that only comes back to this list with the window's activation or a closed
  // menu is told apart: the window decides whether it is a change of side.
  const bool returning = lost_to_window_ && away_reason(e->reason());
  lost_to_window_ = false;
  if (returning)
    emit focus_returned(id_);
  else
    emit focus_received(id_);
}

void ListBox::focusOutEvent(QFocusEvent* e) {
  QListWidget::focusOutEvent(e);
  lost_to_window_ = away_reason(e->reason());
}

bool ListBox::takes_drop(QDropEvent* e) const {
  return acceptDrops() && drop_filter_ && (e->possibleActions() & Qt::CopyAction) &&
         drop_filter_(e->mimeData());
}

namespace {
// A drop here copies: the source keeps its files whatever the drag proposed.
void accept_as_copy(QDropEvent* e) {
  e->setDropAction(Qt::CopyAction);
  e->accept();
}
}  // namespace

void ListBox::dragEnterEvent(QDragEnterEvent* e) {
  if (takes_drop(e))
    accept_as_copy(e);
  else
    e->ignore();
}

void ListBox::dragMoveEvent(QDragMoveEvent* e) {
  if (takes_drop(e))
    accept_as_copy(e);
  else
    e->ignore();
}

void ListBox::dropEvent(QDropEvent* e) {
  if (!takes_drop(e)) return e->ignore();
  accept_as_copy(e);
  emit dropped(id_, e->mimeData());
}

void ListBox::startDrag(Qt::DropActions) { emit drag_started(id_); }

void ListBox::keyboardSearch(const QString& search) {
  searching_ = true;
  QListWidget::keyboardSearch(search);
  searching_ = false;
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
  if (searching_) return QItemSelectionModel::NoUpdate;
  return QListWidget::selectionCommand(index, event);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  QListWidget::mouseDoubleClickEvent(e);
  emit double_clicked(id_);
}

}  // namespace ferry

// The help viewer window.
#include "ui/help_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/dialog_template.h"

namespace ferry {

// Shows one topic at a time and keeps the contexts left behind for the Back button. load must have
// succeeded before show_context does anything; from then on Contents, Back, the links and
// show_context all change topic through go, which updates the text, current_ and the Back button
// together.
HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Ferrydisk Plus 4.0 Help"));
  setWindowIcon(QIcon(resource_pixmap(QStringLiteral("FRYicon"))));
  auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
  back_ = new QPushButton(QStringLiteral("&Back"), this);
  auto* close = new QPushButton(QStringLiteral("Cl&ose"), this);
  text_ = new QTextBrowser(this);
  // Links are handled below through anchorClicked; the browser itself would try to load the
  // "help:" address.
  text_->setOpenLinks(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(contents);
  buttons->addWidget(back_);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(text_);
  resize(560, 480);

  connect(contents, &QPushButton::clicked, this, [this] { go(kHelpIndexContext, true); });
  connect(back_, &QPushButton::clicked, this, [this] {
    if (history_.empty()) return;
    const std::uint32_t c = history_.back();
    // Popped before go, which enables the button by what is left in history_.
    history_.pop_back();
    go(c, false);
  });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (url.scheme() != QLatin1String("help")) return;
    bool ok = false;
    const std::uint32_t c = url.path().toUInt(&ok, 0);
    if (ok) go(c, true);
  });
}

bool HelpWindow::load(const QString& path) {
  if (loaded_ && path == path_) return true;
  // A failed read leaves the old file and history in place.
  auto f = load_help_file(path);
  if (!f) return false;
  file_ = std::move(*f);
  path_ = path;
  loaded_ = true;
  history_.clear();
  return true;
}

bool HelpWindow::show_context(std::uint32_t context) {
  if (!loaded_) return false;
  // isVisible is asked before show(): a topic opened from a hidden window adds no step to go back
  // to.
  go(context, isVisible());
  show();
  raise();
  activateWindow();
  return true;
}

void HelpWindow::go(std::uint32_t context, bool remember) {
  const HelpTopic* t = file_.find(context);
  if (!t) t = file_.find(kHelpIndexContext);
  if (!t) return;
  // The topic found is compared, not the one asked for: a missing context requested at the index
  // adds no step.
  if (remember && t->context != current_) history_.push_back(current_);
  current_ = t->context;
  text_->setHtml(help_topic_html(*t));
  back_->setEnabled(!history_.empty());
}

QString HelpWindow::current_html() const { return text_->toHtml(); }

}  // namespace ferry

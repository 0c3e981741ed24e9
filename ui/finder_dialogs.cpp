// The finder-file chooser and the finder-array list.
#include "ui/finder_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cctype>

#include "engine/drives.h"
#include "engine/options.h"
#include "host/dos_path.h"
#include "host/host_fs.h"
#include "ui/qt_report_sink.h"
#include "ui/ui_state.h"

namespace ferry {

namespace {

// A drive's root is the one listed path that ends in a backslash. Its length therefore decides
// both whether "[..]" is offered and whether a backslash goes between directory and name.
constexpr std::size_t kDriveRootLength = 3;  // "C:\"
// The caption the platform gives a message box that names none.
const char* const kPlatformCaption = "Error";

// Stored with each list entry under Qt::UserRole, so that a click goes by the kind and not by the
// brackets: a file really named "[X]" stays a file.
enum EntryKind : int { kEntryFile = 0, kEntryDirectory = 1, kEntryParent = 2, kEntryDrive = 3 };

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Matches the rest of the pattern against the rest of the name, calling itself for each place a
// star's run could end. "*.TXT" on "A.B.TXT" first tries the rest at ".B.TXT", which fails at the
// B, then at ".TXT", which matches.
bool match_from(const char* p, const char* n) {
  for (; *p; ++p) {
    if (*p == '*') {
      while (p[1] == '*') ++p;
      if (p[1] == '\0') return true;
      for (const char* k = n; *k; ++k)
        if (match_from(p + 1, k)) return true;
      return match_from(p + 1, n + std::char_traits<char>::length(n));
    }
    // Checked before the comparison because "?" needs a character too: "A?" does not match "A".
    if (*n == '\0') return false;
    if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
      return false;
    ++n;
  }
  return *n == '\0';
}

// A template without button `id` is left alone. The dialog is the connection's context, so f is
// not called after the dialog is gone.
void on_click(TemplateDialog* d, int id, std::function<void()> f) {
  if (auto* b = d->item_as<QPushButton>(id)) QObject::connect(b, &QPushButton::clicked, d, std::move(f));
}

void stop_message(UiState& ui, const std::string& text) {
  message_box(&ui.report, text, MsgButtons::ok, MsgIcon::stop);
}

}  // namespace

// The shortcut is needed for "*.*": match_from would demand a dot and so leave out a name such as
// "README".
bool dos_pattern_match(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  return match_from(pattern.c_str(), name.c_str());
}

// ---- FinderFile ------------------------------------------------------------------------

FinderFileDialog::FinderFileDialog(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("FinderFile"), owner, true) {
  if (auto* field = item_as<QLineEdit>(kFinderFileName)) field->setMaxLength(static_cast<int>(kFinderPathMax));
  if (auto* list = item_as<QListWidget>(kFinderFileList)) {
    connect(list, &QListWidget::itemClicked, this,
            [this, list](QListWidgetItem* it) { entry_clicked(list->row(it)); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, list](QListWidgetItem* it) {
      // The field is filled before take_name() reads it. take_name() may refill the list, which
      // deletes the clicked item, so the item must not be used after that call.
      entry_clicked(list->row(it));
      take_name();
    });
  }
  on_click(this, kFinderOk, [this] { take_name(); });
  on_click(this, kFinderCancel, [this] { done(0); });
  pattern_ = "*.*";
  fill();
  if (auto* field = item_as<QLineEdit>(kFinderFileName)) field->setFocus();
}

// Falls back to the DOS side's directory when the remembered one cannot be listed. directory_
// takes whichever was tried last, even if that failed too, and names are later resolved against
// it.
void FinderFileDialog::fill() {
  HostFs& host = *ui_.host;
  if (ui_.finder_directory.find("..") != std::string::npos) ui_.finder_directory.clear();
  const std::string side = host.absolute(std::string(1, ui_.panes.dos_drive) + ":" + ui_.panes.dos_path);
  std::string dir = ui_.finder_directory.empty() ? side : ui_.finder_directory;
  auto entries = host.list(dir, kAttrDirectory);
  if (!entries && dir != side) {
    dir = side;
    entries = host.list(dir, kAttrDirectory);
  }
  directory_ = dir;

  auto* list = item_as<QListWidget>(kFinderFileList);
  if (list) {
    list->clear();
    auto add = [list](const std::string& text, int kind) {
      auto* it = new QListWidgetItem(QString::fromStdString(text), list);
      it->setData(Qt::UserRole, kind);
    };
    if (entries) {
      for (const DosDirEntry& e : *entries)
        if (!(e.attributes & kAttrDirectory) && dos_pattern_match(pattern_, e.name)) add(e.name, kEntryFile);
      if (directory_.size() > kDriveRootLength) add("[..]", kEntryParent);
      for (const DosDirEntry& e : *entries)
        if (e.attributes & kAttrDirectory) add("[" + e.name + "]", kEntryDirectory);
    }
    // Drives are added even when the directory could not be read, so that the user can still move
    // elsewhere.
    for (const auto& [letter, folder] : host.drives()) {
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      add(std::string("[-") + lower + "-]", kEntryDrive);
    }
  }
  if (auto* line = item_as<QLabel>(kFinderDirectory)) line->setText(QString::fromStdString(directory_));
  if (auto* field = item_as<QLineEdit>(kFinderFileName)) {
    field->setText(QString::fromStdString(pattern_));
    field->selectAll();
  }
}

void FinderFileDialog::entry_clicked(int row) {
  auto* list = item_as<QListWidget>(kFinderFileList);
  auto* field = item_as<QLineEdit>(kFinderFileName);
  if (!list || !field || row < 0 || row >= list->count()) return;
  const QListWidgetItem* it = list->item(row);
  const std::string text = it->text().toStdString();
  std::string put;
  // With the pattern "*.*", "[SUB]" becomes "SUB\*.*" and "[-c-]" becomes "c:*.*". take_name()
  // then splits such text back into a directory and a pattern.
  switch (it->data(Qt::UserRole).toInt()) {
    case kEntryParent: put = "..\\" + pattern_; break;
    case kEntryDrive: put = text.substr(2, 1) + ":" + pattern_; break;
    case kEntryDirectory: put = text.substr(1, text.size() - 2) + "\\" + pattern_; break;
    default: put = text; break;
  }
  field->setText(QString::fromStdString(put));
  field->selectAll();
}

std::string FinderFileDialog::directory_of(const std::string& part) const {
  const HostFs& host = *ui_.host;
  const char drive = directory_.empty() ? host.current_drive() : directory_[0];
  const std::string here = directory_.size() > 2 ? directory_.substr(2) : "\\";
  // The directory listed counts as the current one of its drive, so a relative part starts from
  // what the user sees; on another drive the host's current directory applies.
  auto cwd = [&](char letter) { return letter == drive ? here : host.current_directory(letter); };
  auto p = dos_path_parse(part, drive, cwd);
  if (!p) return {};
  const std::string text = dos_path_text(*p);
  auto st = host.stat(text);
  if (!st || !(st->attributes & kAttrDirectory)) return {};
  return text;
}

// A directory part moves the list first, then a wildcard only lists anew, and a plain name is
// checked as the finder file. Each refusal returns with the dialog open for another try.
void FinderFileDialog::take_name() {
  auto* field = item_as<QLineEdit>(kFinderFileName);
  const std::string text = field ? field->text().toStdString() : std::string();
  if (text.empty()) {
    if (ui_.sink)
      ui_.sink->message_box_captioned(QString::fromLatin1(kPlatformCaption), "No filename specified.",
                                      MsgButtons::ok, MsgIcon::stop);
    return;
  }
  // The Mac diskette's drive letter names no DOS drive.
  const VolumeState& vs = *ui_.vs;
  // Drive 0 is compared with "a" and drive 1 with "b", so with drive 1 "B:X" is refused. The empty
  // text was turned away above, which makes text[0] valid.
  if (text.find(':') != std::string::npos && is_diskette_drive(vs.drive) &&
      std::tolower(static_cast<unsigned char>(text[0])) == 'a' + vs.drive) {
    stop_message(ui_, format_message("The drive %c: is invalid for reading DOS file!", text[0]));
    return;
  }
  // The separator stays with the directory part, so that "D:" and "\" keep their meaning:
  // "SUB\*.TXT" gives "SUB\" and "*.TXT", while "D:" leaves an empty name, taken as "*.*".
  const std::size_t cut = text.find_last_of(":\\");
  const std::string dir_part = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  if (name.empty()) name = "*.*";
  if (!dir_part.empty()) {
    const std::string dir = directory_of(dir_part);
    if (dir.empty()) {
      message_box(&ui_.report, format_message("Unable to locate the directory: %s", dir_part.c_str()),
                  MsgButtons::ok, MsgIcon::exclamation);
      return;
    }
    ui_.finder_directory = dir;
    pattern_ = "*.*";
    // Sets directory_ for the path built below. It also overwrites the name field, which is
    // harmless here because the name was copied out before.
    fill();
  }
  if (has_wildcard(name)) {
    pattern_ = name;
    // "*.FND" makes ".FND" the default extension; "*.*" or "*.F?" leaves the earlier one in place.
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos && !has_wildcard(name.substr(dot)))
      ui_.finder_default_extension = name.substr(dot);
    fill();
    return;
  }
  // After "*.FND", a typed "MYFILE" becomes "MYFILE.FND". A name with a dot is kept as typed.
  if (name.find('.') == std::string::npos && !has_wildcard(ui_.finder_default_extension))
    name += ui_.finder_default_extension;

  const std::string path = directory_ + (directory_.size() == kDriveRootLength ? "" : "\\") + name;
  // The field's own limit covers just the typed text; the directory and the default extension can
  // still push the whole path over it.
  if (path.size() > kFinderPathMax) {
    stop_message(ui_, "Path Name Is Too Long");
    return;
  }
  auto st = ui_.host->stat(path);
  if (!st || (st->attributes & kAttrDirectory)) {
    stop_message(ui_, format_message("Can not find the default finder file %s !", path.c_str()));
    return;
  }
  ui_.finder_directory = directory_;
  ui_.settings.DefaultFinder = path;
  done(1);
}

// ---- FinderArray -----------------------------------------------------------------------

FinderArrayDialog::FinderArrayDialog(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("FinderArray"), owner, true) {
  auto* list = item_as<QListWidget>(kFinderArrayList);
  const auto rows = finder_array();
  if (list) {
    for (const FinderRow& r : rows) list->addItem(QString::fromLatin1(r.description));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      // The option holds an index that is not compared with the row directly but through
      // finder_index_of_row(). row_ is set by hand because the selection signal is connected only
      // afterwards.
      if (finder_index_of_row(r) == ui.settings.nIndex) {
        row_ = r;
        list->setCurrentRow(r);
      }
    }
    // The row current is the one selected (the list may move its caret without one).
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
      const auto picked = list->selectedItems();
      row_ = picked.isEmpty() ? -1 : list->row(picked.first());
    });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
  }
  on_click(this, kFinderOk, [this] { choose(); });
  on_click(this, kFinderCancel, [this] { done(0); });
}

// row_ is -1 when nothing is selected, and it is passed on as such; the dialog closes with 1 all
// the same.
void FinderArrayDialog::choose() {
  finder_array_choose(ui_.settings, ui_.finder, row_);
  done(1);
}

}  // namespace ferry

// The options dialog.
#include "ui/options_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cctype>

#include "engine/options.h"
#include "host/host_fs.h"
#include "ui/finder_dialogs.h"
#include "ui/frame_window.h"
#include "ui/pane_actions.h"
#include "ui/qt_report_sink.h"
#include "ui/ui_state.h"

namespace ferry {

namespace {

constexpr std::size_t kShownPathMax = 50;
constexpr std::size_t kShownTail = 44;
constexpr std::size_t kShownTailPlain = 49;
// The caption of the message about a finder file that has gone.
const char* const kShortCaption = "Ferrydisk";

// The Yes/No pairs: the "&Yes" button's id and the option it sets.
struct YesNo {
  int yes;
  std::int16_t Settings::*option;
};
constexpr YesNo kPairs[] = {
    {kOptionsDeleteYes, &Settings::ConfirmDelete}, {kOptionsReplaceYes, &Settings::ConfirmReplace},
    {kOptionsFullYes, &Settings::FullMacCopy},     {kOptionsNamingYes, &Settings::AutoNaming},
    {kOptionsResetYes, &Settings::AutoReset},     {kOptionsLongNamesYes, &Settings::LongHostNames},
};

int mode_button(std::int16_t mode) {
  switch (mode) {
    case kFinderModeFile: return kOptionsModeFile;
    case kFinderModeArray: return kOptionsModeArray;
    default: return kOptionsModeNone;
  }
}

bool finder_file_exists(const HostFs& host, const std::string& path) {
  auto st = host.stat(path);
  return st && !(st->attributes & kAttrDirectory);
}

}  // namespace

std::string shortened_finder_path(const std::string& path) {
  if (path.size() <= kShownPathMax) return path;
  const std::string tail = path.substr(path.size() - kShownTail);
  const std::size_t slash = tail.find('\\');
  if (slash == std::string::npos) return path.substr(path.size() - kShownTailPlain);
  const bool has_drive = path.size() >= 2 && path[1] == ':';
  const char drive = has_drive ? static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))) : 'c';
  return std::string(1, drive) + ":\\..." + tail.substr(slash);
}

void options_command(UiState& ui) {
  QWidget* owner = ui.sink && ui.sink->owner() ? ui.sink->owner() : ui.main_window;
  {
    OptionsDialog d(ui, owner);
    run_modal(ui, d);
  }
  if (ui.sink && ui.main_window) ui.sink->set_owner(ui.main_window);
  // The host names are shown anew in the spelling chosen.
  if ((ui.settings.LongHostNames != 0) != ui.panes.host_names_as_stored && ui.main_window) refresh_dos_side(ui);
}

OptionsDialog::OptionsDialog(UiState& ui, QWidget* owner)
    : TemplateDialog(ui, QStringLiteral("userOptions"), owner, true) {
  if (ui_.sink) ui_.sink->set_owner(this);
  Settings& s = ui_.settings;
  if (!ui_.options_path.empty()) options_read(s, ui_.options_path);

  if (s.CopyFinder == kFinderModeFile && !s.DefaultFinder.empty()) {
    set_item(kOptionsFinderPath, shortened_finder_path(s.DefaultFinder));
    if (!finder_file_exists(*ui_.host, s.DefaultFinder)) {
      const std::string text = format_message("Can not find the default finder file %s !", s.DefaultFinder.c_str());
      if (ui_.sink)
        ui_.sink->message_box_captioned(QString::fromLatin1(kShortCaption), text, MsgButtons::ok,
                                        MsgIcon::information);
      s.DefaultFinder.clear();
      s.CopyFinder = kFinderModeNone;
      set_item(kOptionsFinderPath, "");
    }
  }
  set_item(kOptionsFinderRow, "");
  if (finder_row_of_index(s.nIndex) >= 0 && s.CopyFinder == kFinderModeArray) {
    finder_state_restore(s, ui_.finder);
    set_item(kOptionsFinderRow, ui_.finder.description);
    set_item(kOptionsFinderPath, "");
  }
  show_mode();
  for (const YesNo& p : kPairs) {
    check(p.yes, s.*p.option != 0);
    check(p.yes + 1, s.*p.option == 0);
  }

  for (const YesNo& p : kPairs)
    for (int id : {p.yes, p.yes + 1})
      if (auto* b = item_as<QRadioButton>(id))
        connect(b, &QRadioButton::clicked, this, [this, id] { choose_yes_no(id); });
  for (int id : {kOptionsModeNone, kOptionsModeFile, kOptionsModeArray})
    if (auto* b = item_as<QRadioButton>(id))
      connect(b, &QRadioButton::clicked, this, [this, id] { choose_mode(id); });
  auto on_click = [this](int id, void (OptionsDialog::*f)()) {
    if (auto* b = item_as<QPushButton>(id)) connect(b, &QPushButton::clicked, this, [this, f] { (this->*f)(); });
  };
  on_click(kOptionsSelectFile, &OptionsDialog::select_file);
  on_click(kOptionsSelectArray, &OptionsDialog::select_array);
  on_click(kOptionsSave, &OptionsDialog::save);
  if (auto* b = item_as<QPushButton>(kOptionsCancel)) connect(b, &QPushButton::clicked, this, [this] { reject(); });
}

bool OptionsDialog::checked(int id) const {
  auto* b = item_as<QRadioButton>(id);
  return b && b->isChecked();
}

QString OptionsDialog::item_text(int id) const {
  auto* l = item_as<QLabel>(id);
  return l ? l->text() : QString();
}

void OptionsDialog::check(int id, bool on) {
  if (auto* b = item_as<QRadioButton>(id)) b->setChecked(on);
}

void OptionsDialog::set_item(int id, const std::string& text) {
  if (auto* l = item_as<QLabel>(id)) l->setText(QString::fromStdString(text));
}

void OptionsDialog::show_mode() {
  const int on = mode_button(ui_.settings.CopyFinder);
  for (int id : {kOptionsModeNone, kOptionsModeFile, kOptionsModeArray}) check(id, id == on);
}

void OptionsDialog::choose_yes_no(int id) {
  for (const YesNo& p : kPairs) {
    if (id != p.yes && id != p.yes + 1) continue;
    ui_.settings.*p.option = id == p.yes ? 1 : 0;
    check(p.yes, id == p.yes);
    check(p.yes + 1, id != p.yes);
  }
}

void OptionsDialog::choose_mode(int id) {
  for (int m : {kOptionsModeNone, kOptionsModeFile, kOptionsModeArray}) check(m, m == id);
  ui_.settings.CopyFinder = id == kOptionsModeFile    ? kFinderModeFile
                            : id == kOptionsModeArray ? kFinderModeArray
                                                      : kFinderModeNone;
}

void OptionsDialog::select_file() {
  for (int m : {kOptionsModeNone, kOptionsModeFile, kOptionsModeArray}) check(m, m == kOptionsModeFile);
  FinderFileDialog d(ui_, this);
  const int r = run_modal(ui_, d);
  if (ui_.sink) ui_.sink->set_owner(this);
  if (r == 0) return;
  set_item(kOptionsFinderPath, shortened_finder_path(ui_.settings.DefaultFinder));
  set_item(kOptionsFinderRow, "");
  ui_.settings.CopyFinder = kFinderModeFile;
}

void OptionsDialog::select_array() {
  for (int m : {kOptionsModeNone, kOptionsModeFile, kOptionsModeArray}) check(m, m == kOptionsModeArray);
  FinderArrayDialog d(ui_, this);
  const int r = run_modal(ui_, d);
  if (ui_.sink) ui_.sink->set_owner(this);
  if (r != 0) set_item(kOptionsFinderRow, ui_.finder.description);
  set_item(kOptionsFinderPath, "");
  ui_.settings.CopyFinder = kFinderModeArray;
}

void OptionsDialog::save() {
  Settings& s = ui_.settings;
  if ((s.CopyFinder == kFinderModeFile && s.DefaultFinder.empty()) ||
      (s.CopyFinder == kFinderModeArray && ui_.finder.description.empty()))
    s.CopyFinder = kFinderModeNone;
  if (!ui_.options_path.empty() && options_write(s, ui_.options_path) != 0)
    message_box(&ui_.report, format_message("Can not write the options file %s.", ui_.options_path.c_str()),
                MsgButtons::ok, MsgIcon::exclamation);
  done(0);
}

}  // namespace ferry

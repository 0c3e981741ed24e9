// The copy action and the copy dialog.
#include "ui/copy_action.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "engine/command.h"
#include "engine/copy_naming.h"
#include "engine/drive_session.h"
#include "engine/full_copy.h"
#include "engine/images.h"
#include "engine/options.h"
#include "engine/text.h"
#include "ui/frame_window.h"
#include "ui/image_action.h"
#include "ui/list_box.h"
#include "ui/mac_text.h"
#include "ui/medium_checks.h"
#include "ui/pane_actions.h"
#include "ui/progress_bar_item.h"
#include "ui/qt_report_sink.h"
#include "ui/start_dialogs.h"
#include "ui/wait_cursor.h"

namespace ferry {

namespace {

constexpr int kChecksNone = 0;
constexpr int kChecksWritable = engine::DriveSession::kCheckMedium | engine::DriveSession::kCheckMacVolume |
                                engine::DriveSession::kCheckWritable;
constexpr std::uint64_t kMacEntryOverhead = 16;
constexpr std::uint64_t kSpaceMargin = 2048;
constexpr int kClosedCopied = 1;
constexpr int kClosedNothing = 2;
constexpr int kStartWithoutPaintMs = 500;

ListBox* files_list(UiState& ui, Side s) {
  return ui.main_window ? ui.main_window->list(files_id(s)) : nullptr;
}

// The last component of a DOS path.
std::string last_component(const std::string& dos_path) {
  const std::size_t cut = dos_path.find_last_of("\\:");
  return cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
}

void sync_disk(UiState& ui) {
  if (ui.drives) ui.drives->sync();
}

// A Mac name (the volume's bytes) longer than the volume can hold: said, and true, so
// that the file is skipped rather than copied under a name cut short.
bool refuse_long_mac_name(UiState& ui, const std::string& mac_name) {
  if (mac_name.size() <= kMaxMacNameLength) return false;
  message_box(&ui.report,
              format_message("The name %s is longer than the 31 characters of a Mac name.",
                             utf8_from_mac(mac_name).c_str()),
              MsgButtons::ok, MsgIcon::exclamation);
  return true;
}

// The naming of a copy to the host works on the Mac Roman name, as the volume holds it;
// the host file is written under the name's UTF-8 spelling. When that spelling differs
// (a name with letters beyond ASCII), what the host holds under it is probed here too, so
// that nothing is overwritten unasked.
std::int16_t check_host_spelling(UiState& ui, const std::string& utf8_name) {
  const std::string probed = ui.settings.FullMacCopy ? side_file_name(utf8_name, ForkSelector::data) : utf8_name;
  const std::int16_t found = probe_dos_name(*ui.host, probed);
  if (found == kProbeNone) return kNameGo;
  if (found == kProbeDirectory) {
    message_box(&ui.report, "Can not overwrite a directory!", MsgButtons::ok, MsgIcon::exclamation);
    return kNameSkip;
  }
  if (!ui.settings.ConfirmReplace) return kNameGo;
  switch (message_box(&ui.report, format_message("Overwrite existing DOS file %s ?", probed.c_str()),
                      MsgButtons::yes_no_cancel, MsgIcon::exclamation)) {
    case MsgAnswer::yes: return kNameGo;
    case MsgAnswer::no: return kNameSkip;
    default: return kNameStop;
  }
}

void set_copy_status(UiState& ui, const std::string& text) {
  if (!ui.sink) return;
  if (auto* d = dynamic_cast<CopyDialog*>(ui.sink->owner())) {
    if (auto* l = d->item_as<QLabel>(kCopyStatus)) {
      l->setText(QString::fromStdString(text));
      l->repaint();
    }
  }
}

// The default-Finder step of a copy to the Mac: the finder array's row is restored from
// the options when none is chosen yet; the step applies only when there is something to
// apply (a finder file path in mode 1, a chosen row in mode 2).
engine::FinderStep default_finder(UiState& ui) {
  if (ui.settings.CopyFinder == kFinderModeArray && ui.finder.type.empty())
    finder_state_restore(ui.settings, ui.finder);
  return engine::FinderStep::defaults(ui.settings, ui.finder);
}

}  // namespace

// ---- Transfers of one file -------------------------------------------------------------

std::int16_t copy_file_to_dos(UiState& ui, char letter) {
  VolumeState& vs = *ui.vs;
  engine::ToHostCopy copy;
  copy.text = letter == 'P';
  // Every side file is tried, whatever became of the one before (unless the user asked
  // to stop); the file counts as copied only when all three were.
  copy.full = ui.settings.FullMacCopy != 0;
  copy.dir_id = path_current_id(ui.panes);
  copy.mac_name = ui.entry.mac_name;
  copy.host_name = ui.entry.dos_name;
  copy.data_length = ui.report.entry_data_length;
  copy.resource_length = ui.report.entry_resource_length;
  copy.hooks.after = [&](ForkSelector, std::int16_t r) {
    // A copy the user cancelled, or one after an image replaced under it, says nothing
    // of its own.
    if (r < 0 && !image_replaced(ui) && !ui.report.cancel_requested) error_report(vs, letter, r);
    return true;
  };
  return engine::copy_to_host_parts(vs, copy);
}

std::int16_t copy_file_to_mac(UiState& ui, char letter) {
  VolumeState& vs = *ui.vs;
  const std::string& source = ui.entry.dos_name;
  engine::ToMacCopy copy;
  copy.text = letter == 'Q';
  copy.mac_name = ui.entry.mac_name;
  copy.parts = {{side_file_selector(last_component(source)), source, ui.report.entry_data_length}};
  copy.finder = default_finder(ui);
  copy.hooks.after = [&](ForkSelector part, std::int16_t r) {
    // Only the data fork has a message of its own; a side file's failure stops the copy
    // all the same.
    if (r < 0 && part == ForkSelector::data && !image_replaced(ui) && !ui.report.cancel_requested)
      error_report(vs, letter, r);
    return r >= 0;
  };
  copy.hooks.finder_starts = [&] {
    set_copy_status(ui, format_message("Copying default finder file to <mac>%s",
                                       utf8_from_mac(copy.mac_name).c_str()));
  };
  return engine::copy_to_mac_parts(vs, copy);
}

std::optional<std::string> DialogNameEntry::enter_name(const std::string& prompt) {
  // The naming speaks Mac Roman in both directions (see CopyDialog::copy_files).
  if (!ask_name(ui_, utf8_from_mac(prompt))) return std::nullopt;
  return mac_from_utf8(ui_.prompt);
}

// ---- The space estimate ----------------------------------------------------------------

std::uint64_t line_bytes(const LineEntry& line, Side source) {
  if (line.directory || (source == Side::dos && line.drive)) return 0;
  return source == Side::mac ? line.data_length + line.resource_length + kMacEntryOverhead
                             : line.data_length;
}

SpaceEstimate estimate_space(UiState& ui, Side source, const std::vector<std::string>* lines) {
  const SelectionBuffer& sel = ui.selection[static_cast<int>(source)];
  SpaceEstimate e;
  std::vector<FitItem> items;
  for (std::uint32_t k = 0; k < sel.count && k < sel.indices.size(); ++k) {
    const std::uint32_t index = sel.indices[k];
    const std::string text = !lines ? line_text(ui, source, index)
                             : index < lines->size() ? (*lines)[index] : std::string();
    if (text.find('\t') == std::string::npos) continue;
    const LineEntry line = pane_read_line(text, source == Side::mac);
    if (line.directory) continue;
    e.total += line_bytes(line, source);
    if (source == Side::dos) {
      // The Mac file each host file goes to, as the naming proposes it.
      const std::string mac = mac_from_utf8(line.name);
      items.push_back({side_file_mac_name(mac), side_file_selector(mac), line.data_length});
    }
  }
  if (source == Side::mac) {
    e.room = ui.panes.dos_free > e.total + kSpaceMargin;
  } else {
    // The Mac volume's room is counted in allocation blocks, as the copy will use them.
    e.room = ui.vs != nullptr && copy_fit(*ui.vs, ui.drives->current_directory(), items).fits();
  }
  return e;
}

// ---- The copy command ------------------------------------------------------------------

void copy_command(UiState& ui) { copy_from(ui, ui.active); }

int copy_from(UiState& ui, Side source, const std::vector<std::string>& host_files) {
  const bool to_mac = source == Side::dos;
  const char letter = to_mac ? (ui.transfer == TransferMode::text ? 'Q' : 'q')
                             : (ui.transfer == TransferMode::text ? 'P' : 'p');
  // The copy to the host only reads the image.
  const ImageAction action(ui, to_mac ? engine::LockKind::exclusive : engine::LockKind::shared);
  if (!action.ok()) return 0;
  if (!mac_volume_present(ui, letter)) return 0;
  if (to_mac) {
    if (!mac_medium_writable(ui)) return 0;
    refresh_after_disk_check(ui);
  }
  if (ui.drives->state_message(true, to_mac ? kChecksWritable : kChecksNone) != 0) return 0;

  QWidget* owner = ui.sink && ui.sink->owner() ? ui.sink->owner() : ui.main_window;
  int result = kClosedNothing;
  {
    CopyDialog dialog(ui, source, owner, to_mac ? host_files : std::vector<std::string>{});
    result = run_modal(ui, dialog);
  }
  if (ui.sink && ui.main_window) ui.sink->set_owner(ui.main_window);
  if (result != kClosedCopied) return result;
  // Host files named by path are no lines of the DOS side: its selection stays.
  if (ui.settings.AutoReset && (!to_mac || host_files.empty())) {
    if (ListBox* list = files_list(ui, source); list && list->selected_count() > 0) {
      list->clearSelection();
      list->viewport()->repaint();
    }
  }
  if (to_mac)
    refresh_mac_side(ui);
  else
    refresh_dos_side(ui);
  return result;
}

// ---- The copy dialog -------------------------------------------------------------------

CopyDialog::CopyDialog(UiState& ui, Side source, QWidget* owner, std::vector<std::string> host_files)
    : TemplateDialog(ui, QStringLiteral("manageFiles"), owner, true),
      source_(source),
      host_files_(source == Side::dos ? std::move(host_files) : std::vector<std::string>{}) {
  // A host file's line is the one the DOS side would show for it; one that has gone
  // still gets a line, and its copy then fails as any missing file's.
  for (const std::string& path : host_files_) {
    DosDirEntry e = ui.host->stat(path).value_or(DosDirEntry{});
    e.name = last_component(path);
    host_lines_.push_back(dos_entry_line(e, ui_.panes.host_names_as_stored));
  }
  if (auto* ok = item_as<QPushButton>(kCopyOk))
    connect(ok, &QPushButton::clicked, this, [this] { copy_files(); });
  if (auto* cancel = item_as<QPushButton>(kCopyCancel))
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CopyDialog::~CopyDialog() {
  end_batch();
  selection_release(ui_, source_);
}

void CopyDialog::end_batch() {
  ui_.report.batch_total = 0;
  ui_.report.batch_done = 0;
  ui_.report.cancel_requested = false;
}

QString CopyDialog::item_text(int id) const {
  auto* l = item_as<QLabel>(id);
  return l ? l->text() : QString();
}

void CopyDialog::set_item(int id, const QString& text) {
  if (auto* l = item_as<QLabel>(id)) {
    l->setText(text);
    l->repaint();
  }
}

void CopyDialog::close_with(int result) {
  copying_ = false;
  end_batch();
  selection_release(ui_, source_);
  done(result);
}

void CopyDialog::showEvent(QShowEvent* e) {
  TemplateDialog::showEvent(e);
  // Should no paint come (a window the screen does not show), the copy starts anyway.
  QTimer::singleShot(kStartWithoutPaintMs, this, [this] { start(); });
}

void CopyDialog::paintEvent(QPaintEvent* e) {
  TemplateDialog::paintEvent(e);
  // The copy starts once the dialog is on the screen: it draws only its items while the
  // copy runs.
  if (!started_) QTimer::singleShot(0, this, [this] { start(); });
}

void CopyDialog::start() {
  if (started_) return;
  run_steps();
}

int CopyDialog::run_steps() {
  started_ = true;
  if (open_steps()) copy_files();
  return result();
}

std::string CopyDialog::source_line(std::uint32_t index) {
  if (host_files_.empty()) return line_text(ui_, source_, static_cast<int>(index));
  return index < host_lines_.size() ? host_lines_[index] : std::string();
}

void CopyDialog::order_selection() {
  if (source_ != Side::dos) return;
  SelectionBuffer& sel = ui_.selection[static_cast<int>(source_)];
  std::stable_partition(sel.indices.begin(), sel.indices.begin() + sel.count, [this](std::uint32_t i) {
    const LineEntry e = pane_read_line(source_line(i), false);
    return side_file_selector(e.name) != ForkSelector::finder_file;
  });
}

bool CopyDialog::open_steps() {
  if (ui_.sink) ui_.sink->set_owner(this);
  ListBox* list = files_list(ui_, source_);
  SelectionBuffer& sel = ui_.selection[static_cast<int>(source_)];
  sel.count = static_cast<std::uint32_t>(!host_files_.empty() ? host_files_.size()
                                          : list                ? list->selected_count()
                                                                : 0);
  if (sel.count == 0) {
    const char* what = ui_.last_command == kMenuRemoveDir ? "directories" : "files";
    message_box(&ui_.report, format_message("No selected %s found.", what), MsgButtons::ok,
                MsgIcon::information);
    close_with(kClosedNothing);
    return false;
  }
  if (!selection_allocate(ui_, source_)) {
    close_with(kClosedNothing);
    return false;
  }
  if (host_files_.empty()) {
    selection_collect(ui_, source_);
  } else {
    for (std::uint32_t i = 0; i < sel.count; ++i) sel.indices[i] = i;
  }
  order_selection();

  const SpaceEstimate space = estimate_space(ui_, source_, host_files_.empty() ? nullptr : &host_lines_);
  if (!space.room) {
    message_box(&ui_.report, "Not enough disk space for copying.", MsgButtons::ok, MsgIcon::stop);
    close_with(kClosedNothing);
    return false;
  }
  set_item(kCopyPercent, QStringLiteral("0%"));
  if (ui_.report.sink) ui_.report.sink->progress_started();
  // The batch's bar below the file's: empty with its shadow.
  set_item(kCopyBatchPercent, QStringLiteral("0%"));
  if (auto* bar = findChild<ProgressBarItem*>(QString::number(kCopyBatchBar))) bar->draw(100, 0);
  ui_.report.batch_total = space.total;
  ui_.report.batch_done = 0;
  set_item(kCopyTotal, QString::fromStdString(format_message(
                           "Total %lu Bytes will be copied", static_cast<unsigned long>(space.total))));
  set_item(kCopyCountLabel, QStringLiteral("Number of files:"));
  set_item(kCopyCount, QString::number(sel.count));
  set_item(kCopyCurrentLabel, QStringLiteral("Current file:"));
  set_item(kCopyCurrent, QStringLiteral("0"));
  return true;
}

void CopyDialog::copy_files() {
  // OK pressed again while the copy runs (its buttons are serviced between chunks).
  if (copying_) return;
  copying_ = true;
  ui_.report.cancel_requested = false;
  if (ui_.sink) ui_.sink->set_owner(this);
  for (int id : {kCopyOk, kCopyCancel})
    if (auto* b = item_as<QPushButton>(id)) b->setEnabled(true);
  refresh_after_disk_check(ui_);

  VolumeState& vs = *ui_.vs;
  const bool to_mac = source_ == Side::dos;
  const char letter = to_mac ? (ui_.transfer == TransferMode::text ? 'Q' : 'q')
                             : (ui_.transfer == TransferMode::text ? 'P' : 'p');
  DialogNameEntry entry(ui_);
  BatchNames batch;  // the DOS names of the Mac files copied so far
  const Naming naming{&ui_.settings, &ui_.report, &entry, &batch};
  const SelectionBuffer& sel = ui_.selection[static_cast<int>(source_)];
  const std::vector<std::uint32_t> indices(sel.indices.begin(), sel.indices.begin() + sel.count);

  // The batch's bytes of the files before the current one: each line counts what the
  // estimate counted for it, whether it was copied or skipped.
  std::uint64_t batch_done = 0;
  bool copied = false;  // a file of the batch is complete
  // CANCEL during the copy: the file under way has been removed (or the file it was
  // replacing kept) as for a copy that failed part way; the files before it stay.
  auto stop_cancelled = [&] {
    if (to_mac) ui_.drives->flush();
    sync_disk(ui_);
    close_with(copied ? kClosedCopied : kClosedNothing);
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (ui_.report.cancel_requested) {
      stop_cancelled();
      return;
    }
    if (i > 0) {
      ui_.report.batch_done = batch_done;
      batch_report(&ui_.report, 0);
    }
    set_item(kCopyCurrent, QString::number(i + 1));
    const std::string text = source_line(indices[i]);
    const LineEntry line = read_line(ui_, source_, text);
    ui_.report.batch_done = batch_done;
    if (text.find('\t') != std::string::npos) batch_done += line_bytes(line, source_);
    if (to_mac && line.drive) continue;
    const std::string shown = to_mac ? line.name : utf8_from_mac(line.name);
    set_item(kCopyStatus, QString::fromStdString(format_message("Copying file %s ...", shown.c_str())));
    if (line.directory) {
      message_box(&ui_.report, format_message("Can not process on directory %s.", shown.c_str()),
                  MsgButtons::ok, MsgIcon::exclamation);
      continue;
    }
    // The naming works on Mac Roman names: a host name is made one before, a host name
    // made from a Mac name is spelled in UTF-8 after.
    std::int16_t named;
    if (to_mac) {
      ui_.entry.dos_name = line.name;
      // A host name taken whole that the volume cannot hold is refused before any
      // question about it.
      const std::string host_as_mac = mac_from_utf8(line.name);
      if (ui_.settings.AutoNaming != 0 && refuse_long_mac_name(ui_, side_file_mac_name(host_as_mac)))
        continue;
      named = dos_to_mac_name(naming, vs, host_as_mac, ui_.entry.mac_name);
    } else {
      ui_.entry.mac_name = line.name;
      std::string mapped;
      // The 8.3 names are made from the lower-cased name, whole names from the name itself.
      named = mac_to_dos_name(naming, *ui_.host, ui_.settings.LongHostNames ? line.name : lower_ascii(line.name),
                              mapped);
      ui_.entry.dos_name = utf8_from_mac(mapped);
      // A name of the batch has had its question already.
      if (named == kNameGo && !mapped.empty() && ui_.entry.dos_name != mapped &&
          batch.taken_by(mapped) == nullptr)
        named = check_host_spelling(ui_, ui_.entry.dos_name);
      if (named == kNameGo && !mapped.empty()) batch.take(mapped, line.name);
    }
    if (ui_.sink) ui_.sink->set_owner(this);
    if (named == kNameStop) {
      close_with(i > 0 ? kClosedCopied : kClosedNothing);
      return;
    }
    const std::string& destination = to_mac ? ui_.entry.mac_name : ui_.entry.dos_name;
    if (named == kNameSkip || destination.empty()) continue;
    if (to_mac && refuse_long_mac_name(ui_, ui_.entry.mac_name)) continue;

    activity_tick(&ui_.report, 1);
    std::int16_t r;
    {
      WaitCursor wait;
      if (to_mac) {
        ui_.entry.dos_name = host_files_.empty() ? absolute_dos_name(ui_, ui_.entry.dos_name)
                                                 : host_files_[indices[i]];
        r = copy_file_to_mac(ui_, letter);
      } else {
        r = copy_file_to_dos(ui_, letter);
      }
    }
    if (ui_.report.cancel_requested) {
      copied = copied || r >= 0;
      stop_cancelled();
      return;
    }
    if (r < 0) {
      selection_release(ui_, source_);
      set_item(kCopyStatus, QStringLiteral("The last file may not be completely transferred."));
      if (to_mac) ui_.drives->flush();
      sync_disk(ui_);
      close_with(kClosedCopied);
      return;
    }
    copied = true;
  }
  ui_.report.batch_done = batch_done;
  batch_report(&ui_.report, 0);
  if (to_mac) {
    set_item(kCopyStatus, QStringLiteral("Updating Mac volume..."));
    ui_.drives->flush();
    sync_disk(ui_);
  }
  close_with(kClosedCopied);
}

void CopyDialog::reject() {
  // While the copy runs, CANCEL (or Escape, or the window's close) asks it to stop at its
  // next chunk; the copy then closes the dialog itself.
  if (copying_) {
    ui_.report.cancel_requested = true;
    return;
  }
  close_with(kClosedNothing);
}

}  // namespace ferry

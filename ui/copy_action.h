// The copy button (control 7): the checks before the copy, the copy dialog manageFiles
// (FILEDLGPROC) with its counts, total, status line and progress, the space estimate,
// the destination names with their questions, the transfers of one file in each
// direction (a full Mac copy as three side files), the default-Finder step, and the
// refresh of the destination afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/copy_naming.h"
#include "ui/dialog_template.h"
#include "ui/ui_state.h"

namespace ferry {

// Identifiers of the copy dialog's items.
enum CopyItem : int {
  kCopyOk = 1,
  kCopyCancel = 2,
  kCopyCount = 67,
  kCopyCurrent = 68,
  kCopyStatus = 69,
  kCopyBar = 70,
  kCopyPercent = 71,
  kCopyCountLabel = 73,
  kCopyCurrentLabel = 74,
  kCopyTotal = 75,
  kCopyBatchBar = 76,      // the progress of the whole selection
  kCopyBatchPercent = 77,
};

// The copy command: the active side's selected files to the other side.
void copy_command(UiState& ui);
// The same copy from `source`, active or not, to the other side. From the DOS side with
// `host_files` not empty: the host files those full DOS paths name ("C:\DIR\NAME", any
// folder, no name holding a tab), in their order, instead of the DOS side's selection
// (which then stays as it is, AutoReset or not). Returns the copy
// dialog's result (1 files handed over, 2 nothing copied), or 0 when the checks before
// the dialog stopped it.
int copy_from(UiState& ui, Side source, const std::vector<std::string>& host_files = {});

// What the selection of `source` needs on the other side: the sum of its files' sizes
// (a Mac file counts its two forks and 16 bytes), and whether there is room: on the host,
// when its free space, as the last refresh found it, exceeds that sum by more than 2048
// bytes; on the Mac volume, when its free allocation blocks take every fork in whole
// blocks with the catalog's growth (copy_fit).
// With `lines`, the selection's indices count in those lines instead of the source list's.
struct SpaceEstimate {
  std::uint64_t total = 0;
  bool room = false;
};
SpaceEstimate estimate_space(UiState& ui, Side source, const std::vector<std::string>* lines = nullptr);
// What one file line counts for in that sum (0 for a directory).
std::uint64_t line_bytes(const LineEntry& line, Side source);

// Copies the current entry's Mac file (ui.entry.mac_name in the current Mac directory)
// to the DOS name ui.entry.dos_name with command `letter` ('p' binary, 'P' text): its
// data fork, or with FullMacCopy its data fork, resource fork and Finder information as
// the side files ".m~", ".m~r" and ".m~f" of that base name, each failure through the
// error report. Returns the engine result; for a full Mac copy the first failure of the
// three, else the last result. The batch's progress counts each fork from the batch's
// bytes done before the file (ui.report.batch_done) on.
std::int16_t copy_file_to_dos(UiState& ui, char letter);

// Copies the DOS file ui.entry.dos_name (a full DOS path) into the Mac file
// ui.entry.mac_name of the current Mac directory with command `letter` ('q' binary, 'Q'
// text): by its last component, a side file whose last ".m~" is followed by 'r' into the
// resource fork, by 'f' into the Finder type and creator, any other into the data fork
// (its failure through the error report). After a data or resource fork copy that succeeded, the
// default-Finder step. Returns the engine result of the copy.
std::int16_t copy_file_to_mac(UiState& ui, char letter);

// The name-entry dialog as the naming asks through it.
class DialogNameEntry : public NameEntry {
 public:
  explicit DialogNameEntry(UiState& ui) : ui_(ui) {}
  std::optional<std::string> enter_name(const std::string& prompt) override;

 private:
  UiState& ui_;
};

// FILEDLGPROC. Closes with 2 when the opening fails or the user cancels at the first
// selected line, with 1 in every other case.
class CopyDialog : public TemplateDialog {
 public:
  // With `host_files` (full DOS paths, `source` the DOS side) the dialog copies those
  // files instead of the DOS side's selected lines.
  CopyDialog(UiState& ui, Side source, QWidget* owner, std::vector<std::string> host_files = {});
  ~CopyDialog() override;

  // The opening: the selection counted and collected, the space estimated, the items
  // set. False when the dialog closed with 2.
  bool open_steps();
  // The OK command: the copy of every selected line. Closes the dialog.
  void copy_files();
  // The opening and then the OK command, as the dialog runs them once shown. Returns
  // the result it closed with.
  int run_steps();
  // CANCEL: closes with 2, or while the copy runs, stops it at its next chunk.
  void reject() override;

  Side source() const { return source_; }
  QString item_text(int id) const;

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void start();
  void set_item(int id, const QString& text);
  void close_with(int result);
  // The batch's progress is no longer reported.
  void end_batch();
  // The selection in the order the copy takes it: Finder side files copied to the Mac
  // go after every other file, so that no later default-Finder step undoes them.
  void order_selection();
  // The text of selection entry `index`: a line of the source list, or the line the DOS
  // side would show for host file `index`.
  std::string source_line(std::uint32_t index);

  Side source_;
  std::vector<std::string> host_files_;  // full DOS paths copied instead of the selection
  std::vector<std::string> host_lines_;  // their lines
  bool started_ = false;
  bool copying_ = false;  // the OK command's copy is running
};

}  // namespace ferry

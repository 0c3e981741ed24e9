// The user interface's one state record: the main window, the report state, the flags
// of the window's life, the active side, the transfer mode, the font metrics, the
// selection buffers, the pane state, the current entry and the prompt buffer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/options.h"
#include "engine/report.h"
#include "ui/metrics.h"
#include "ui/panes/panes.h"

class QDialog;

namespace ferry {

class HostFs;
struct VolumeState;
namespace engine {
class DriveSession;
}
class FrameWindow;
class QtReportSink;

enum class Side : int { mac = 0, dos = 1 };
enum class TransferMode { binary, text };

// The selected lines of one side's file list while an action walks them.
struct SelectionBuffer {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> indices;  // ascending list indices
  bool allocated = false;
};

// The entry read from a file-list line.
struct CurrentEntry {
  std::string mac_name;  // at most 31 characters
  std::string dos_name;  // a full DOS path once made absolute
  bool directory = false;
};

inline constexpr std::size_t kPromptSize = 256;
inline constexpr std::size_t kMaxMacNameLength = 31;

struct UiState {
  // `report`: the report state of the drive session the window works on.
  explicit UiState(ReportState& report_state) : report(report_state) {}
  UiState(const UiState&) = delete;
  UiState& operator=(const UiState&) = delete;

  // The drive session this window works on, and its volume state, host side and images
  // (not owned). Changes of the drive, its medium and its mount go through `drives`.
  engine::DriveSession* drives = nullptr;
  VolumeState* vs = nullptr;
  HostFs* host = nullptr;
  QtReportSink* sink = nullptr;

  FrameWindow* main_window = nullptr;
  ReportState& report;
  Settings settings;
  std::string options_path;  // where the options file is read and written

  bool ready = false;      // set at the end of main-window creation
  bool minimized = false;  // set while the main window is minimized
  bool help_mode = false;
  int last_command = -1;
  Side active = Side::dos;
  TransferMode transfer = TransferMode::binary;

  FixedMetrics metrics;      // of the fixed-pitch font, measured at creation
  unsigned min_width = 0;    // the layout guard's minimum width

  std::array<SelectionBuffer, 2> selection;  // by Side
  PaneState panes;
  CurrentEntry entry;
  std::string prompt;  // the name-entry dialog's prompt buffer (at most 255 characters)
  std::string help_path;

  // The finder-array choice the copy to the Mac applies: its type, creator and the
  // description the options dialog shows.
  DefaultFinderState finder;
  // What the finder-file dialog keeps from one opening to the next while the program
  // runs: the directory it lists (a DOS path; empty: the DOS side's) and the extension
  // appended to a name typed without one.
  std::string finder_directory;
  std::string finder_default_extension = ".*";

  // Runs a modal dialog and returns its result; tests replace it to answer dialogs.
  std::function<int(QDialog&)> run_dialog;
};

// Runs `d` through ui.run_dialog, or modally when none is set.
int run_modal(UiState& ui, QDialog& d);

}  // namespace ferry

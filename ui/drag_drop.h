// Drag and drop in the main window. Lines dragged from one side's file list onto the
// other's are copied by the copy action, as the copy button copies a selection. Host
// files dropped onto the Mac side (from a file manager) are copied to the Mac through the
// same copy, by their paths, from whatever folder they come; a disk image dropped there
// alone goes into the Mac drive instead, known by its content. A drag of Mac files
// carries copies of them, made in the mode set when the drag starts, in a folder of the
// drag's own, so that a file manager can take them; a drag of DOS lines carries the host
// files themselves. The bottom line of the window says what a drop did.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_state.h"

class QMimeData;

namespace ferry {

class FrameWindow;

// The drag format of file-list lines: the process, the side and the lines as shown.
inline constexpr const char* kLinesMimeType = "application/x-ferrydisk-lines";

class DragDrop : public QObject {
  Q_OBJECT
 public:
  // Lets the two file lists of `window` start drags and take drops.
  DragDrop(UiState& ui, FrameWindow* window);
  ~DragDrop() override;

  // The data of a drag of side `s`'s selected lines: the lines, and as files the copies
  // of the Mac files (made now by the copy action into a new folder, replacing the last
  // drag's) or the DOS side's host files. Null when no line is selected.
  std::unique_ptr<QMimeData> drag_data(Side s);
  // Whether `mime` may be dropped onto side `target`'s list: lines from the other side's
  // list of this window, or (Mac side only) local files.
  bool accepts(Side target, const QMimeData* mime) const;
  // A drop onto side `target`'s list, carried out now; the bottom line says what it did.
  // Drops arriving as events are carried out the same way once the drag has ended.
  void drop(Side target, const QMimeData* mime);

  // Where the folders of the Mac files' copies are made (the system's temporary folder
  // unless set). It must lie on a DOS drive: the copy action writes there.
  void set_folder_base(const QString& dir) { folder_base_ = dir; }
  // The folder of the last drag's copies; empty when there is none.
  QString drag_folder() const;

 private:
  struct Lines {
    Side side = Side::mac;
    QStringList lines;
  };
  // What a drop brings, read while its data exists.
  struct Drop {
    Side target = Side::mac;
    std::optional<Lines> lines;      // lines of this window's lists
    std::vector<std::string> files;  // else local files (host paths)
  };
  static std::optional<Lines> dragged_lines(const QMimeData* mime);
  std::optional<Drop> read_drop(Side target, const QMimeData* mime) const;
  void carry_out(const Drop& d);
  void drop_lines(const Lines& l);
  void drop_files(const std::vector<std::string>& paths);
  void put_image(const std::string& path, const char* kind);
  void start_drag(int list_id);
  // The Mac side's selected rows copied out into a new folder; the files made there.
  QStringList copy_out(const std::vector<int>& rows);
  // The host files of DOS lines (drive lines and ".." left out).
  QStringList host_files_of(const QStringList& lines) const;
  void say(const QString& text);

  UiState& ui_;
  FrameWindow* window_;
  QString folder_base_;
  std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace ferry

// The Qt application the window tests run in (offscreen platform), made once per test
// program, and a session on a Mac diskette image made by hfsutils with a DOS drive C:
// in a temporary folder.
#pragma once

#include <QApplication>
#include <QDialog>
#include <memory>
#include <string>

#include "files/text_util.h"
#include "support/image_tools.h"
#include "support/recording_report.h"
#include "ui/frame_window.h"
#include "ui/list_box.h"
#include "ui/session.h"
#include "ui/start_dialogs.h"

namespace ferry::test {

inline QApplication& ui_app() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Messages answered from a script and recorded.
struct MessageScript {
  RecordingSink sink;
  void attach(QtReportSink& qt) {
    qt.set_answer_hook([this](const std::string& t, MsgButtons b, MsgIcon i) {
      return sink.message_box(t, b, i);
    });
  }
  bool has(const std::string& text) const { return sink.has_message(text); }
};

// A window on drive A: holding `image`, with C: at `dos_root`, after the start screen
// chose drive A (or `start_button`; with "&Cartridge" the image is in drive 0x80).
struct WindowRig {
  explicit WindowRig(const std::string& image, const std::string& dos_root,
                     std::map<char, std::string> extra_drives = {}, int start_button = kItemDriveA)
      : session(make_images(image, start_button == kItemCartridge ? 0x80 : 0),
                make_drives(dos_root, std::move(extra_drives))) {
    ui_app();
    script.attach(session.sink);
    session.ui.options_path.clear();
    session.ui.help_path = FERRY_HELP_SOURCE;
    window = std::make_unique<FrameWindow>(session.ui);
    session.ui.run_dialog = [this, start_button](QDialog& d) {
      if (auto* first = dynamic_cast<FirstScreen*>(&d)) {
        if (start_button == kItemDriveA) first->choose_floppy(0);
        if (start_button == kItemDriveB) first->choose_floppy(1);
        if (start_button == kItemCartridge) first->choose_cartridge();
        return first->result();
      }
      if (auto* car = dynamic_cast<CarDrive*>(&d)) {
        car->choose();  // the first entry, drive 0x80
        return car->result();
      }
      return dialog_answer ? dialog_answer(d) : 2;
    };
    started = window->create();
    window->resize(1000, 700);
    window->lay_out();
  }

  static DriveImages make_images(const std::string& image, std::uint16_t drive) {
    DriveImages d;
    if (!image.empty()) d[drive] = image;
    return d;
  }
  static std::map<char, std::string> make_drives(const std::string& root,
                                                 std::map<char, std::string> extra) {
    extra['C'] = root;
    return extra;
  }

  UiState& ui() { return session.ui; }
  ListBox* list(int id) { return window->list(id); }
  std::vector<std::string> lines(int id) {
    std::vector<std::string> out;
    for (int i = 0; i < list(id)->count(); ++i) out.push_back(list(id)->text(i).toStdString());
    return out;
  }
  // The row of the line named `name`, ASCII case ignored as the volume and the host side
  // look names up (the Mac side spells names as the volume holds them); -1 when none.
  int row_named(int id, const std::string& name) {
    for (int i = 0; i < list(id)->count(); ++i) {
      const std::string line = list(id)->text(i).toStdString();
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos && equal_nocase(line.substr(0, tab), name)) return i;
    }
    return -1;
  }
  void double_click(int id, int row) {
    list(id)->setCurrentRow(row, QItemSelectionModel::NoUpdate);
    window->dispatch(id, 2);
  }
  void focus(int id) { window->dispatch(id, 4); }

  Session session;
  MessageScript script;
  std::unique_ptr<FrameWindow> window;
  std::function<int(QDialog&)> dialog_answer;
  bool started = false;
};

}  // namespace ferry::test

// Program entry of ferrydisk: the single-instance rule, the session, the main window and
// the message loop.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "ui/disk_images.h"
#include "ui/frame_window.h"
#include "ui/help_file.h"
#include "ui/instance_lock.h"
#include "ui/session.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ferrydisk"));

  std::string error;
  QStringList args = QApplication::arguments();
  args.removeFirst();
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::printf("%s\n", ferry::kUsage);
    return 0;
  }
  auto images = ferry::parse_drive_arguments(args, &error);
  if (!images) {
    std::fprintf(stderr, "ferrydisk: %s\n%s\n", error.c_str(), ferry::kUsage);
    return 2;
  }

  // A second instance is refused with a task-modal message box without owner.
  ferry::InstanceLock lock;
  ferry::ReportState no_window;
  ferry::QtReportSink ownerless(&no_window);
  if (!ferry::claim_single_instance(lock, ferry::instance_lock_path(), ownerless)) return 0;

  // Without arguments drive A: holds a diskette of the user's own, made on first use.
  std::string made_default;
  if (images->empty()) {
    const std::string path = ferry::default_image_path();
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    (*images)[0] = path;
    if (!QFileInfo::exists(QString::fromStdString(path))) made_default = path;
  }
  ferry::Session session(*images);
  if (!made_default.empty())
    ferry::create_blank_diskette(session.drives, 0, made_default);
  session.ui.help_path = ferry::help_file_path(QApplication::applicationFilePath()).toStdString();
  ferry::FrameWindow window(session.ui);
  if (!window.create()) return 0;
  window.show_started();
  return app.exec();
}

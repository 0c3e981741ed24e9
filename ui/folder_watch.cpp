// The watched host folder of the DOS side.
#include "ui/folder_watch.h"

namespace ferry {

namespace {
constexpr int kSettleMs = 150;  // changes closer together than this are read as one
}

FolderWatch::FolderWatch(std::function<void()> changed, std::function<bool()> busy, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), busy_(std::move(busy)) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
  connect(&settle_, &QTimer::timeout, this, [this] { pending(); });
}

void FolderWatch::follow(const QString& host_folder) {
  // A folder removed (and perhaps made again) has left the watcher.
  if (host_folder == folder_ && watcher_.directories().contains(folder_)) return;
  if (!folder_.isEmpty()) watcher_.removePath(folder_);
  folder_ = host_folder;
  settle_.stop();
  if (!folder_.isEmpty() && !watcher_.addPath(folder_)) folder_.clear();
}

void FolderWatch::pending() {
  if (busy_ && busy_()) {
    settle_.start();
    return;
  }
  if (changed_) changed_();
}

}  // namespace ferry

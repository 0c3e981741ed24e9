// The host folder the DOS side shows, watched: a file another program makes, renames or
// removes there shows in the list without leaving and re-entering the folder.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace ferry {

class FolderWatch : public QObject {
 public:
  // changed: called once a burst of changes has settled; busy: true while the list must
  // not change under an action (a dialog open, a selection being walked), the call then
  // waits until it is false.
  FolderWatch(std::function<void()> changed, std::function<bool()> busy, QObject* parent);

  // Watches host_folder (an empty one: nothing).
  void follow(const QString& host_folder);
  QString folder() const { return folder_; }

 private:
  void pending();

  QFileSystemWatcher watcher_;
  QTimer settle_;
  QString folder_;
  std::function<void()> changed_;
  std::function<bool()> busy_;
};

}  // namespace ferry

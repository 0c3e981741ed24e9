// The single-instance rule: a lock file in the user's runtime folder, held while the
// program runs.
#pragma once

#include <string>

#include "engine/report.h"

namespace ferry {

// Holds an exclusive lock on `path` from acquire() until destruction.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the lock; false when another instance holds it
  // (or the file cannot be opened, which is treated as no other instance: true).
  bool acquire(const std::string& path);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Where the lock lives: $XDG_RUNTIME_DIR/ferrydisk.lock, or a per-user file in the
// temporary folder when there is no runtime folder.
std::string instance_lock_path();

// The start's first step: takes the lock at `path`; when another instance holds it,
// shows "Ferrydisk already existing." (stop icon) through `sink` and returns false.
bool claim_single_instance(InstanceLock& lock, const std::string& path, ReportSink& sink);

}  // namespace ferry

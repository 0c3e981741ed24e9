// A host file written under a temporary name beside its destination and given the
// destination's name only once it is complete: a copy that fails part way leaves the
// file that was there before as it was, and no partial file anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_fs.h"

namespace ferry {

class StagedFile {
 public:
  // Creates the temporary file ".NAME.ferry-XXXXXX" in the folder of host path
  // `destination` (NAME its last component, shortened when the temporary name would be
  // too long for the folder). What may stand at the destination is nothing or a regular
  // file this process may write; anything else (a directory, a symbolic link, a device,
  // a pipe) is refused, as is a file that may not be written, so that no copy replaces
  // what it could not have written. The temporary file takes the permission bits of the
  // file it is to replace. null on failure (errno kept).
  static std::unique_ptr<StagedFile> create(const std::string& destination);

  // Removes the temporary file unless commit() has renamed it.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Bytes written, or -1.
  std::int64_t write(const void* buf, std::size_t n);
  // Flushes and closes the temporary file and renames it over the destination. 0, or
  // -1 when a write, the close or the rename failed; the temporary file is then
  // removed and the destination stays as it was. A second call gives -1.
  int commit();

  const std::string& temporary_path() const { return temporary_; }

 private:
  StagedFile(std::unique_ptr<HostFile> file, std::string temporary, std::string destination)
      : file_(std::move(file)), temporary_(std::move(temporary)), destination_(std::move(destination)) {}

  std::unique_ptr<HostFile> file_;  // null once closed
  std::string temporary_;
  std::string destination_;
  bool failed_ = false;  // a write failed: the commit must not rename
  bool done_ = false;    // committed, or given up and removed
};

}  // namespace ferry

// A host file written out of sight and given its destination's name only once it is
// complete: a copy that fails part way leaves the file that was there before as it was,
// and no partial file anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_fs.h"

namespace ferry {

// How a staged file for a new name is made. `unnamed_first`: a file without a name in
// the destination's folder (O_TMPFILE), linked under the name when complete (from its
// descriptor, or through /proc/self/fd where the kernel refuses that); where the
// folder's file system or the kernel refuses such files, or /proc/self/fd is missing,
// a temporary file beside it, as for a replacement. The other two have those refusals
// happen on any host: `unnamed_through_proc` the link from the descriptor,
// `unnamed_refused` the file without a name.
enum class Staging { unnamed_first, unnamed_through_proc, unnamed_refused };

class StagedFile {
 public:
  // Stages a file for host path `destination`. What may stand at the destination is
  // nothing or a regular file this process may write; anything else (a directory, a
  // symbolic link, a device, a pipe) is refused, as is a file that may not be written,
  // so that no copy replaces what it could not have written. A file that replaces
  // another is written under the temporary name ".NAME.ferry-XXXXXX" in the destination's
  // folder (NAME its last component, shortened when the temporary name would be too
  // long for the folder) and takes the permission bits of the file it replaces; a file
  // for a new name has no name at all until its commit (see Staging), so that nothing
  // of it is left when the process is killed. null on failure (errno kept).
  static std::unique_ptr<StagedFile> create(const std::string& destination,
                                            Staging staging = Staging::unnamed_first);

  // Removes the temporary file unless commit() has given it its name.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Bytes written (all n), or -1. Small writes are gathered into one system call.
  std::int64_t write(const void* buf, std::size_t n);
  // Writes what is gathered, gives the file `modify_time` (seconds since 1970) as its
  // modification and access time when one is given, and puts it under the destination's
  // name: a file without a name is linked under it, and refused (EEXIST) when something
  // has appeared there since the file was staged; a temporary file is renamed over the
  // destination. 0, or -1 when a write, the time, the link, the rename or the close
  // failed; the file is then removed and the destination stays as it was. A second call
  // gives -1.
  int commit(const std::int64_t* modify_time = nullptr);

  // The temporary file's path, empty for a file without a name.
  const std::string& temporary_path() const { return temporary_; }

 private:
  StagedFile(int fd, std::string temporary, std::string destination, Staging staging)
      : fd_(fd), temporary_(std::move(temporary)), destination_(std::move(destination)), staging_(staging) {}

  bool flush();
  // Puts the open file under the destination's name; 0 or -1 (errno set).
  int place();

  int fd_;                 // -1 once closed
  std::string temporary_;  // empty: the file has no name
  std::string destination_;
  Staging staging_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // kHostStreamBuffer bytes, made by the first small write
  std::size_t buffered_ = 0;
  int write_error_ = 0;  // the errno of a write that failed: the commit must not place the file
  bool done_ = false;    // committed, or given up and removed
};

}  // namespace ferry

// The mounted volume as the host file system sees it: host paths ("/Docs/a.txt") resolved
// to Mac directories and files, and each file operation of the FUSE front end done through
// the engine, answered with 0 or a negative errno. Files opened for writing are staged in
// a host file (the data fork copied there unless truncated); the stage goes back into the
// data fork through the engine's copy to the Mac at flush (each close), fsync and
// release. Every change reaches the image as the engine writes it, in its crash-safe
// order; fsync and sync_all also sync the image to its disk. Not re-entrant: one
// operation at a time.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace ferry {

// A host path resolved on the volume.
struct MountNode {
  bool directory = false;
  std::uint32_t parent = 0;      // the directory holding it (1 for the root)
  std::string name;              // its Mac name as the catalog spells it
  std::uint32_t dir_id = 0;      // a directory's own ID
  std::vector<std::string> dirs; // the Mac names from the root to `parent`
};

class MountVolume {
 public:
  // `ctx` has the volume open; `stage_dir` is a private host folder for the stages.
  MountVolume(CliContext& ctx, std::string stage_dir);
  ~MountVolume();

  // A host name component as the volume's bytes (':' stands for '/'): -EILSEQ when Mac
  // Roman cannot hold it, -ENAMETOOLONG over 31 characters, -EINVAL with a NUL.
  int mac_name_of(const std::string& host, std::string& mac) const;
  // A Mac name as a host name component ('/' shown as ':').
  std::string host_name_of(const std::string& mac) const;

  int resolve(const std::string& path, MountNode& out);

  int getattr(const std::string& path, struct stat& st);
  int readdir(const std::string& path, const std::function<void(const std::string&)>& add);
  int statfs(struct statvfs& st);

  int open(const std::string& path, int flags, std::uint64_t& fh);
  int create(const std::string& path, std::uint64_t& fh);
  int read(std::uint64_t fh, char* buf, std::size_t size, std::int64_t offset);
  int write(std::uint64_t fh, const char* buf, std::size_t size, std::int64_t offset);
  int truncate(const std::string& path, const std::uint64_t* fh, std::int64_t size);
  int flush(std::uint64_t fh);
  // flush, then the image synced to its disk.
  int fsync(std::uint64_t fh);
  int release(std::uint64_t fh);

  int mkdir(const std::string& path);
  int unlink(const std::string& path);
  int rmdir(const std::string& path);
  int rename(const std::string& from, const std::string& to, unsigned int flags);
  int utimens(const std::string& path, const struct timespec tv[2]);
  int chmod(const std::string& path, mode_t mode);

  // The Finder's metadata as extended attributes (mount_xattrs.cpp), as macOS names them:
  // "user.com.apple.FinderInfo" (32 bytes, type and creator first) and
  // "user.com.apple.ResourceFork" (the resource fork), listed where not empty.
  int getxattr(const std::string& path, const std::string& name, std::string& value);
  int listxattr(const std::string& path, std::vector<std::string>& names);
  int setxattr(const std::string& path, const std::string& name, const std::string& value,
               int flags);
  int removexattr(const std::string& path, const std::string& name);

  // Commits every staged file and syncs the image.
  int sync_all();
  bool read_only() const;

 private:
  struct OpenFile;
  // Makes directory `dirs` (names from the root) current. 0 or -errno.
  int enter(const std::vector<std::string>& dirs);
  // Splits a host path into Mac names. 0 or -errno.
  int split(const std::string& path, std::vector<std::string>& names) const;
  // The parent of `path` entered and the leaf's Mac name. 0 or -errno.
  int enter_parent(const std::string& path, MountNode& out);
  // Copies the data fork of the file into a new stage (the first `keep` bytes, all with
  // a negative keep). 0 or -errno.
  int make_stage(OpenFile& f, std::int64_t keep);
  // The stage back into the data fork. 0 or -errno.
  int commit(OpenFile& f);
  int refuse_locked(const MountNode& node);
  // A new or emptied file written from its first byte on goes straight into its data
  // fork through a fork writer, without a stage; anything else than the next write, a
  // look at its attributes or its close ends that (the fork is finished and staged
  // afresh when more comes).
  int start_stream(OpenFile& f);
  int end_stream(OpenFile& f);
  int end_streams();
  // Stages the file afresh from its data fork after a stream ended. 0 or -errno.
  int ensure_stage(OpenFile& f);
  OpenFile* staged_for(const std::string& path);
  int failure_errno(std::int64_t wanted_bytes);
  // A host file's bytes into fork `selector` of file `node` (its directory entered).
  int copy_into_fork(const MountNode& node, const std::string& host_path, ForkSelector selector,
                     std::int64_t size);
  int resource_fork(const MountNode& node, std::string& value);

  CliContext& ctx_;
  std::string stage_dir_;
  std::uint64_t next_fh_ = 1;
  std::uint64_t stage_serial_ = 0;
  std::map<std::uint64_t, std::unique_ptr<OpenFile>> files_;
};

}  // namespace ferry

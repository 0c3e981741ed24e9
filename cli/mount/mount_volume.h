// The mounted volume as the host file system sees it: host paths ("/Docs/a.txt") resolved
// to Mac directories and files, and each file operation of the FUSE front end done through
// the engine's typed interface, answered with 0 or a negative errno. A new or emptied file
// written in order from its first byte goes straight into its data fork; any other file
// opened for writing is staged in a host file (the data fork copied there unless
// truncated), which goes back into the data fork at flush (each close), fsync and
// release. The whole mount is one batch of the engine: settle() writes each operation's
// changes back to the image as it ends, in the engine's crash-safe order; fsync and
// sync_all also sync the image to its disk. Not re-entrant: one operation at a time.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/volume.h"

namespace ferry {

// The most bytes the kernel hands over in one read or write request, and the I/O size
// the files show (st_blksize), so that cp and the like use requests that large.
inline constexpr unsigned kHostIoSize = 1u << 20;

// A host path resolved on the volume.
struct MountNode {
  bool directory = false;
  bool root = false;
  engine::MacPath path;  // the Mac names from the root (empty for the root)
  engine::Entry entry;   // its catalog details (the root's too)
};

struct MountSettings {
  std::string stage_dir;     // a private host folder for the stages
  bool raw_names = false;    // names pass as bytes, without Mac Roman <-> UTF-8
  // Each file with Finder information or a resource fork also shows its AppleDouble
  // header file "._NAME" (mount_apple_double.cpp).
  bool apple_double = false;
};

class MountVolume {
 public:
  // `vol` is open for the whole mount, a batch begun (see settle).
  MountVolume(engine::Volume& vol, MountSettings settings);
  ~MountVolume();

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
  // Whether open file `fh` is made by the mount (an AppleDouble header file): read and
  // written past the kernel's page cache.
  bool made_up(std::uint64_t fh) const;

  int mkdir(const std::string& path);
  int unlink(const std::string& path);
  int rmdir(const std::string& path);
  int rename(const std::string& from, const std::string& to, unsigned int flags);
  int utimens(const std::string& path, const struct timespec tv[2]);
  int chmod(const std::string& path, mode_t mode);

  // The Finder's metadata as extended attributes (mount_xattrs.cpp), as macOS names them:
  // "user.com.apple.FinderInfo" (32 bytes, type and creator first; folders too) and
  // "user.com.apple.ResourceFork" (the resource fork), listed where not empty.
  int getxattr(const std::string& path, const std::string& name, std::string& value);
  int listxattr(const std::string& path, std::vector<std::string>& names);
  int setxattr(const std::string& path, const std::string& name, const std::string& value,
               int flags);
  int removexattr(const std::string& path, const std::string& name);

  // Commits every staged file and syncs the image.
  int sync_all();
  // The end of one operation of the kernel: what it changed is written back to the
  // image, in the engine's crash-safe order. The changes of a file's creation and of
  // its writes in order stay in the cache until its close (flush), fsync or any other
  // operation. 0 or -EIO.
  int settle();
  bool read_only() const { return read_only_; }

 private:
  struct OpenFile;
  // Splits a host path into Mac names. 0 or -errno.
  int split(const std::string& path, engine::MacPath& names) const;
  std::string host_name_of(const std::string& mac) const;
  // Copies the data fork of the file into a new stage (the first `keep` bytes, all with
  // a negative keep). 0 or -errno.
  int make_stage(OpenFile& f, std::int64_t keep);
  // The stage back into the data fork. 0 or -errno.
  int commit(OpenFile& f);
  // A new or emptied file written from its first byte on goes straight into its data
  // fork through the engine's fork writing, without a stage; anything else than the next
  // write, a look at its attributes or its close ends that (the fork is finished and
  // staged afresh when more comes).
  int start_stream(OpenFile& f);
  int end_stream(OpenFile& f);
  int end_streams();
  // Stages the file afresh from its data fork after a stream ended. 0 or -errno.
  int ensure_stage(OpenFile& f);
  // Whether host path `path` names the entry `base` names (the catalog takes names
  // whatever their case), or with `or_below` also an entry inside folder `base`.
  bool within(const std::string& path, const std::string& base, bool or_below) const;
  bool same_entry(const std::string& a, const std::string& b) const { return within(a, b, false); }
  // The open file staged for host path `path` (its name in any case), if any.
  OpenFile* staged_for(const std::string& path);
  // Keeps `f` open under a new handle, which it returns.
  std::uint64_t keep_open(std::unique_ptr<OpenFile> f);
  // Host file `host_path` into the data fork of file `path`. 0 or -errno.
  int copy_into_data_fork(const engine::MacPath& path, const std::string& host_path);
  int resource_fork(const MountNode& node, std::string& value);
  // Replaces the resource fork of file `node` with `value`, its modification date kept.
  int store_resource_fork(const MountNode& node, const std::string& value);

  // The AppleDouble header files (mount_apple_double.cpp). Whether `path` is one: 1 with
  // the path of its file in `target`, 0 not (a Mac entry of that name stays itself), or
  // -errno.
  int double_of(const std::string& path, std::string& target);
  // An open header file `path` of file `target`, its bytes not yet read.
  static std::unique_ptr<OpenFile> open_double(const std::string& path, const std::string& target);
  static std::string double_name_of(const std::string& host_name);
  // Whether file `entry` shows a header file.
  static bool shows_double(const engine::Entry& entry);
  // File `target` when it has a header file to show, else -ENOENT.
  int double_file(const std::string& target, MountNode& node);
  int double_getattr(const std::string& target, struct stat& st);
  // The header file's bytes, made from file `target`.
  int double_read(const std::string& target, std::string& bytes);
  // Header file bytes written: the Finder information, dates and resource fork they give
  // into file `target` (a folder takes the Finder information and dates). For a file
  // not there yet they are kept until it is made (apply_pending), or with
  // `make_missing` it is made empty at once. -EINVAL when they are no AppleDouble
  // header file.
  int double_apply(const std::string& target, const std::string& bytes, bool make_missing = false);
  // The header file kept for `path`, if any, into the file or folder now made there.
  int apply_pending(const std::string& path);
  // Every header file still kept, its file made empty.
  int apply_all_pending();
  // The header file removed: file `target` without resource fork and Finder information.
  int double_clear(const std::string& target);
  // The data fork of file `path` whole.
  int file_bytes(const std::string& path, std::string& bytes);

  // A stat with the owner (the user who mounted) and the I/O size filled in.
  void start_stat(struct stat& st) const;
  // Its times from an HFS modification date (the local wall-clock time).
  static void set_times(struct stat& st, std::uint32_t modified);

  engine::Volume& vol_;
  MountSettings settings_;
  bool read_only_ = false;
  std::uint64_t next_fh_ = 1;
  std::uint64_t stage_serial_ = 0;
  std::map<std::uint64_t, std::unique_ptr<OpenFile>> files_;
  std::map<std::string, std::string> pending_doubles_;  // by the host path of their file
  uid_t uid_;
  gid_t gid_;
};

// The errno of an engine failure.
int errno_of(const engine::Error& error);

}  // namespace ferry

// The DOS side: DOS drive letters mapped to host folders, backslash paths, names looked
// up without regard to ASCII case, DOS attributes from host metadata, free space.
// It stands in for the DOS file services the file operations and the window use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/dos_path.h"

namespace ferry {

// DOS attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

struct DosDirEntry {
  std::string name;            // as stored on the host
  std::uint8_t attributes = 0;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;      // seconds since 1970
};

// The stream buffer of a file opened for a copy, read or written whole in chunks of a
// few KiB: one system call per buffer instead of one per chunk.
inline constexpr std::size_t kHostStreamBuffer = 64 * 1024;

// An open host file. Closed by its destructor.
class HostFile {
 public:
  explicit HostFile(std::FILE* f) : f_(f) {}
  // The same with a stream buffer of buffer_size bytes of its own, set before any
  // transfer: one system call per buffer for a file read or written whole.
  HostFile(std::FILE* f, std::size_t buffer_size);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  // Bytes read (short only at the end), or -1.
  std::int64_t read(void* buf, std::size_t n);
  // Bytes written, or -1.
  std::int64_t write(const void* buf, std::size_t n);
  std::int64_t size();
  // Flushes and closes; 0, or -1 when buffered data could not be written.
  int close();

 private:
  std::FILE* f_;
  std::unique_ptr<char[]> buffer_;  // outlives the stream, which the destructor closes
};

class StagedFile;

class HostFs {
 public:
  // drives: letter ('A'..'Z', upper case) to host folder. On POSIX C: is "/" unless
  // the map says otherwise. The current drive starts as C: and its directory as the
  // host's working directory when that lies under C:'s folder, else "\".
  explicit HostFs(std::map<char, std::string> drives = {});

  const std::map<char, std::string>& drives() const { return drives_; }
  bool has_drive(char letter) const;

  char current_drive() const { return drive_; }
  // The current directory of a drive without its letter: "\" or "\GAMES\DATA".
  std::string current_directory(char letter) const;
  std::string current_directory() const { return current_directory(drive_); }
  // 0, or -1 when the drive is not mapped.
  int set_drive(char letter);
  // Changes the current directory (absolute "\X", relative "X", "..", with or without a
  // drive letter). 0, or -1 when it does not exist.
  int change_directory(const std::string& dos_path);

  // A DOS path made absolute: "C:\DIR\NAME" from a name relative to the current directory,
  // "." and ".." resolved. Empty when the path is empty or climbs above its drive root.
  std::string absolute(const std::string& dos_path) const;
  // The host path of an existing DOS path, each component matched exactly first and then
  // without regard to ASCII case. nullopt when some component does not exist.
  std::optional<std::string> resolve(const std::string& dos_path) const;
  // The host path where a new file or directory of that DOS path would go: the parent
  // resolved, the last component kept as given (or the existing entry's spelling).
  // nullopt also when the path as written ends in "." or "..", or names a drive root.
  std::optional<std::string> resolve_new(const std::string& dos_path) const;

  // Entries of a DOS directory whose attributes pass: an entry with any of hidden,
  // system, directory set is listed only when the mask has that bit (as DOS find-first).
  // "." and ".." are never listed, nor names holding a backslash (no DOS path reaches
  // them). Sorted by name. nullopt when the directory does not exist.
  // Attributes: directories 0x10; regular files archive, plus read-only when this process
  // may not write them; other kinds (devices, sockets, broken links) system; hidden for
  // names that start with a dot.
  std::optional<std::vector<DosDirEntry>> list(const std::string& dos_dir, std::uint8_t mask) const;
  // Attributes of an existing path, nullopt when absent.
  std::optional<DosDirEntry> stat(const std::string& dos_path) const;

  // 0, or -1 (errno kept). remove_directory refuses a drive root and anything but a
  // directory, delete_file a directory.
  int make_directory(const std::string& dos_path);
  int remove_directory(const std::string& dos_path);
  int delete_file(const std::string& dos_path);

  // Opens an existing regular file for reading. null on failure.
  std::unique_ptr<HostFile> open_read(const std::string& dos_path) const;
  // Creates or truncates a file (never a directory, never through a symbolic link).
  // null on failure.
  std::unique_ptr<HostFile> create(const std::string& dos_path);
  // A file for that DOS path that appears under its name only when complete: written
  // under a temporary name in the same folder and renamed over the path by
  // StagedFile::commit (host/staged_file.h), removed when given up. Refused (null) as
  // create refuses, and also over a symbolic link, a device, a pipe or a file this
  // process may not write.
  std::unique_ptr<StagedFile> create_staged(const std::string& dos_path);

  // The host path of the drive's folder, or empty when the drive is not mapped.
  std::string drive_folder(char letter) const;

  // Free bytes of the drive's file system; 0 when unknown.
  std::uint64_t free_space(char letter) const;
  // The drive's volume label: the host folder's last component in upper case, at most 11
  // characters besides its dots.
  std::string volume_label(char letter) const;

 private:
  // A parsed DOS path, nullopt when it climbs above its drive root or is empty.
  std::optional<DosPath> parse(const std::string& dos_path) const;
  // The host path of a parsed path and the host's spelling of each part (exact match
  // first, then without regard to ASCII case); nullopt when some part does not exist.
  std::optional<std::string> locate(const DosPath& p, std::vector<std::string>* spelled) const;

  std::map<char, std::string> drives_;
  std::map<char, std::string> cwd_;
  char drive_ = 'C';
};

}  // namespace ferry

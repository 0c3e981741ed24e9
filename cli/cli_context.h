// What every verb of ferry shares: the global options, the volume's engine handle, the
// host services, name conversion, Mac paths, and the exit status.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/argument_runs.h"
#include "engine/volume.h"
#include "host/host_fs.h"

namespace ferry {

// Exit statuses of ferry.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the engine (or the host) reported a failure
inline constexpr int kExitUsage = 2;    // the command line was wrong

struct GlobalOptions {
  std::string image;
  int partition = 1;        // which Apple_HFS partition of a cartridge image, from 1
  bool raw_names = false;   // names pass as bytes, without Mac Roman <-> UTF-8
  bool wait = false;        // wait for an image another program holds, rather than fail
};

// How a verb opens the image: verbs that only read never change it, not even its
// modification time; the volume then mounts write-protected.
enum class OpenMode { read_only, read_write };

class CliContext {
 public:
  CliContext();
  ~CliContext();
  CliContext(const CliContext&) = delete;
  CliContext& operator=(const CliContext&) = delete;

  GlobalOptions options;
  int exit_code = kExitOk;
  // The runs of put's host paths that CLI11 parsed as one stand-in each (main.cpp).
  ArgumentRuns argument_runs;

  // Opens the image through the engine's typed interface: Volume::open with the lock
  // (shared for read_only, exclusive for read_write; --wait waits), the partition and
  // the drive, then begins the verb's batch, written back when the verb syncs or ends.
  // Warnings on the way go to standard error. On failure the message is on standard
  // error and the result is the exit status to end with; 0 when the volume is mounted.
  int open_volume(OpenMode mode);
  // The volume open_volume opened.
  engine::Volume& mac() { return *mac_; }
  // The engine's failure as ferry shows it: the volume layer's own report as it is, any
  // other message after "ferry: " (`subject` and ": " before it when given); an image
  // replaced under the run has said so already. Returns kExitFailure.
  int report(const engine::Error& e, const std::string& subject = {});

  // Writes back what the verb's operations changed so far and makes it durable (with a
  // DiskCopy image's new checksum). Returns 0, or 1 after a message. Whatever is left
  // when the context ends is written back and synced then.
  int close();
  // Makes what was written so far durable, as close() does, in the middle of a verb.
  // Returns 0, or 1 after a message.
  int sync() { return close(); }

  HostFs& host() { return *host_; }

  // "ferry: <text>" on standard error. Returns `status`.
  int fail(const std::string& text, int status = kExitFailure);

  // A name typed on the command line as the volume's bytes; nullopt (after a message)
  // when Mac Roman cannot hold it.
  std::optional<std::string> to_mac(const std::string& typed);
  // A Mac name typed on the command line (or a host file's name) as the volume's bytes:
  // to_mac, then refused as a usage error (after a message, nullopt) when the volume
  // cannot store it whole: more than 31 characters, or a NUL.
  std::optional<std::string> to_mac_name(const std::string& typed);
  // The message for a Mac name (as the volume's bytes) that cannot be stored whole, and
  // kExitUsage; 0 when it can. `typed` is the name as the user gave it.
  int refuse_unstorable_name(const std::string& mac, const std::string& typed);
  // A name of the volume in UTF-8 (or its bytes with --raw-names).
  std::string from_mac(const std::string& mac) const;
  // A name of the volume as a line of output shows it: from_mac with its control
  // characters and backslashes escaped (name_escapes.h); unchanged with --raw-names.
  std::string shown(const std::string& mac) const;

  // The names of a Mac path "A:B:C" from the root: "" and ":" are the root, and empty
  // components (a leading or trailing ':') are skipped. Each name is taken as shown()
  // prints it: escapes undone, then converted.
  std::optional<std::vector<std::string>> split_path(const std::string& typed);
  // Makes the directory of `names` (from split_path) current, from the root.
  // Returns 0, or the exit status after the error report.
  int change_to(const std::vector<std::string>& names);
  // The current directory's own ID.
  std::uint32_t current_directory_id();

 private:
  std::unique_ptr<HostFs> host_;
  std::unique_ptr<engine::Volume> mac_;  // what open_volume opened
};

}  // namespace ferry

// What the copy and directory verbs of ferry share: Mac paths split into a directory and
// a name, the entries of the current Mac directory, host paths as DOS paths, the
// settings the window would use (without its questions), and the write-protect refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "files/settings.h"

namespace ferry {

// One entry of the current Mac directory as the listing command gives it.
struct MacEntry {
  bool directory = false;
  std::string name;          // as the catalog spells it (Mac Roman)
  std::uint32_t data_length = 0;      // or the valence of a directory
  std::uint32_t resource_length = 0;
};

// Splits a typed Mac path "A:B:NAME" into its directory names and its last name, and
// makes that directory current. Returns 0 with leaf set, or the exit status after a
// message (a path without a last name is a usage error).
int enter_parent(CliContext& ctx, const std::string& typed, std::string& leaf);

// The entry of the current directory named `name` (case ignored as the catalog ignores it,
// also for accented letters; an exact match preferred). nullopt when there is none; a
// listing failure is reported and sets status.
std::optional<MacEntry> find_entry(CliContext& ctx, const std::string& name, int& status);

// The file a typed Mac path names, with its directory made current (enter_parent, then
// find_entry). Returns 0 with `file` set, or the exit status after a message: no such
// entry, or a directory.
int find_mac_file(CliContext& ctx, const std::string& typed, MacEntry& file);

// A host path as the DOS path that names it through the host side's drive map
// ("C:\home\me\file"). nullopt when no drive's folder holds it or a component cannot be
// written in a DOS path (it holds a backslash).
std::optional<std::string> dos_path_of(const HostFs& host, const std::string& host_path);
// The same for a path already free of symbolic links, "." and ".." (as realpath gives).
std::optional<std::string> dos_path_of_real(const HostFs& host, const std::string& real_path);

// The built-in settings, or with `read_options` those of the window's options file, with
// the command line's rules on top: names are made without asking and existing files are
// replaced.
Settings verb_settings(bool read_options = false);

// Makes Mac folder `names` (a path from the root whose parent exists) unless a folder of
// that name is there already; `host` names the host folder it comes from in messages.
// Returns 0, or the exit status after a message (a file of that name, a full volume).
int ensure_mac_folder(CliContext& ctx, const std::vector<std::string>& names,
                      const std::string& host);

// When the mounted volume is write-protected: the message and kExitFailure; else 0.
int refuse_write_protected(CliContext& ctx);

}  // namespace ferry

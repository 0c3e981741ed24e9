// What the copy and directory verbs of ferry share: Mac paths split into a directory and
// a name, the entries of the current Mac directory, host paths as DOS paths (from
// host/host_paths.h), and the write-protect refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "host/host_paths.h"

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

// Whether the catalog takes the two Mac Roman names for one name (case folded also for
// the accented letters, accents significant).
bool same_catalog_name(const std::string& a, const std::string& b);

// The entry of the current directory named `name` (case ignored as the catalog ignores it,
// also for accented letters; an exact match preferred). nullopt when there is none; a
// listing failure is reported and sets status.
std::optional<MacEntry> find_entry(CliContext& ctx, const std::string& name, int& status);

// The file a typed Mac path names, with its directory made current (enter_parent, then
// find_entry). Returns 0 with `file` set, or the exit status after a message: no such
// entry, or a directory.
int find_mac_file(CliContext& ctx, const std::string& typed, MacEntry& file);

// Makes Mac folder `names` (a path from the root whose parent exists) unless a folder of
// that name is there already; `host` names the host folder it comes from in messages.
// Returns 0, or the exit status after a message (a file of that name, a full volume).
int ensure_mac_folder(CliContext& ctx, const std::vector<std::string>& names,
                      const std::string& host);

// When file `name` (the volume's bytes) of directory `dir_id` is locked and `force` is not
// given: "<typed>: file is locked" and kExitFailure; else 0 (also when no such file is there).
int refuse_locked(CliContext& ctx, std::uint32_t dir_id, const std::string& name,
                  const std::string& typed, bool force);

// When the mounted volume is write-protected: the message and kExitFailure; else 0.
int refuse_write_protected(CliContext& ctx);

}  // namespace ferry

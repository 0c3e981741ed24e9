// DOS path text: drive prefixes, backslash (or slash) separators, "." and ".." resolved
// against a current drive and directory, and the test for a name that stays inside its
// folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ferry {

// An absolute DOS path: a drive letter (upper case) and the components below its root.
struct DosPath {
  char drive = 'C';
  std::vector<std::string> parts;
};

// Parses a DOS path ("C:\A\B", "C:B", "\A", "A\B", "..\A") against the current drive and
// the current directory of each drive (cwd_of(letter) gives "\" or "\A\B"). "." parts are
// dropped and ".." takes the part before it away. nullopt when ".." would climb above the
// drive root, or for an empty text.
std::optional<DosPath> dos_path_parse(const std::string& text, char current_drive,
                                      const std::function<std::string(char)>& cwd_of);

// "C:\A\B", or "C:\" for the root.
std::string dos_path_text(const DosPath& p);
// "\A\B", or "\" for the root.
std::string dos_dir_text(const DosPath& p);

// Splits at '\' and '/', dropping empty parts (no "." or ".." handling).
std::vector<std::string> dos_split(const std::string& text);

// True when name is one plain entry name: not empty, not "." or "..", and without '\',
// '/' or NUL, so that it cannot name anything outside the folder it is put in.
bool dos_name_is_plain(const std::string& name);

// The last component as written in text (after the last separator), before any
// resolution: "..", "." or a name.
std::string dos_last_written(const std::string& text);

}  // namespace ferry

// Destination names for a copy: a Mac name made a DOS 8.3 name (plain copy) or a side
// file base of at most 8 characters (full Mac copy), a DOS name made a Mac name, the
// probes for what is already there, and the questions about conflicts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/batch_names.h"
#include "files/settings.h"
#include "host/host_fs.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry {

// Outcomes of a name request.
inline constexpr std::int16_t kNameGo = 0;     // go ahead with the name delivered
inline constexpr std::int16_t kNameSkip = 1;   // skip this file, go on with the next
inline constexpr std::int16_t kNameStop = -1;  // stop the whole batch

// Outcomes of an existence probe.
inline constexpr std::int16_t kProbeNone = 0;        // nothing (Mac: or an empty data fork)
inline constexpr std::int16_t kProbeFile = 1;
inline constexpr std::int16_t kProbeDirectory = -1;

inline constexpr std::size_t kMaxTypedName = 31;

// The name-entry dialog as the naming sees it (the window's "fileName" dialog, a test
// script). The command line has none: it never asks.
class NameEntry {
 public:
  virtual ~NameEntry() = default;
  // Shows prompt over an empty entry field; the text typed, or nullopt on cancel.
  virtual std::optional<std::string> enter_name(const std::string& prompt) = 0;
};

// What a name request reads: the options as they are now, where questions go.
struct Naming {
  const Settings* settings = nullptr;  // required
  ReportState* report = nullptr;       // message boxes; null answers yes (or ok)
  NameEntry* entry = nullptr;          // null: a name request counts as cancelled
  // The DOS names earlier files of the batch went to (Mac to DOS): such a name counts as
  // an existing file and is replaced only when the user says so, whatever
  // ConfirmReplace says. Null: no batch to heed.
  const BatchNames* batch = nullptr;
};

// The plain copy's DOS name: illegal characters become blanks, blanks go, then base
// (to the first dot, at most 8) and extension (the dot and at most 3 more), or, without
// a dot, 8 characters, a dot and the next 3.
std::string dos_plain_name(const std::string& mac_name);
// The full Mac copy's base name (dots illegal too): the words run together when they
// hold 8 letters or fewer, else each word abbreviated in proportion to its length.
std::string dos_base_name(const std::string& mac_name);

// The host name of a Mac name kept whole (LongHostNames on): '/' as ':', '\' and control
// characters as '_' (the host's separator and the DOS paths' one, and what no list line
// could show).
std::string host_long_name(const std::string& mac_name);
// True when a whole name can be put in a host folder without leaving it: not empty, not
// "." or "..", no '\', '/' or control character, no ':' second (a drive in a DOS path).
bool host_long_name_is_safe(const std::string& name);

// True when name can be put in a DOS folder without leaving it: not empty, not "." or
// "..", no '\', '/', ':' or control character.
bool dos_name_is_safe(const std::string& name);

// Asks for a name with name proposed ("Enter destination filename for NAME:", followed
// by " (without extention)" when mac_to_dos). kNameGo with the typed text in name (a
// DOS name cut to 31 characters, a Mac name whole), or kNameStop when cancelled.
std::int16_t ask_name(const Naming& n, std::string& name, bool mac_to_dos);

// Probes a name relative to the host side's current directory: kProbeNone,
// kProbeDirectory for a directory, kProbeFile for anything else.
std::int16_t probe_dos_name(const HostFs& host, const std::string& name);
// Probes a name in the current Mac directory by its catalog key (compared as the copy
// will store it: at most 31 characters, ':' as '_', ASCII case ignored).
std::int16_t probe_mac_name(VolumeState& vs, const std::string& name);

// The DOS name for the Mac file mac_name (the plain name, or the base name of the side
// files with FullMacCopy on; with LongHostNames on the whole name for both, a typed name
// taken with its blanks), with the questions AutoNaming and ConfirmReplace call for,
// and the overwrite question for a name an earlier file of the batch took.
// A name that would leave the DOS folder is refused with "File transfer error." and
// kNameSkip. An empty dos_name with kNameGo means: skip the file without a message.
std::int16_t mac_to_dos_name(const Naming& n, const HostFs& host, const std::string& mac_name,
                             std::string& dos_name);

// The Mac name for the DOS file dos_name (a side file goes back to its base name), with
// the questions AutoNaming and ConfirmReplace call for. An empty mac_name with kNameGo
// means: skip the file without a message.
std::int16_t dos_to_mac_name(const Naming& n, VolumeState& vs, const std::string& dos_name,
                             std::string& mac_name);

}  // namespace ferry

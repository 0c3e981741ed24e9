// The destination name of one file of a copy batch: the probes for what is already
// there and the questions about it (overwrite, another name, a directory in the way).
#include <cstring>

#include "files/mount.h"
#include "files/name_lookup.h"
#include "files/name_mapping.h"
#include "files/side_files.h"
#include "files/text_util.h"
#include "volume/hfs_names.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {


std::string cut_at_blank(const std::string& s) { return s.substr(0, s.find(' ')); }

// A name that would leave the destination folder: the file is skipped with the
// transfer error.
std::int16_t refuse_unsafe(const Naming& n) {
  message_box(n.report, "File transfer error.", MsgButtons::ok, MsgIcon::exclamation);
  return kNameSkip;
}

// The Mac name as the copy stores it, for comparing with the listing.
std::string stored_mac_name(const std::string& name) {
  char legal[kCommandNameSize] = {};
  mac_name_from(name.c_str(), legal);
  return legal;
}

}  // namespace

std::int16_t ask_name(const Naming& n, std::string& name, bool mac_to_dos) {
  if (n.entry == nullptr) return kNameStop;
  std::string prompt = text_printf("Enter destination filename for %s:", name.c_str());
  if (mac_to_dos) prompt += " (without extention)";
  std::optional<std::string> typed = n.entry->enter_name(prompt);
  if (!typed) return kNameStop;
  // A DOS name is cut as the entry field would cut it; a Mac name stays whole, so that
  // the copy can refuse one the volume cannot store.
  name = mac_to_dos ? typed->substr(0, kMaxTypedName) : *typed;
  return kNameGo;
}

std::int16_t probe_dos_name(const HostFs& host, const std::string& name) {
  std::optional<DosDirEntry> e = host.stat(name);
  if (!e) return kProbeNone;
  return (e->attributes & kAttrDirectory) ? kProbeDirectory : kProbeFile;
}

std::int16_t probe_mac_name(VolumeState& vs, const std::string& name) {
  // The names that fold equal sit together in catalog order: one tree search finds them.
  if (volume_mount_check(vs, nullptr) < 0)
    return kProbeNone;
  NameMatch hit;
  if (catalog_find_name(vs, current_dir_id(vs), stored_mac_name(name), NameRule::ascii, hit) != 1)
    return kProbeNone;
  if (hit.directory) return kProbeDirectory;
  return hit.size1 != 0 ? kProbeFile : kProbeNone;
}

std::int16_t mac_to_dos_name(const Naming& n, const HostFs& host, const std::string& mac_name,
                             std::string& dos_name) {
  const Settings& s = *n.settings;
  const bool full = s.FullMacCopy != 0;
  const bool whole = s.LongHostNames != 0;
  // Whole names keep their blanks; 8.3 names end at the first one.
  auto typed_name = [whole](const std::string& t) { return whole ? t : cut_at_blank(t); };
  std::string name = whole ? host_long_name(mac_name) : full ? dos_base_name(mac_name) : dos_plain_name(mac_name);
  if (full) {
    if (s.AutoNaming == 0 && ask_name(n, name, true) == kNameStop) return kNameStop;
    name = typed_name(name);
  }
  for (;;) {
    dos_name.clear();
    if (name.empty()) return kNameGo;
    if (!(whole ? host_long_name_is_safe(name) : dos_name_is_safe(name))) return refuse_unsafe(n);
    std::string probed = full ? side_file_name(name, ForkSelector::data) : name;
    std::int16_t found = probe_dos_name(host, probed);
    // What an earlier file of the batch wrote is never written over unasked.
    const bool taken = n.batch != nullptr && n.batch->taken_by(name) != nullptr;
    if (taken && found == kProbeNone) found = kProbeFile;
    if (found == kProbeNone) {
      dos_name = name;
      return kNameGo;
    }
    if (found == kProbeDirectory) {
      MsgAnswer a = message_box(n.report, "Can not overwrite a directory!", MsgButtons::retry_cancel,
                                MsgIcon::exclamation);
      if (a != MsgAnswer::retry) return kNameSkip;
    } else {
      if (s.ConfirmReplace == 0 && !taken) {
        dos_name = name;
        return kNameGo;
      }
      MsgAnswer a = message_box(n.report,
                                text_printf("Overwrite existing DOS file %s ?", probed.c_str()),
                                MsgButtons::yes_no_cancel, MsgIcon::exclamation);
      if (a == MsgAnswer::yes) {
        dos_name = name;
        return kNameGo;
      }
      if (a != MsgAnswer::no) return kNameStop;
    }
    std::string typed = probed;
    if (ask_name(n, typed, true) == kNameStop) return kNameStop;
    name = typed_name(typed);
  }
}

std::int16_t dos_to_mac_name(const Naming& n, VolumeState& vs, const std::string& dos_name,
                             std::string& mac_name) {
  const Settings& s = *n.settings;
  std::string name = side_file_mac_name(dos_name);
  bool needs_probe = side_file_selector(dos_name) == ForkSelector::data;
  mac_name.clear();
  if (s.AutoNaming == 0) {
    if (ask_name(n, name, false) == kNameStop) return kNameStop;
    needs_probe = true;
  }
  if (name.empty() || !needs_probe) {
    mac_name = name;
    return kNameGo;
  }
  std::int16_t found = probe_mac_name(vs, name);
  if (found == kProbeDirectory) {
    message_box(n.report, "Can not overwrite a directory!", MsgButtons::ok, MsgIcon::exclamation);
    return kNameSkip;
  }
  if (found == kProbeFile && s.ConfirmReplace != 0) {
    MsgAnswer a = message_box(n.report, text_printf("Overwrite existing Mac file %s ?", name.c_str()),
                              MsgButtons::yes_no_cancel, MsgIcon::exclamation);
    if (a == MsgAnswer::no) {
      if (ask_name(n, name, false) == kNameStop) return kNameStop;
    } else if (a != MsgAnswer::yes) {
      return kNameStop;
    }
  }
  mac_name = name;
  return kNameGo;
}

}  // namespace ferry

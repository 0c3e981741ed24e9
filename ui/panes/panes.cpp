// The Mac side's pane: the path stack, the path text, and the listing turned into the
// file list and status lines; navigation by name through the command interface.
#include "ui/panes/panes.h"

#include <cstdint>
#include <cstring>

#include "engine/command.h"
#include "engine/drives.h"
#include "engine/pane_rules.h"
#include "engine/text.h"

namespace ferry {

namespace {

constexpr std::uint32_t kSectorBytes = 512;
constexpr std::size_t kMaxMacName = 31;

void tick_while_starting(ReportState* rs) {
  if (rs && !rs->main_window_ready) activity_tick(rs, 1);
}

// The no-volume display: everything emptied, a blank status line and the drive's line.
int no_volume_display(PaneState& ps, VolumeState& vs, PaneLines& out) {
  out = PaneLines{};
  out.status.push_back(" ");
  // A medium that holds another file system or map says what it holds.
  const bool named = !vs.foreign_medium.empty();
  if (named) message_box(vs.report, vs.foreign_medium, MsgButtons::ok, MsgIcon::stop);
  if (is_cartridge_drive(vs.drive)) {
    if (!named)
      message_box(vs.report, "Disk Unknown -- insert cartridge and reboot!", MsgButtons::ok, MsgIcon::stop);
    out.status.push_back(text_printf("        Not Mac disk in drive No. 0x%x ", vs.drive));
  } else {
    out.status.push_back(
        text_printf("        No Mac diskette in drive %c: ", vs.drive == 1 ? 'B' : 'A'));
    engine::note_mac_volume(vs, false);
  }
  engine::note_medium(vs, false);
  ps.mac_free = 0;
  return 0;
}

// The name column of an entry. A tab would end the column early and the line would name
// another file; a tab becomes ':', which no HFS name holds, so that such an entry reads
// back as a name that is not found rather than as a different file.
std::string mac_name_column(const std::string& name) {
  std::string column = name;
  for (char& c : column) {
    if (c == '\t') c = ':';
  }
  return column;
}

std::string mac_entry_line(const std::string& name, std::int16_t kind, std::int32_t size1,
                           std::int32_t size2) {
  std::string second = pad_size_column(text_printf(" %ld", static_cast<long>(size1)));
  std::string third = kind == 1 ? std::string("       <dir>")
                                : pad_size_column(text_printf(" %ld", static_cast<long>(size2)));
  return mac_name_column(name) + "\t" + second + "\t" + third;
}

}  // namespace

std::string pad_size_column(const std::string& formatted) {
  constexpr std::size_t kColumnWidth = 8;
  if (formatted.size() >= kColumnWidth) return formatted;
  return std::string(2 * (kColumnWidth - formatted.size()), ' ') + formatted;
}

// ---- Path stack ------------------------------------------------------------------------

void path_create_root(PaneState& ps) {
  ps.path.clear();
  ps.path.push_back(PathNode{});
}

void path_push(PaneState& ps, std::uint32_t id, const std::string& name) {
  if (ps.path.empty()) path_create_root(ps);
  PathNode node;
  node.dir_id = id;
  node.name = name;
  ps.path.push_back(std::move(node));
}

void path_pop(PaneState& ps) {
  if (ps.path.size() > 1) ps.path.pop_back();
}

void path_pop_to_root(PaneState& ps) {
  if (ps.path.empty()) {
    path_create_root(ps);
    return;
  }
  ps.path.resize(1);
}

void path_release(PaneState& ps) { ps.path.clear(); }

std::uint32_t path_current_id(const PaneState& ps) {
  return ps.path.empty() ? 0 : ps.path.back().dir_id;
}

bool path_below_root(const PaneState& ps) { return ps.path.size() > 1; }

std::string mac_path_text(const PaneState& ps) {
  if (!path_below_root(ps)) return "\\";
  std::string text;
  for (std::size_t i = 1; i < ps.path.size(); ++i) {
    if (!ps.path[i].name.empty()) text += "\\" + ps.path[i].name;
  }
  if (text.empty()) text = "\\";
  return text;
}

// ---- Mac side --------------------------------------------------------------------------

int mac_refresh(PaneState& ps, VolumeState& vs, PaneLines& out) {
  if (vs.marks.no_disk) return no_volume_display(ps, vs, out);

  char volume_name[kCommandNameSize] = {};
  std::int32_t total_sectors = 0;
  std::int32_t free_sectors = 0;
  if (volume_command(vs, 'v', nullptr, nullptr, volume_name, &total_sectors, nullptr,
                     &free_sectors, nullptr, nullptr, 0) < 0) {
    return no_volume_display(ps, vs, out);
  }
  std::uint32_t parent_id = 0;
  char dir_name[kCommandNameSize] = {};
  std::int32_t own_id = 0;
  if (volume_command(vs, 'd', nullptr, &parent_id, dir_name, &own_id, nullptr, nullptr, nullptr,
                     nullptr, 0) < 0) {
    return no_volume_display(ps, vs, out);
  }

  engine::note_medium(vs, true);
  engine::note_mac_volume(vs, true);
  if (ps.path.empty()) path_create_root(ps);
  // A fresh mount (a changed diskette, a remount) makes the root current: the path stack
  // must not go on naming a directory that is no longer the one listed.
  if (static_cast<std::uint32_t>(own_id) == engine::kRootDirectoryId && path_below_root(ps)) {
    path_pop_to_root(ps);
  }

  out = PaneLines{};
  out.status.push_back(std::string(" ") + volume_name);
  if (path_below_root(ps)) out.files.push_back("..\t\t       <dir>");

  // The listing ends with result 0 past the directory's last entry.
  for (std::int32_t pos = 1; pos < INT32_MAX; ++pos) {
    std::int16_t kind = 0;
    std::uint32_t entry_parent = 0;
    char name[kCommandNameSize] = {};
    std::int32_t size1 = 0;
    std::int32_t size2 = 0;
    std::int16_t r = volume_command(vs, 'l', &kind, &entry_parent, name, &size1, nullptr, &size2,
                                    nullptr, nullptr, pos);
    tick_while_starting(vs.report);
    if (r == 0) break;
    if (r < 0) {
      message_box(vs.report, "Failed to get directory information.", MsgButtons::ok,
                  MsgIcon::exclamation);
      return ERR_REFRESH;
    }
    name[kMaxMacName] = '\0';
    if (engine::is_desktop_file(entry_parent, name)) continue;
    out.files.push_back(mac_entry_line(name, kind, size1, size2));
  }

  PathNode& current = ps.path.back();
  current.dir_id = static_cast<std::uint32_t>(own_id);
  if (path_below_root(ps) && dir_name[0] != '\0') current.name = dir_name;

  ps.mac_path = mac_path_text(ps);
  out.path.push_back(ps.mac_path);

  ps.mac_free = static_cast<std::uint64_t>(static_cast<std::uint32_t>(free_sectors)) * kSectorBytes;
  out.status.push_back(text_printf(" %d files   %llu bytes free", static_cast<int>(out.files.size()),
                                   static_cast<unsigned long long>(ps.mac_free)));
  return 0;
}

int disk_refresh_state(PaneState& ps, VolumeState& vs, PaneLines& out) {
  engine::note_medium(vs, true);
  activity_reset(vs.report);
  int r = engine::medium_change_test(vs);
  if (r == 0) return 0;
  if (r == 1) engine::medium_write_protect_check(vs);
  if (r == -1) engine::note_medium(vs, false);
  mac_refresh(ps, vs, out);
  return r;
}

int mac_enter(PaneState& ps, VolumeState& vs, const std::string& name) {
  if (name == ".." || name == "[..]") {
    volume_command(vs, 'u', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, 0);
    path_pop(ps);
    return 0;
  }
  if (name == "\\") {
    path_pop_to_root(ps);
    volume_command(vs, 't', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, 0);
    return 0;
  }
  // An HFS name has at most 31 characters: a longer one names no directory.
  if (name.empty() || name.size() > kMaxMacName) {
    error_report(vs, 'c', ERR_CHDIR);
    return ERR_CHDIR;
  }
  std::uint32_t id = path_current_id(ps);
  char buf[kCommandNameSize] = {};
  std::memcpy(buf, name.data(), name.size());
  std::int16_t r = volume_command(vs, 'c', nullptr, &id, buf, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0);
  if (r < 0) {
    error_report(vs, 'c', r);
    return r;
  }
  // The listing that follows records the entered directory's own ID in the node.
  path_push(ps, path_current_id(ps), name);
  return 0;
}

}  // namespace ferry

// The DOS side's pane: its lines from the host file system, the drive and directory
// changes, and the reading of a list line. The host side's current drive and directory
// always follow the pane's, so that the copy commands name the files the pane shows.
#include <cstdlib>

#include "engine/text.h"
#include "ui/panes/panes.h"

namespace ferry {

namespace {

constexpr std::uint8_t kListMask = kAttrArchive | kAttrDirectory | kAttrReadOnly;
constexpr int kMacDisketteDrives = 2;  // BIOS drives 0 (A:) and 1 (B:)

std::string drive_prefix(char letter) { return std::string(1, letter) + ":"; }

std::string join_dos(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

// The parent of a DOS path without drive: "\A\B" gives "\A", "\A" and "\" give "\".
std::string dos_parent(const std::string& path) {
  auto cut = path.find_last_of('\\');
  if (cut == std::string::npos || cut == 0) return "\\";
  return path.substr(0, cut);
}

// Makes the host's current drive and directory the pane's. A directory that has gone is
// replaced by its nearest existing parent. Returns 0, or -1 when the drive is not mapped.
int sync_host(PaneState& ps, HostFs& host) {
  char drive = upper_ascii(ps.dos_drive);
  if (host.set_drive(drive) != 0) return -1;
  std::string dir = ps.dos_path.empty() ? "\\" : ps.dos_path;
  while (host.change_directory(drive_prefix(drive) + dir) != 0) {
    if (dir == "\\") return -1;
    dir = dos_parent(dir);
  }
  ps.dos_path = host.current_directory(drive);
  return 0;
}

bool is_mac_diskette_letter(const VolumeState& vs, char letter) {
  return vs.drive < kMacDisketteDrives && lower_ascii(letter) - 'a' == vs.drive;
}

// The volume label as the status line shows it: a dot after the eighth character is
// dropped, an earlier one becomes a blank.
std::string label_line(const std::string& label) {
  std::string text = label;
  auto dot = text.find('.');
  if (dot != std::string::npos) {
    if (dot >= 8) {
      text.erase(dot, 1);
    } else {
      text[dot] = ' ';
    }
  }
  return " " + text;
}

// Drive checks shared by the drive line and a typed drive: 1 usable, 0 refused (shown).
int check_drive(HostFs& host, const VolumeState& vs, char x) {
  if (!host.has_drive(upper_ascii(x))) {
    message_box(vs.report, text_printf("Could not change to drive %c:", x), MsgButtons::ok,
                MsgIcon::stop);
    return 0;
  }
  if (is_mac_diskette_letter(vs, x)) {
    message_box(vs.report, text_printf("Drive %c: is already occupied by the Mac diskette.", x),
                MsgButtons::ok, MsgIcon::stop);
    return 0;
  }
  return 1;
}

}  // namespace

std::string dos_entry_line(const DosDirEntry& e, bool as_stored) {
  std::string column;
  if (e.attributes == kAttrDirectory) {
    column = "-    <dir>";
  } else {
    column = pad_size_column(text_printf(" %llu", static_cast<unsigned long long>(e.size)));
  }
  return (as_stored ? e.name : lower_ascii(e.name)) + "\t" + column;
}

void dos_init(PaneState& ps, const HostFs& host) {
  ps.dos_drive = host.current_drive();
  ps.dos_path = host.current_directory();
}

std::string dos_absolute(const PaneState& ps, const std::string& name) {
  return drive_prefix(ps.dos_drive) + join_dos(ps.dos_path.empty() ? "\\" : ps.dos_path, name);
}

int dos_refresh(PaneState& ps, HostFs& host, ReportState* rs, PaneLines& out) {
  out = PaneLines{};
  int mapped = sync_host(ps, host);
  if (ps.dos_path.empty()) ps.dos_path = "\\";
  out.path.push_back(text_printf("%c:%s", ps.dos_drive, ps.dos_path.c_str()));

  for (const auto& [letter, folder] : host.drives()) {
    (void)folder;
    out.files.push_back(std::string("[-") + lower_ascii(letter) + "-]");
  }

  char drive = upper_ascii(ps.dos_drive);
  std::string dir = drive_prefix(drive) + ps.dos_path;
  if (mapped == 0) {
    if (ps.dos_path != "\\") out.files.push_back("..\t-    <dir>");
    if (auto entries = host.list(dir, kListMask)) {
      for (const DosDirEntry& e : *entries) {
        // A name with a tab cannot stand in a tab-separated line: no line could name it.
        if (e.name.find('\t') != std::string::npos) continue;
        out.files.push_back(dos_entry_line(e, ps.host_names_as_stored));
        if (rs && !rs->main_window_ready) activity_tick(rs, 1);
      }
    }
  }

  out.status.push_back(mapped == 0 ? label_line(host.volume_label(drive)) : " ");
  ps.dos_free = mapped == 0 ? host.free_space(drive) : 0;
  out.status.push_back(text_printf(" %d files   %llu Kbytes free", static_cast<int>(out.files.size()),
                                   static_cast<unsigned long long>(ps.dos_free / 1024)));
  return mapped;
}

int dos_change_directory(PaneState& ps, HostFs& host, ReportState* rs, const std::string& name,
                         bool force_relative) {
  sync_host(ps, host);
  char drive = upper_ascii(ps.dos_drive);
  std::string target;
  if (name == "..") {
    target = dos_parent(ps.dos_path);
  } else if (name.empty() || name[0] != '\\' || force_relative) {
    target = join_dos(ps.dos_path.empty() ? "\\" : ps.dos_path, name);
  } else {
    target = name;
  }
  if (host.change_directory(drive_prefix(drive) + target) != 0) {
    message_box(rs, text_printf("Unable to locate the directory: %s", name.c_str()), MsgButtons::ok,
                MsgIcon::exclamation);
    return 0;
  }
  ps.dos_path = host.current_directory(drive);
  return 1;
}

int dos_change_drive(PaneState& ps, HostFs& host, const VolumeState& vs, char letter) {
  char x = lower_ascii(letter);
  if (check_drive(host, vs, x) == 0) return 0;
  char drive = upper_ascii(x);
  if (host.set_drive(drive) != 0 || host.change_directory(drive_prefix(drive) + "\\") != 0) {
    message_box(vs.report, text_printf("Could not change to drive %c:", x), MsgButtons::ok,
                MsgIcon::stop);
    return 0;
  }
  ps.dos_drive = x;
  ps.dos_path = "\\";
  return 1;
}

int dos_change_typed(PaneState& ps, HostFs& host, const VolumeState& vs, const std::string& text) {
  if (text.size() < 2 || text[1] != ':') {
    return dos_change_directory(ps, host, vs.report, text, false);
  }
  char x = lower_ascii(text[0]);
  if (check_drive(host, vs, x) == 0) return 0;
  char drive = upper_ascii(x);
  if (host.set_drive(drive) != 0) {
    message_box(vs.report, text_printf("Could not change to drive %c:", x), MsgButtons::ok,
                MsgIcon::stop);
    return 0;
  }
  ps.dos_drive = x;
  if (host.change_directory(text) != 0) {
    message_box(vs.report, text_printf("Unable to locate the directory: %s", text.c_str()),
                MsgButtons::ok, MsgIcon::exclamation);
    return 0;
  }
  ps.dos_path = host.current_directory(drive);
  return 1;
}

LineEntry pane_read_line(const std::string& line, bool mac_side) {
  LineEntry e;
  auto tab = line.find('\t');
  e.name = line.substr(0, tab);
  // The marks count only where the lines put them, so that a name holding "<dir>" or
  // "[-" is still a file: "<dir>" in a column after the name, "[-" in a line without one.
  e.directory = tab != std::string::npos && line.find("<dir>", tab) != std::string::npos;
  if (!mac_side && tab == std::string::npos) {
    auto bracket = line.find("[-");
    if (bracket != std::string::npos) {
      e.drive = true;
      if (bracket + 2 < line.size()) e.drive_letter = line[bracket + 2];
    }
  }
  if (e.directory || tab == std::string::npos) return e;

  // A number after a tab and the blanks that pad it.
  auto number_at = [&line](std::size_t pos, std::size_t* end) -> std::uint64_t {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    char* stop = nullptr;
    unsigned long long v = std::strtoull(line.c_str() + pos, &stop, 10);
    *end = static_cast<std::size_t>(stop - line.c_str());
    return static_cast<std::uint64_t>(v);
  };
  std::size_t end = 0;
  e.data_length = number_at(tab + 1, &end);
  if (!mac_side) {
    e.resource_length = e.data_length;
    return e;
  }
  auto tab2 = line.find('\t', end);
  if (tab2 != std::string::npos) e.resource_length = number_at(tab2 + 1, &end);
  return e;
}

}  // namespace ferry

// The contents of the window's two sides: the Mac side (path stack, path text, file list
// and status lines built from the listing commands) and the DOS side (drive letter, path,
// file list and status lines built from the host file system), and the navigation of both.
// Plain data in, text lines out, so that the window and the command line show the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/command.h"
#include "engine/report.h"
#include "host/host_fs.h"

namespace ferry {

// One directory of the Mac side's position. dir_id 0 until a listing records it.
struct PathNode {
  std::uint32_t dir_id = 0;
  std::string name;  // empty for the root node
};

// What the two sides show and where they stand.
struct PaneState {
  // The chain from the root directory to the directory shown: path[0] is the root node,
  // path.back() the current node. Empty after path_release until path_create_root.
  std::vector<PathNode> path;
  std::string mac_path;        // the Mac path text, rebuilt by every Mac refresh
  char dos_drive = 'C';        // the DOS side's drive letter
  std::string dos_path = "\\";  // its directory without the drive: "\" or "\GAMES\DATA"
  std::uint64_t mac_free = 0;  // free bytes of the Mac volume, from the last Mac refresh
  std::uint64_t dos_free = 0;  // free bytes of the DOS drive, from the last DOS refresh
  // The DOS side's names as the host holds them; false: lower-cased for A-Z.
  bool host_names_as_stored = false;
};

// The three boxes of one side, as lines. Columns of a file line are tab-separated.
struct PaneLines {
  std::vector<std::string> path;    // the path box: one line, or none when emptied
  std::vector<std::string> files;   // the file list, in the order produced (the window sorts)
  std::vector<std::string> status;  // the status box
};

// ---- Path stack ------------------------------------------------------------------------

// A fresh root node (ID 0, no name) becomes the only and current node.
void path_create_root(PaneState& ps);
// A node (id, name) becomes the current node, child of the old one. Creates the root
// first when there is none.
void path_push(PaneState& ps, std::uint32_t id, const std::string& name);
// The parent of the current node becomes current; the root node is never popped.
void path_pop(PaneState& ps);
// The root node becomes the only and current node (created when there is none).
void path_pop_to_root(PaneState& ps);
// Drops every node; there is no current node until path_create_root.
void path_release(PaneState& ps);
// The current node's directory ID (0 when there is no node).
std::uint32_t path_current_id(const PaneState& ps);
// True when the current node has a parent node (the directory shown is not the root).
bool path_below_root(const PaneState& ps);
// "\" at the root, else "\" and the names of the nodes after the root joined by "\",
// spelled as the volume holds them.
std::string mac_path_text(const PaneState& ps);

// ---- Mac side --------------------------------------------------------------------------

// Refreshes the Mac side through volume_command (v, d, l): status " NAME", an optional
// ".." line, one "name\tsize1\tsize2" line per entry (the name as the volume holds it,
// case kept; desktop files left out; a tab in a name shown as ':', which no HFS name
// holds), the path
// line and " N files   B bytes free". Records the listed directory's ID (and name) in the
// current node and the free bytes in ps.mac_free. Shows the no-volume display when there
// is no medium or no volume. Returns 0, or ERR_REFRESH when the listing failed (after
// "Failed to get directory information.").
int mac_refresh(PaneState& ps, VolumeState& vs, PaneLines& out);

// The refresh after a disk check: clears the no-disk mark, resets the activity indicator,
// tests the change line; on a change or a missing medium refreshes the Mac side into out.
// Returns 0 no change (out untouched), 1 changed, -1 no medium.
int disk_refresh_state(PaneState& ps, VolumeState& vs, PaneLines& out);

// Mac navigation by name: ".." or "[..]" goes to the parent ('u', pop), "\" to the root
// (pop to root, 't'), any other name into that subdirectory of the current node ('c',
// push). Returns 0, or ERR_CHDIR when 'c' failed (reported through error_report; nothing
// changes). The caller refreshes the Mac side after.
int mac_enter(PaneState& ps, VolumeState& vs, const std::string& name);

// ---- DOS side --------------------------------------------------------------------------

// Takes the DOS drive letter and path from the host side's current drive and directory.
void dos_init(PaneState& ps, const HostFs& host);

// Refreshes the DOS side: the path line "c:\PATH", the drive lines "[-c-]", one line
// "name\tsize" per file or "name\t-    <dir>" per directory (names lower-cased for A-Z
// unless host_names_as_stored) (".." below the drive root;
// hidden and system entries, and names holding a tab, left out),
// the volume label line and " N files   K Kbytes free". Makes the host's current drive
// and directory the pane's (falling back to the nearest existing parent when the
// directory has gone). Records the free bytes in ps.dos_free. Returns 0, or -1 when the
// drive is not mapped (the list then holds the drive lines only).
int dos_refresh(PaneState& ps, HostFs& host, ReportState* rs, PaneLines& out);

// Changes the DOS directory with a name: ".." goes to the parent; a name starting with
// "\" (unless force_relative) is taken from the drive root, any other relative to the
// DOS path. Returns 1, or 0 after "Unable to locate the directory: NAME" (path unchanged).
int dos_change_directory(PaneState& ps, HostFs& host, ReportState* rs, const std::string& name,
                         bool force_relative);

// Selects a DOS drive (the double-click on a drive line): refused with "Drive %c: is
// already occupied by the Mac diskette." for the Mac diskette's letter and "Could not
// change to drive %c:" for an unmapped one. On success the path becomes "\". Returns 1/0.
int dos_change_drive(PaneState& ps, HostFs& host, const VolumeState& vs, char letter);

// A typed directory text: "x:..." names a drive and a path on it (drive checks as
// dos_change_drive, then the directory; a failed directory change keeps the new drive
// with its old path); anything else is dos_change_directory without forcing. Returns 1/0.
int dos_change_typed(PaneState& ps, HostFs& host, const VolumeState& vs, const std::string& text);

// The DOS side's line of one host entry: the name in lower case (as it is with
// `as_stored`), a tab, and the padded size or "-    <dir>".
std::string dos_entry_line(const DosDirEntry& e, bool as_stored = false);

// The full DOS name of a name in the DOS directory: "c:\PATH\NAME".
std::string dos_absolute(const PaneState& ps, const std::string& name);

// ---- Reading a list line ---------------------------------------------------------------

struct LineEntry {
  std::string name;            // the text before the first tab (the whole line without one)
  bool directory = false;      // a column after the name holds "<dir>"
  bool drive = false;          // DOS side: a line without a tab holding "[-"
  char drive_letter = 0;       // the character two after "[" of a drive line
  std::uint64_t data_length = 0;      // Mac: data fork; DOS: file size
  std::uint64_t resource_length = 0;  // Mac: resource fork; DOS: file size
};
LineEntry pane_read_line(const std::string& line, bool mac_side);

// A size column: the formatted number (" %ld") with two blanks in front for every
// character it is short of 8.
std::string pad_size_column(const std::string& formatted);

}  // namespace ferry

// The shared helpers of the Volume handle's operations.
#include "engine/session.h"

#include <cstdio>

#include "engine/command.h"
#include "engine/operations.h"
#include "files/directory_info.h"
#include "files/file_info.h"
#include "files/name_lookup.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/result_codes.h"
#include "volume/volume_io.h"

namespace ferry::engine {

// Carries a handle's operations to the volume layer and turns its negative results into Errors.
// The image is looked at again, through fresh() or command(), before an operation uses the volume
// state. A path is walked by making one directory after another current, so enter() leaves the
// volume in the directory whose ID it returns. Messages shown on the way stay in the sink, where
// command_error() finds the text for a replaced image; Run clears that text at the start and has
// the writes made durable at the end.
MsgAnswer CapturingSink::message_box(const std::string& text, MsgButtons buttons, MsgIcon) {
  last_message = text;
  if (on_message) on_message(text);
  switch (buttons) {
    case MsgButtons::yes_no:
    case MsgButtons::yes_no_cancel: return MsgAnswer::yes;
    case MsgButtons::retry_cancel: return MsgAnswer::cancel;
    case MsgButtons::ok:
    case MsgButtons::ok_cancel: break;
  }
  return MsgAnswer::ok;
}

// Reads digits followed by a per cent sign: "45%" gives 4, then 45. Text of another form is
// dropped without a call.
void CapturingSink::progress_text(const std::string& text) {
  if (!progress || text.empty() || text.back() != '%') return;
  int percent = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return;
    percent = percent * 10 + (text[i] - '0');
    // Tested after each digit, so a long run of digits leaves here before the int can overflow.
    if (percent > 100) return;
  }
  progress(percent);
}

std::int16_t command(State& s, char letter, Args& a) {
  s.disk->look_again();
  // For this letter the handle's partition replaces whatever index the caller had set.
  if (letter == 'A' || letter == 'a') a.index = s.partition;
  return volume_command(s.vs, letter, &a.mode, &a.id, a.name, &a.value1, a.source_path.c_str(),
                        &a.value2, a.target_name.c_str(), &a.mounted, a.index);
}

// Without this, command_error() could give an earlier operation's message as the news of a
// replaced image.
Run::Run(State& s) : s_(s) { s_.sink.last_message.clear(); }

Status Run::finish(Status status) {
  // Inside an explicit batch nothing is synced here, and the status goes back as it came.
  if (s_.explicit_batch) return status;
  // Synced even after a failure, since part of the work may have been written; the operation's own
  // Error then wins over the sync's.
  Status synced = sync(s_);
  return status.ok() ? synced : status;
}

Status sync(State& s) {
  const bool synced = s.disk->sync() == 0;
  // Asked before the sync's result is judged, so a replacement is named as such even when the sync
  // failed too.
  if (s.disk->replaced(s.vs.drive))
    return error(Fault::replaced, "The image " + s.image + " was replaced or changed by another "
                 "program; nothing more was written.");
  if (!synced) return error(Fault::failed, s.image + ": the changes could not be written");
  return Done{};
}

Error error(Fault fault, std::string message, int code) {
  return Error{fault, code, std::move(message)};
}

namespace {

Fault fault_of(char letter, int code) {
  // Decided before the letter: a 'c' that meets this code is unavailable, not not_found, and
  // enter() then doesn't search for a file of that name.
  if (code == ERR_NOT_HFS) return Fault::unavailable;
  switch (letter) {
    case 'c': return Fault::not_found;
    case 'n': return Fault::not_empty;
    default: return Fault::failed;
  }
}

}  // namespace

Error command_error(State& s, char letter, int code) {
  if (s.disk->replaced(s.vs.drive)) {
    std::string text = s.sink.last_message;
    if (text.empty())
      text = "The image " + s.image + " was replaced or changed by another program; nothing more "
             "was written.";
    return error(Fault::replaced, text, code);
  }
  std::string text = error_report_text(s.vs, letter, code);
  if (text.empty()) text = "the operation failed (code " + std::to_string(code) + ")";
  return error(fault_of(letter, code), text, code);
}

std::optional<Error> refuse_write_protected(State& s) {
  if (!s.vs.write_protected) return std::nullopt;
  // An overrun of the container gets its own explanation; the fault is the same either way.
  if (volume_overruns_container(s.vs))
    return error(Fault::write_protected,
                 s.image + ": " + volume_overrun_text(s.vs) + "; it is write-protected");
  return error(Fault::write_protected, s.image + ": the volume is write-protected");
}

std::optional<Error> refuse_bad_name(const std::string& name) {
  if (name.empty()) return error(Fault::usage, "an empty name");
  switch (hfs_name_fault(name)) {
    case HfsNameFault::none: return std::nullopt;
    case HfsNameFault::too_long:
      return error(Fault::usage, "\"" + name + "\" is longer than the 31 characters a Mac name can hold");
    case HfsNameFault::nul: return error(Fault::usage, "a Mac name cannot hold a NUL character");
  }
  // Reached only by a value outside the cases above.
  return error(Fault::usage, "not a name");
}

VolumeState& fresh(State& s) {
  s.disk->look_again();
  return s.vs;
}

Result<std::uint32_t> enter(State& s, const MacPath& dir) {
  // An empty path ends here, at the root. A failure further on doesn't restore the directory that
  // was current before.
  std::int16_t r = op_root(fresh(s));
  if (r < 0) return command_error(s, 't', r);
  for (const std::string& name : dir) {
    if (auto bad = refuse_bad_name(name)) return *bad;
    DirectoryHere here;
    // op_enter() needs the parent's ID but returns only a result, so the ID is asked for at each
    // step: for A/B, the root's for A, then A's for B.
    if ((r = op_directory_here(fresh(s), here)) < 0) return command_error(s, 'd', r);
    r = op_enter(fresh(s), here.id, name);
    if (r < 0) {
      Error e = command_error(s, 'c', r);
      // A file on the way is said as such.
      if (e.fault == Fault::not_found) {
        Result<Entry> there = find(s, here.id, name);
        // If this search fails as well, the first Error stands unchanged.
        if (there && there->kind == Kind::file) e.fault = Fault::not_directory;
      }
      return e;
    }
  }
  DirectoryHere here;
  if ((r = op_directory_here(fresh(s), here)) < 0) return command_error(s, 'd', r);
  return here.id;
}

Entry entry_of(const Listed& l, std::uint32_t dir_id) {
  Entry e;
  e.kind = l.directory ? Kind::directory : Kind::file;
  e.name = l.name;
  // Taken from the argument, because find() leaves the parent in its Listed at 0.
  e.parent = dir_id;
  e.data_size = l.size1;
  e.resource_size = e.kind == Kind::file ? l.size2 : 0;
  return e;
}

Result<Entry> find(State& s, std::uint32_t dir_id, const std::string& name) {
  // The pre-check first (a changed image mounts again), then one search of the catalog
  // tree: its order takes case (accented letters too) as one name, the exact spelling
  // preferred, so the answer is the one the directory's listing would give.
  std::int16_t r = op_check(fresh(s));
  NameMatch hit;
  if (r >= 0) {
    const int found = catalog_find_name(s.vs, dir_id, name, NameRule::catalog, hit);
    if (found == 0) return error(Fault::not_found, "\"" + name + "\": no such file or directory");
    if (found < 0) r = ERR_LIST;
  }
  // A failed pre-check and a failed search both arrive here in r; a name that is merely absent has
  // already returned, without a code.
  if (r < 0) return command_error(s, 'l', r);
  Listed l;
  l.directory = hit.directory;
  // The catalog's spelling, which may differ in case from the name asked for; read_details() looks
  // the record up by it.
  l.name = hit.name;
  l.size1 = hit.size1;
  l.size2 = hit.size2;
  Entry e = entry_of(l, dir_id);
  if (auto bad = read_details(s, e)) return *bad;
  return e;
}

Result<Entry> enter_and_find(State& s, const MacPath& path) {
  if (path.empty()) return error(Fault::usage, "the root is no entry of a directory");
  // Checked before the walk, so a bad last name leaves the current directory as it was.
  if (auto bad = refuse_bad_name(path.back())) return *bad;
  // All but the last name: A/B/C enters A and B, then looks for C. The empty path refused above
  // keeps end() - 1 valid.
  Result<std::uint32_t> dir = enter(s, MacPath(path.begin(), path.end() - 1));
  if (!dir) return dir.error();
  return find(s, *dir, path.back());
}

std::optional<Error> read_details(State& s, Entry& e) {
  return read_details(s, e, "\"" + e.name + "\": ");
}

// Works on the volume state as it stands, without a fresh look, so the caller must have run the
// pre-check, as find() does. The entry is filled only after its record was read; a failure leaves
// it unchanged.
std::optional<Error> read_details(State& s, Entry& e, const std::string& lead) {
  if (e.kind == Kind::directory) {
    MacDirectoryInfo info;
    // Only 1 counts as read; 0 is a failure here too.
    if (directory_info_read(s.vs, e.parent, e.name.c_str(), info) != 1)
      return error(Fault::failed, lead + "the directory's record cannot be read");
    e.id = info.dir_id;
    // Replaces the listing's figure with the record's; resource size, type, creator and lock stay
    // as they were for a directory.
    e.data_size = info.valence;
    e.finder_flags = info.finder_flags;
    e.created = info.create_date;
    e.modified = info.modify_date;
    return std::nullopt;
  }
  MacFileInfo info;
  if (file_info_read(s.vs, e.parent, e.name.c_str(), info) != 1)
    return error(Fault::failed, lead + "the file's record cannot be read");
  e.id = info.file_id;
  e.data_size = info.data_length;
  e.resource_size = info.resource_length;
  e.type = info.type;
  e.creator = info.creator;
  e.finder_flags = info.finder_flags;
  e.locked = info.locked;
  e.created = info.create_date;
  e.modified = info.modify_date;
  return std::nullopt;
}

}  // namespace ferry::engine

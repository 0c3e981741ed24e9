// The Volume handle's operations in its working directory: entered once, then named by
// its ID, for front ends that act on many entries of one directory.
#include <climits>
#include <cstdio>

#include "engine/batch_command.h"
#include "engine/reported_error.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "files/catalog_move.h"
#include "files/catalog_record.h"
#include "files/fork_stream.h"
#include "files/mount.h"
#include "files/name_lookup.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {

// Sets a command's name; false when the command's buffer cannot hold it.
bool set_name(Args& a, const std::string& name) {
  // The size counts the terminating zero, so a name exactly as long as the buffer is refused.
  // Refusing it, instead of letting snprintf cut it, keeps a command from acting on another entry
  // that bears the shortened name.
  if (name.size() >= sizeof a.name) return false;
  std::snprintf(a.name, sizeof a.name, "%s", name.c_str());
  return true;
}

// Asks command 'd' for the directory and takes its ID from value1. The callers here already hold a
// Run when they call this.
Result<std::uint32_t> working_id(State& s) {
  Args d;
  const std::int16_t r = batch_command(s, 'd', d);
  if (r < 0) return reported_error(s, 'd', r);
  return static_cast<std::uint32_t>(d.value1);
}

// Turns a result of catalog_move into an error. kMoveDone must be handled before the call, as
// move_entry does: here it would fall to the default and read as a failure, as does a code that
// has no case.
Error move_fault(int r) {
  switch (r) {
    case kMoveNotFound: return error(Fault::not_found, "no such file or directory on the volume");
    case kMoveNoDirectory: return error(Fault::not_directory, "no such directory on the volume");
    case kMoveNameTaken: return error(Fault::name_taken, "the name is in use");
    case kMoveIntoItself: return error(Fault::into_itself, "a directory cannot be moved into itself");
    case kMoveLocked: return error(Fault::locked, "file is locked");
    case kMoveDesktopFile: return error(Fault::desktop_file, "the Finder's desktop file is kept");
    case kMoveWriteProtected: return error(Fault::write_protected, "the volume is write-protected");
    case kMoveBadName: return error(Fault::usage, "not a name");
    default: return error(Fault::failed, "the catalog could not be changed");
  }
}

}  // namespace

// Walks the path one component at a time after command 't'. For the path {A, B} the commands are
// t, d, c A, d, c B, d. A failure returns at once, with no step back to the directory held before.
Result<std::uint32_t> Volume::change_directory(const MacPath& dir) {
  Run run(*s_);
  Args t;
  std::int16_t r = batch_command(*s_, 't', t);
  if (r < 0) return reported_error(*s_, 't', r);
  std::uint32_t id = 0;
  for (const std::string& name : dir) {
    Result<std::uint32_t> here = working_id(*s_);
    if (!here) return here.error();
    Args c;
    c.id = *here;
    // A name too long for the buffer is reported as a failed 'c', so the caller handles it like a
    // directory that could not be entered.
    if (!set_name(c, name)) return reported_error(*s_, 'c', ERR_CHDIR);
    if ((r = batch_command(*s_, 'c', c)) < 0) return reported_error(*s_, 'c', r);
  }
  // Asked once more because the loop's last answer was the parent of the final component. For an
  // empty path this is the only query, and gives the directory 't' left.
  Result<std::uint32_t> here = working_id(*s_);
  if (!here) return here.error();
  id = *here;
  return id;
}

// Makes one step from a parent known by its ID, without the 't' and the walk of change_directory.
// The ID returned is read back after the step.
Result<std::uint32_t> Volume::enter_subdirectory(std::uint32_t parent, const std::string& name) {
  Run run(*s_);
  Args c;
  c.id = parent;
  if (!set_name(c, name)) return reported_error(*s_, 'c', ERR_CHDIR);
  const std::int16_t r = batch_command(*s_, 'c', c);
  if (r < 0) return reported_error(*s_, 'c', r);
  return working_id(*s_);
}

Result<std::uint32_t> Volume::working_directory() {
  Run run(*s_);
  return working_id(*s_);
}

// Gathers what each_here passes on. The callback always asks for more, so the list runs to the
// directory's end; an error partway drops the entries gathered so far.
Result<std::vector<Entry>> Volume::list_here(bool all) {
  std::vector<Entry> out;
  Status listed = each_here(all, [&out](const Entry& e) {
    out.push_back(e);
    return true;
  });
  if (!listed) return listed.error();
  return out;
}

// The same Entry is refilled for each call, so a callback must copy what it wants to keep. A false
// from it ends the listing early, and that still counts as success.
Status Volume::each_here(bool all, const std::function<bool(const Entry&)>& each) {
  Run run(*s_);
  Entry e;
  // The listing ends with result 0 past the directory's last entry.
  for (std::int32_t i = 1; i < INT32_MAX; ++i) {
    // Fresh arguments for each index leave nothing of the entry before. The index also counts
    // desktop files that are skipped below, so it can run ahead of the number of entries passed
    // on.
    Args l;
    l.index = i;
    const std::int16_t r = batch_command(*s_, 'l', l);
    if (r < 0) return reported_error(*s_, 'l', r);
    if (r == 0) break;
    // The Finder's desktop files of the root.
    if (!all && is_desktop_entry(l.id, l.name)) continue;
    e.kind = l.mode == 1 ? Kind::directory : Kind::file;
    e.name = l.name;
    // The command's id is taken as the directory that holds the entry, not as an ID of the entry
    // itself.
    e.parent = l.id;
    e.data_size = static_cast<std::uint32_t>(l.value1);
    e.resource_size = static_cast<std::uint32_t>(l.value2);
    if (!each(e)) break;
  }
  return Done{};
}

// A name that is not there is no error: the result then holds an empty optional. Errors are left
// for a failed pre-check or a failed search.
Result<std::optional<Entry>> Volume::find_here(const std::string& name) {
  Run run(*s_);
  // The pre-check first (a changed image mounts again), then one catalog search.
  Args f;
  std::int16_t r = batch_command(*s_, 'f', f);
  NameMatch hit;
  // Read only after 'f', since a mount made by that command may change the current directory.
  const std::uint32_t dir = current_dir_id(s_->vs);
  if (r >= 0) {
    const int found = catalog_find_name(s_->vs, dir, name, NameRule::catalog, hit);
    if (found == 0) return std::optional<Entry>();
    // A failed search joins the failed pre-check in the error return below. This relies on
    // ERR_LIST being negative; otherwise an unfilled match would be returned as an entry.
    if (found < 0) r = ERR_LIST;
  }
  if (r < 0) return reported_error(*s_, 'l', r);
  Entry e;
  e.kind = hit.directory ? Kind::directory : Kind::file;
  e.name = hit.name;
  e.parent = dir;
  e.data_size = hit.size1;
  e.resource_size = hit.size2;
  return std::optional<Entry>(std::move(e));
}

Result<Entry> Volume::details(std::uint32_t parent, const std::string& name, Kind kind) {
  Run run(*s_);
  Entry e;
  e.kind = kind;
  e.name = name;
  e.parent = parent;
  // The kind, name and parent must be set before this call, which completes the entry they
  // identify. It gives back an error, or nothing when it succeeded.
  if (auto bad = read_details(*s_, e, "")) return *bad;
  return e;
}

// Works in the current directory, so no parent ID is passed, unlike the two removals below. The
// operations here that change the volume return through run.finish, on failure too.
Status Volume::make_directory_here(const std::string& name) {
  Run run(*s_);
  Args m;
  if (!set_name(m, name)) return run.finish(reported_error(*s_, 'm', ERR_MKDIR));
  const std::int16_t r = batch_command(*s_, 'm', m);
  if (r < 0) {
    Error e = reported_error(*s_, 'm', r);
    // Only the general failure is reworded as a lack of room; a more specific fault passes
    // unchanged.
    if (e.fault == Fault::failed) e.fault = Fault::no_room;
    return run.finish(e);
  }
  return run.finish(Done{});
}

Status Volume::remove_directory_here(std::uint32_t parent, const std::string& name) {
  Run run(*s_);
  Args n;
  n.id = parent;
  if (!set_name(n, name)) return run.finish(reported_error(*s_, 'n', ERR_DELETE));
  const std::int16_t r = batch_command(*s_, 'n', n);
  if (r < 0) return run.finish(reported_error(*s_, 'n', r));
  return run.finish(Done{});
}

Status Volume::remove_file_here(std::uint32_t parent, const std::string& name) {
  Run run(*s_);
  Args n;
  n.id = parent;
  if (!set_name(n, name)) return run.finish(reported_error(*s_, 'N', ERR_DELETE));
  const std::int16_t r = batch_command(*s_, 'N', n);
  if (r < 0) return run.finish(reported_error(*s_, 'N', r));
  // For 'N', RESULT_OK means that the file was kept. Another result that is not negative counts as
  // a removal.
  if (r == RESULT_OK) return run.finish(error(Fault::desktop_file, "the Finder's desktop file is kept"));
  return run.finish(Done{});
}

// Calls the catalog directly instead of through batch_command, so its results need move_fault and
// not reported_error.
Status Volume::move_entry(std::uint32_t from, const std::string& name, std::uint32_t to,
                          const std::string& to_name) {
  Run run(*s_);
  const int r = catalog_move(s_->vs, from, name.c_str(), to, to_name.c_str());
  if (r != kMoveDone) return run.finish(move_fault(r));
  return run.finish(Done{});
}

Status Volume::change_attributes(std::uint32_t parent, const std::string& name, Kind kind,
                                 const AttributeChanges& c) {
  Run run(*s_);
  return run.finish(store_attributes(*s_, parent, name, kind, c, ""));
}

Status Volume::stream_fork(std::uint32_t parent, const std::string& name, Fork fork,
                           const std::function<bool(const std::uint8_t*, std::size_t)>& sink) {
  if (fork != Fork::data && fork != Fork::resource)
    return error(Fault::usage, "a fork is data or resource");
  Run run(*s_);
  // Tells a stop asked for by the sink from a failed read. It is tested before the result of
  // fork_stream, so a caller that has seen enough gets success.
  bool stopped = false;
  const ForkSink counted = [&sink, &stopped](const std::uint8_t* bytes, std::size_t n) {
    if (sink(bytes, n)) return true;
    stopped = true;
    return false;
  };
  const int r = fork_stream(s_->vs, parent, name.c_str(), fork == Fork::data ? 1 : 0, counted);
  if (stopped) return Done{};
  if (r == kForkStreamNoFile) return error(Fault::not_found, "no such file on the volume");
  if (r != kForkStreamDone) return reported_error(*s_, 'p', ERR_TRANSFER);
  return Done{};
}

}  // namespace ferry::engine

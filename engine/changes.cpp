// The Volume handle's changes to the catalog: directories made and removed, files
// deleted, entries renamed and moved, attributes set.
#include "engine/session.h"
#include "engine/volume.h"
#include "files/catalog_move.h"
#include "files/catalog_record.h"
#include "files/directory_info.h"
#include "files/file_info.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

namespace ferry::engine {

namespace {

// The parent of a path, which must name an entry.
MacPath parent_of(const MacPath& path) { return MacPath(path.begin(), path.end() - 1); }

// Turns a catalog_move result into an Error that keeps the raw code r. A taken or bad name is
// quoted from to_name, as the fault lies in the target; the messages about the moved entry itself
// quote entry.name. Codes without a case of their own become Fault::failed.
Error move_error(int r, const Entry& entry, const std::string& to_name) {
  switch (r) {
    case kMoveNotFound: return error(Fault::not_found, "\"" + entry.name + "\": no such file or directory", r);
    case kMoveNoDirectory: return error(Fault::not_found, "no such directory to move into", r);
    case kMoveNameTaken: return error(Fault::name_taken, "\"" + to_name + "\": the name is in use", r);
    case kMoveIntoItself:
      return error(Fault::into_itself, "\"" + entry.name + "\": a directory cannot be moved into itself", r);
    case kMoveLocked: return error(Fault::locked, "\"" + entry.name + "\": file is locked", r);
    case kMoveDesktopFile:
      return error(Fault::desktop_file, "\"" + entry.name + "\": the Finder's desktop file is kept", r);
    case kMoveWriteProtected: return error(Fault::write_protected, "the volume is write-protected", r);
    case kMoveBadName: return error(Fault::usage, "\"" + to_name + "\": not a name", r);
    default: return error(Fault::failed, "\"" + entry.name + "\": the catalog could not be changed", r);
  }
}

// Deletes file (dir, name).
Status delete_file(State& s, std::uint32_t dir, const std::string& name) {
  const std::int16_t r = op_delete_file(fresh(s), dir, name);
  if (r < 0) return command_error(s, 'N', r);
  // RESULT_OK is not the success value here: it means that the file was left in place as the
  // Finder's desktop file. A completed deletion gives another result that is not negative.
  if (r == RESULT_OK)
    return error(Fault::desktop_file, "\"" + name + "\": the Finder's desktop file is kept");
  return Done{};
}

Status do_make_directory(State& s, const MacPath& path) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  if (path.empty()) return error(Fault::usage, "the root exists already");
  if (auto bad = refuse_bad_name(path.back())) return *bad;
  // op_make_directory below gets a name but no directory id, so entering the parent first decides
  // where the new directory goes.
  Result<std::uint32_t> dir = enter(s, parent_of(path));
  if (!dir) return dir.error();
  // Success of this lookup is the refusal, whether a file or a directory holds the name. Only
  // Fault::not_found lets the work go on; another error is passed back, since it does not show
  // that the name is free.
  Result<Entry> there = find(s, *dir, path.back());
  if (there) return error(Fault::name_taken, "\"" + path.back() + "\": the name is in use");
  if (there.error().fault != Fault::not_found) return there.error();
  const std::int16_t r = op_make_directory(fresh(s), path.back());
  if (r < 0) {
    Error e = command_error(s, 'm', r);
    // The parent and the name have been checked by now, so a failure without a more exact fault is
    // reported as lack of room.
    if (e.fault == Fault::failed) e.fault = Fault::no_room;
    return e;
  }
  return Done{};
}

Status do_remove_directory(State& s, const MacPath& path) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  Result<Entry> entry = enter_and_find(s, path);
  if (!entry) return entry.error();
  if (entry->kind != Kind::directory)
    return error(Fault::not_directory, "\"" + entry->name + "\": not a directory");
  // For a directory data_size is the number of entries in it, not a length in bytes, so 0 means
  // empty.
  if (entry->data_size != 0)
    return error(Fault::not_empty, "\"" + entry->name + "\": the directory is not empty");
  const std::int16_t r = op_remove_directory(fresh(s), entry->parent, entry->name);
  if (r < 0) {
    Error e = command_error(s, 'n', r);
    // The count was found to be 0 above, so a not_empty answer at this point would contradict it
    // and is passed on as a general failure.
    if (e.fault == Fault::not_empty) e.fault = Fault::failed;
    return e;
  }
  return Done{};
}

Status do_remove_file(State& s, const MacPath& path, bool force) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  Result<Entry> entry = enter_and_find(s, path);
  if (!entry) return entry.error();
  if (entry->kind != Kind::file)
    return error(Fault::is_directory, "\"" + entry->name + "\": a directory (remove_directory removes one)");
  // The Finder keeps a locked file; it goes only when forced.
  if (entry->locked && !force) return error(Fault::locked, "\"" + entry->name + "\": file is locked");
  // The parent id and name come from the entry found, not from the typed path, so the catalog's
  // own spelling is used.
  return delete_file(s, entry->parent, entry->name);
}

Status do_move(State& s, const MacPath& path, const MacPath& to_dir, const std::string& new_name,
               bool replace) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  Result<Entry> entry = enter_and_find(s, path);
  if (!entry) return entry.error();
  // An empty new_name keeps the present name: moving "A:NOTE" to directory B with no new name
  // looks for the place "B:NOTE".
  const std::string name = new_name.empty() ? entry->name : new_name;
  if (auto bad = refuse_bad_name(name)) return *bad;
  Result<std::uint32_t> to = enter(s, to_dir);
  if (!to) return to.error();
  int r = catalog_move(s.vs, entry->parent, entry->name.c_str(), *to, name.c_str());
  // Replacing is tried only after the catalog has refused the move because of the name, so a move
  // refused for another reason leaves the target file untouched. A directory being moved never
  // replaces anything.
  if (r == kMoveNameTaken && replace && entry->kind == Kind::file) {
    MacFileInfo info;
    // Only the return value matters here: anything but 1 means that no file record could be read
    // under the name, and the target is then treated as a directory and kept.
    if (file_info_read(s.vs, *to, name.c_str(), info) != 1)
      return error(Fault::name_taken, "\"" + name + "\": the name is in use by a directory", r);
    if (Status deleted = delete_file(s, *to, name); !deleted) return deleted;
    // The same move is repeated now that the name is free, and its result replaces the earlier
    // kMoveNameTaken for the check below.
    r = catalog_move(s.vs, entry->parent, entry->name.c_str(), *to, name.c_str());
  }
  if (r != kMoveDone) return move_error(r, *entry, name);
  return Done{};
}

Status do_set_attributes(State& s, const MacPath& path, const AttributeChanges& c) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  Result<Entry> entry = enter_and_find(s, path);
  if (!entry) return entry.error();
  return store_attributes(s, entry->parent, entry->name, entry->kind, c, "\"" + entry->name + "\": ");
}

}  // namespace

// Reads the whole record, changes the fields that c gives and stores it again, so fields not given
// keep their values. The read calls return 1 on success, the store calls 0. The caller passes lead
// as the start of each message.
Status store_attributes(State& s, std::uint32_t parent, const std::string& name, Kind kind,
                        const AttributeChanges& c, const std::string& lead) {
  // Bits are cleared before others are set, so a bit in both masks ends up set. With flags 0x0500,
  // clear_flags 0x0100 and set_flags 0x0040 the result is 0x0440.
  const auto flags = [&c](std::uint16_t f) {
    return static_cast<std::uint16_t>((f & ~c.clear_flags) | c.set_flags);
  };
  if (kind == Kind::directory) {
    // These test whether a value was given, not what it is: a request to unlock a directory is
    // refused just as one to lock it.
    if (c.type || c.creator || c.locked)
      return error(Fault::usage, lead + "a directory has no type, creator or lock");
    MacDirectoryInfo info;
    if (directory_info_read(s.vs, parent, name.c_str(), info) != 1)
      return error(Fault::failed, lead + "the directory's record cannot be read");
    info.finder_flags = flags(info.finder_flags);
    if (c.created) info.create_date = *c.created;
    if (c.modified) info.modify_date = *c.modified;
    if (directory_info_store(s.vs, parent, name.c_str(), info) != 0)
      return error(Fault::failed, lead + "the directory's record could not be changed");
    return Done{};
  }
  CatalogRecord record;
  // The desktop file is refused before anything is stored. If the record is not found here, the
  // code goes on and file_info_read below reports the failure.
  if (catalog_find(s.vs, parent, name.c_str(), kRecFile, record) == 1 && is_protected_file(record))
    return error(Fault::desktop_file, lead + "the Finder's desktop file is kept");
  MacFileInfo info;
  if (file_info_read(s.vs, parent, name.c_str(), info) != 1)
    return error(Fault::failed, lead + "the file's record cannot be read");
  if (c.type) info.type = *c.type;
  if (c.creator) info.creator = *c.creator;
  info.finder_flags = flags(info.finder_flags);
  if (c.locked) info.locked = *c.locked;
  if (c.created) info.create_date = *c.created;
  if (c.modified) info.modify_date = *c.modified;
  if (file_info_store(s.vs, parent, name.c_str(), info) != 0)
    return error(Fault::failed, lead + "the file's record could not be changed");
  return Done{};
}

Status Volume::make_directory(const MacPath& path) {
  Run run(*s_);
  return run.finish(do_make_directory(*s_, path));
}

Status Volume::remove_directory(const MacPath& path) {
  Run run(*s_);
  return run.finish(do_remove_directory(*s_, path));
}

Status Volume::remove_file(const MacPath& path, bool force) {
  Run run(*s_);
  return run.finish(do_remove_file(*s_, path, force));
}

Status Volume::rename(const MacPath& path, const std::string& new_name) {
  // Both checks must come before the call to move: parent_of needs a path with at least one name,
  // and do_move would take an empty new_name as a wish to keep the old one. No Run is made here
  // because move makes its own.
  if (path.empty()) return error(Fault::usage, "the root is renamed as the volume, not here");
  if (new_name.empty()) return error(Fault::usage, "an empty name");
  return move(path, parent_of(path), new_name);
}

Status Volume::move(const MacPath& path, const MacPath& to_dir, const std::string& new_name,
                    bool replace) {
  Run run(*s_);
  return run.finish(do_move(*s_, path, to_dir, new_name, replace));
}

Status Volume::set_attributes(const MacPath& path, const AttributeChanges& changes) {
  Run run(*s_);
  return run.finish(do_set_attributes(*s_, path, changes));
}

}  // namespace ferry::engine

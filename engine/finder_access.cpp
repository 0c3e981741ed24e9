// The Volume handle's Finder information of files and directories as macOS presents it,
// and AppleDouble header files made from files and applied to them (see volume.h).
#include <algorithm>
#include <span>

#include "engine/key_lookup.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "files/apple_file.h"
#include "files/apple_file_transfer.h"
#include "files/file_info.h"
#include "files/folder_info.h"
#include "files/fork_stream.h"
#include "files/fork_writer.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry::engine {

namespace {

using FinderBytes = std::array<std::uint8_t, 32>;

// A file's FInfo (type, creator, flags, icon position v and h, folder), then FXInfo.
FinderBytes file_bytes(const MacFileInfo& info) {
  // Bytes 0 to 3 hold the type, 4 to 7 the creator, 8, 10, 12 and 14 start the 16-bit fields, and
  // the extended part begins at 16. apply_file_bytes reads the same offsets, so the two must
  // change together.
  FinderBytes b{};
  std::copy(info.type.begin(), info.type.end(), b.begin());
  std::copy(info.creator.begin(), info.creator.end(), b.begin() + 4);
  put_be16(b.data() + 8, info.finder_flags);
  put_be16(b.data() + 10, info.location_v);
  put_be16(b.data() + 12, info.location_h);
  put_be16(b.data() + 14, info.folder);
  std::copy(info.extended.begin(), info.extended.end(), b.begin() + 16);
  return b;
}

// The reverse of file_bytes. Dates and fork lengths in `info` are left alone, so the caller must
// have read the record into it first.
void apply_file_bytes(const std::uint8_t* b, MacFileInfo& info) {
  std::copy_n(b, 4, info.type.begin());
  std::copy_n(b + 4, 4, info.creator.begin());
  info.finder_flags = be16(b + 8);
  info.location_v = be16(b + 10);
  info.location_h = be16(b + 12);
  info.folder = be16(b + 14);
  std::copy_n(b + 16, info.extended.size(), info.extended.begin());
}

// A directory's DInfo, then DXInfo.
FinderBytes folder_bytes(const MacFolderInfo& info) {
  FinderBytes b{};
  std::copy(info.finder_info.begin(), info.finder_info.end(), b.begin());
  std::copy(info.extended_info.begin(), info.extended_info.end(), b.begin() + 16);
  return b;
}

// The reverse of folder_bytes, with the second half at byte 16 again; the other fields of `info`,
// such as the modification date, stay as they were read.
void apply_folder_bytes(const std::uint8_t* b, MacFolderInfo& info) {
  std::copy_n(b, info.finder_info.size(), info.finder_info.begin());
  std::copy_n(b + 16, info.extended_info.size(), info.extended_info.begin());
}

// The catalog key of `path`: its parent's ID and its name, the root's (1, volume name)
// for the empty path; the kind in `kind`.
Result<Entry> keyed(State& s, const MacPath& path) {
  // The root is in no directory that could be searched by name, so its entry is put together by
  // hand below.
  if (!path.empty()) return enter_and_find_by_key(s, path);
  Result<std::uint32_t> root = enter(s, {});
  if (!root) return root.error();
  // An HFS volume name has at most 27 characters, so 32 bytes hold it with its closing zero.
  char name[32] = {};
  pstr_to_cstr(s.vs.mdb.data() + mdb::kVolumeName, name, sizeof name);
  // Only the key, kind and ID are filled in. A caller that needs the rest must call read_details,
  // as Volume::root does.
  Entry e;
  e.kind = Kind::directory;
  e.name = name;
  e.parent = 1;
  e.id = *root;
  return e;
}

Error record_error(const std::string& name) {
  return error(Fault::failed, "\"" + name + "\": the catalog record cannot be read");
}

Error store_error(const std::string& name) {
  return error(Fault::failed, "\"" + name + "\": the catalog record could not be written");
}

// Replaces the resource fork of file (current directory, name) with `bytes`.
Status store_resource(State& s, const std::string& name, std::span<const std::uint8_t> bytes) {
  // The writer is given a name but no directory ID, so the file's directory must be the current
  // one; do_apply_apple_double gets there through `keyed`.
  ferry::ForkWriter writer(s.vs);
  // An append that takes fewer bytes than offered counts as a failure as well, since it would
  // leave the fork cut short.
  if (writer.open(name.c_str(), 0) != 0 || writer.append(bytes.data(), bytes.size()) !=
                                               static_cast<std::int64_t>(bytes.size())) {
    // The open itself may be what failed, and then there is nothing to abandon.
    if (writer.is_open()) writer.abandon();
    // Free blocks times block size tells a full volume from another failure. With 10 free blocks
    // of 4096 bytes, 40960 bytes are free: a fork of 50000 bytes gives no_room, one of 30000 gives
    // failed.
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(be16(s.vs.mdb.data() + mdb::kFreeBlocks)) * s.vs.block_size;
    return error(free_bytes < bytes.size() ? Fault::no_room : Fault::failed,
                 "\"" + name + "\": the resource fork could not be written");
  }
  if (writer.finish() != 0) return error(Fault::failed, "\"" + name + "\": the resource fork could not be written");
  return Done{};
}

// Reads the catalog record of entry `e` (a directory's or a file's), lets `folder` or
// `file` change it, and writes it back.
template <class FolderEdit, class FileEdit>
Status edit_record(State& s, const Entry& e, FolderEdit folder, FileEdit file) {
  // The whole record is read before the edit, so the fields the edit leaves alone are written back
  // with their old values. Only the edit that fits the entry's kind is called.
  if (e.kind == Kind::directory) {
    MacFolderInfo info;
    // The read functions return 1 for success, but the store functions return 0, so the two tests
    // differ on purpose.
    if (folder_info_read(s.vs, e.parent, e.name.c_str(), info) != 1) return record_error(e.name);
    folder(info);
    if (folder_info_store(s.vs, e.parent, e.name.c_str(), info) != 0) return store_error(e.name);
    return Done{};
  }
  MacFileInfo info;
  if (file_info_read(s.vs, e.parent, e.name.c_str(), info) != 1) return record_error(e.name);
  file(info);
  if (file_info_store(s.vs, e.parent, e.name.c_str(), info) != 0) return store_error(e.name);
  return Done{};
}

Status do_set_finder_info(State& s, const MacPath& path, const FinderBytes& bytes) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  Result<Entry> e = keyed(s, path);
  if (!e) return e.error();
  // Only files are tested for the lock; a directory goes straight on to the edit.
  if (e->kind == Kind::file && e->locked) return error(Fault::locked, "\"" + e->name + "\": file is locked");
  // All 32 bytes are taken as given, flags included. do_apply_apple_double, by contrast, clears
  // the On Desk flag.
  return edit_record(
      s, *e, [&bytes](MacFolderInfo& info) { apply_folder_bytes(bytes.data(), info); },
      [&bytes](MacFileInfo& info) { apply_file_bytes(bytes.data(), info); });
}

Status do_set_modified(State& s, const MacPath& path, std::uint32_t modified) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  Result<Entry> e = keyed(s, path);
  if (!e) return e.error();
  // Changes nothing but the date, and does not look at the file's lock.
  return edit_record(
      s, *e, [modified](MacFolderInfo& info) { info.modify_date = modified; },
      [modified](MacFileInfo& info) { info.modify_date = modified; });
}

// Everything that can be refused is tested before the first write. For a file the resource fork is
// then replaced first, and the catalog record gets its Finder information and dates last.
Status do_apply_apple_double(State& s, const MacPath& path, const std::vector<std::uint8_t>& bytes) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  AppleFileParts parts;
  std::string why;
  // An AppleSingle file parses too, but is refused, as only a header file is wanted here; `why`
  // may then be empty, and the message ends without a reason.
  if (!apple_file_read(bytes, bytes.size(), parts, why) || parts.single)
    return error(Fault::usage, "not an AppleDouble header file" + (why.empty() ? "" : ": " + why));
  Result<Entry> e = keyed(s, path);
  if (!e) return e.error();
  // A directory has no resource fork to replace, so its parts go over in one call.
  if (e->kind == Kind::directory) {
    if (apple_parts_to_folder(s.vs, e->parent, e->name.c_str(), parts) != 0) return store_error(e->name);
    return Done{};
  }
  if (e->locked) return error(Fault::locked, "\"" + e->name + "\": file is locked");
  // Read before the fork is touched, for the old fork's length and for the modification date that
  // is put back further down.
  MacFileInfo before;
  if (file_info_read(s.vs, e->parent, e->name.c_str(), before) != 1) return record_error(e->name);
  // The fork is left alone only when both lengths are 0. If the header has no resource fork and
  // the file has one of 300 bytes, store_resource runs with no bytes and so empties it.
  if (parts.resource_length != 0 || before.resource_length != 0) {
    const std::span<const std::uint8_t> fork(bytes.data() + parts.resource_offset, parts.resource_length);
    if (Status r = store_resource(s, e->name, fork); !r) return r;
  }
  // Read again because replacing the fork changes the record; storing `before` would bring back
  // the old fork's details.
  MacFileInfo info;
  if (file_info_read(s.vs, e->parent, e->name.c_str(), info) != 1) return record_error(e->name);
  if (parts.has_finder_info) {
    apply_file_bytes(parts.finder_info.data(), info);
    // The header's On Desk flag is not taken over: the file ends with it clear. The cast is there
    // because ~ works on an int.
    info.finder_flags &= static_cast<std::uint16_t>(~kFinderFlagOnDesk);
  }
  // The dates the header gives; without them the file keeps its own.
  info.modify_date = before.modify_date;
  if (parts.has_dates) {
    // A date of 0 counts as not given. A header with creation date 0 and a nonzero modification
    // date changes only the latter.
    if (parts.create_date != 0) info.create_date = parts.create_date;
    if (parts.modify_date != 0) info.modify_date = parts.modify_date;
  }
  if (file_info_store(s.vs, e->parent, e->name.c_str(), info) != 0) return store_error(e->name);
  return Done{};
}

}  // namespace

Result<Entry> Volume::root() {
  Run run(*s_);
  Result<Entry> e = keyed(*s_, {});
  if (!e) return e.error();
  // `keyed` gives little more than the root's key, so the details are read separately.
  if (auto bad = read_details(*s_, *e)) return *bad;
  return e;
}

Result<FinderBytes> Volume::finder_info(const MacPath& path) {
  Run run(*s_);
  Result<Entry> e = keyed(*s_, path);
  if (!e) return e.error();
  if (e->kind == Kind::directory) {
    MacFolderInfo info;
    if (folder_info_read(s_->vs, e->parent, e->name.c_str(), info) != 1) return record_error(e->name);
    return folder_bytes(info);
  }
  MacFileInfo info;
  if (file_info_read(s_->vs, e->parent, e->name.c_str(), info) != 1) return record_error(e->name);
  return file_bytes(info);
}

Status Volume::set_finder_info(const MacPath& path, const FinderBytes& bytes) {
  Run run(*s_);
  // The work is in a function of its own so that each of its early returns, refusals included,
  // passes through run.finish.
  return run.finish(do_set_finder_info(*s_, path, bytes));
}

Status Volume::set_modified(const MacPath& path, std::uint32_t modified) {
  Run run(*s_);
  return run.finish(do_set_modified(*s_, path, modified));
}

Result<std::uint64_t> Volume::apple_double_size(const MacPath& path) {
  Run run(*s_);
  Result<Entry> e = enter_and_find_by_key(*s_, path);
  if (!e) return e.error();
  if (e->kind == Kind::directory)
    return error(Fault::is_directory, "\"" + e->name + "\": a directory's has no header file here");
  AppleFileParts parts;
  if (apple_parts_of_file(s_->vs, e->parent, e->name.c_str(), parts) != 0) return record_error(e->name);
  // Worked out from the header and the fork's length, without reading the fork itself.
  return static_cast<std::uint64_t>(apple_file_header(parts).size()) + parts.resource_length;
}

Result<std::vector<std::uint8_t>> Volume::apple_double(const MacPath& path) {
  Run run(*s_);
  Result<Entry> e = enter_and_find_by_key(*s_, path);
  if (!e) return e.error();
  if (e->kind == Kind::directory)
    return error(Fault::is_directory, "\"" + e->name + "\": a directory's has no header file here");
  std::vector<std::uint8_t> out;
  // Never asks to stop, so a nonzero result below can only be a failure of the copy. The whole
  // header file, resource fork included, is gathered in memory.
  const ForkSink sink = [&](const std::uint8_t* b, std::size_t n) {
    out.insert(out.end(), b, b + n);
    return true;
  };
  // `false` asks for AppleDouble, which leaves the data fork out; `true` would give AppleSingle.
  if (apple_file_from_mac(s_->vs, e->parent, e->name.c_str(), false, sink) != 0)
    return error(Fault::failed, "\"" + e->name + "\": the file cannot be read");
  return out;
}

Status Volume::apply_apple_double(const MacPath& path, const std::vector<std::uint8_t>& bytes) {
  Run run(*s_);
  return run.finish(do_apply_apple_double(*s_, path, bytes));
}

}  // namespace ferry::engine

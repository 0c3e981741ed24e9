// Entries found by their catalog key (see key_lookup.h).
#include "engine/key_lookup.h"

#include "files/file_info.h"

namespace ferry::engine {

// Looks an entry up by directory id and name, then reads its details, without listing the
// directory. For a path, the directory before the last name is entered first and the last name is
// then sought in it. find_by_key does not enter dir_id itself, so a direct caller must have made
// it current.
Result<Entry> find_by_key(State& s, std::uint32_t dir_id, const std::string& name) {
  if (auto bad = refuse_bad_name(name)) return *bad;
  MacFileInfo info;
  const int r = file_info_read(s.vs, dir_id, name.c_str(), info);
  if (r == 0) return error(Fault::not_found, "\"" + name + "\": no such file or directory");
  if (r != 1 && r != -2) return error(Fault::failed, "\"" + name + "\": the catalog cannot be read");
  Entry e;
  e.kind = r == 1 ? Kind::file : Kind::directory;
  e.name = name;
  e.parent = dir_id;
  if (auto bad = read_details(s, e)) return *bad;
  return e;
}

Result<Entry> enter_and_find_by_key(State& s, const MacPath& path) {
  // Must come first, since back() and end() - 1 need at least one name.
  if (path.empty()) return error(Fault::usage, "the root is no entry of a directory");
  // Checked before enter, so that a bad last name leaves the current directory as it was.
  if (auto bad = refuse_bad_name(path.back())) return *bad;
  Result<std::uint32_t> dir = enter(s, MacPath(path.begin(), path.end() - 1));
  if (!dir) return dir.error();
  return find_by_key(s, *dir, path.back());
}

Result<Entry> Volume::find_entry(const MacPath& path) {
  Run run(*s_);
  return enter_and_find_by_key(*s_, path);
}

}  // namespace ferry::engine

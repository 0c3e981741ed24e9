// The Volume handle's copies between the volume and the host: one fork, the Finder
// information, or the full Mac copy into and out of the three side files, each through
// the copy rules of engine/full_copy.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/full_copy.h"
#include "engine/session.h"
#include "engine/volume.h"
#include "files/copy_fit.h"
#include "files/name_mapping.h"
#include "files/side_files.h"
#include "host/host_paths.h"

namespace ferry::engine {

namespace {

// The fork selectors a request copies, in the order they are copied (a full Mac copy's
// in the order of kFullCopyParts).
std::vector<ForkSelector> selectors_of(Fork fork) {
  // A request for one fork gives a list of one selector. Only Fork::full breaks out of the switch
  // and gets the whole of kFullCopyParts, so a new Fork value without its own case would have to
  // be handled here too.
  switch (fork) {
    case Fork::data: return {ForkSelector::data};
    case Fork::resource: return {ForkSelector::resource};
    case Fork::finder_info: return {ForkSelector::finder_file};
    case Fork::full: break;
  }
  return {kFullCopyParts.begin(), kFullCopyParts.end()};
}

struct HostPlace {
  std::string folder;  // as given, "." when none
  std::string name;
};

// Splits at the last slash: "out/a.txt" gives "out" and "a.txt", "a.txt" gives "." and "a.txt",
// and "/a.txt" gives "/" and "a.txt", since cutting before slash 0 would leave the folder empty. A
// path ending in a slash gives an empty name.
HostPlace split_host(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The DOS path of a host folder (or of a file in it), through the host side's drive map.
std::optional<std::string> dos_path_in(State& s, const std::string& folder, const std::string& name) {
  // realpath resolves links and relative parts and fails for a folder that does not exist, so the
  // folder must be there already. The file `name` is only appended and need not exist.
  char real[PATH_MAX];
  if (::realpath(folder.c_str(), real) == nullptr) return std::nullopt;
  // The root becomes an empty base so that joining "a.txt" gives "/a.txt" and not "//a.txt"; with
  // an empty name the "/" is put back.
  const std::string base = std::string(real) == "/" ? "" : real;
  return dos_path_of_real(*s.host, name.empty() ? (base.empty() ? "/" : base) : base + "/" + name);
}

// Sets the progress callback for the time of one copy.
class ProgressScope {
 public:
  ProgressScope(State& s, const std::function<void(int)>& progress) : s_(s) {
    s_.sink.progress = progress;
  }
  // Runs on each return path of the copy, so the request's callback does not stay in the session's
  // sink. It clears the callback rather than restoring an earlier one, so these scopes must not be
  // nested.
  ~ProgressScope() { s_.sink.progress = nullptr; }

 private:
  State& s_;
};

// Finds the Mac entry first, then moves the host side into the target folder, and only then starts
// the copy, so a wrong name on either side ends it before a part is copied.
Status do_copy_to_host(State& s, const CopyRequest& req) {
  MacPath path = req.mac_dir;
  path.push_back(req.mac_name);
  Result<Entry> entry = enter_and_find(s, path);
  if (!entry) return entry.error();
  if (entry->kind != Kind::file)
    return error(Fault::is_directory, "\"" + entry->name + "\": a directory is not copied as a file");
  const HostPlace place = split_host(req.host_path);
  if (!dos_name_is_safe(place.name))
    return error(Fault::usage, "\"" + req.host_path + "\" names no host file");
  // The empty name asks for the folder's own DOS path. The host side has to stand in that folder
  // because the copy below is given only the bare file name.
  std::optional<std::string> folder = dos_path_in(s, place.folder, "");
  if (!folder || s.host->change_directory(*folder) != 0)
    return error(Fault::host, place.folder + ": the folder cannot be reached");

  ProgressScope progress(s, req.progress);
  ToHostCopy copy;
  copy.text = req.mode == CopyMode::text;
  copy.full = req.fork == Fork::full;
  copy.part = selectors_of(req.fork).front();
  // Parent ID, name and fork lengths come from the entry found on the volume, not from the request
  // as typed.
  copy.dir_id = entry->parent;
  copy.mac_name = entry->name;
  copy.host_name = place.name;
  copy.data_length = entry->data_size;
  copy.resource_length = entry->resource_size;
  copy.hooks.before = [&s](ForkSelector) { s.disk->look_again(); };
  // The first part that fails ends the copy.
  copy.hooks.after = [](ForkSelector, std::int16_t r) { return r >= 0; };
  const std::int16_t r = copy_to_host_parts(s.vs, copy);
  // Only a negative result is a failure; 0 and above count as done. The letter passed on tells
  // command_error whether this was a text copy (P) or a plain one (p).
  if (r < 0) return command_error(s, copy.text ? 'P' : 'p', r);
  return Done{};
}

// One host file of a copy to the Mac.
struct Source {
  ForkSelector selector = ForkSelector::data;
  std::string host_path;
  std::string dos_path;
  std::uint64_t size = 0;
};

// Checks each host file before the volume is touched. For a single fork the request's path is the
// file itself; for a full copy it is the base from which each side file's name is built.
Result<std::vector<Source>> sources_of(State& s, const CopyRequest& req) {
  std::vector<Source> out;
  const HostPlace place = split_host(req.host_path);
  for (const ForkSelector selector : selectors_of(req.fork)) {
    Source src;
    src.selector = selector;
    // A path given without a folder stays without one, so messages show "a.txt" and not "./a.txt".
    const std::string prefix = req.host_path.find('/') == std::string::npos ? "" : place.folder + "/";
    src.host_path = req.fork == Fork::full ? prefix + side_file_name(place.name, selector)
                                           : req.host_path;
    struct stat st {};
    if (::stat(src.host_path.c_str(), &st) != 0) {
      // A full copy takes the side files there are.
      if (req.fork == Fork::full && errno == ENOENT) continue;
      return error(Fault::host, src.host_path + ": " + std::strerror(errno));
    }
    // stat follows links, so a link to a regular file passes. Folders and devices are refused
    // because st_size is used below as the number of bytes to copy.
    if (!S_ISREG(st.st_mode)) return error(Fault::host, src.host_path + ": not a file");
    if (::access(src.host_path.c_str(), R_OK) != 0)
      return error(Fault::host, src.host_path + ": " + std::strerror(errno));
    // The path is split again because it may be a side file's, built above, and not the one the
    // request named.
    const HostPlace file = split_host(src.host_path);
    std::optional<std::string> dos = dos_path_in(s, file.folder, file.name);
    if (!dos) return error(Fault::host, src.host_path + ": the file cannot be reached");
    src.dos_path = *dos;
    src.size = static_cast<std::uint64_t>(st.st_size);
    out.push_back(std::move(src));
  }
  // Only a full copy can get here with an empty list: a single fork has either added its file or
  // returned an error.
  if (out.empty()) return error(Fault::host, req.host_path + ": no side file of a full Mac copy");
  return out;
}

// The refusals run in order: write protection, the name, the host files, the Mac directory, an
// entry already there, the room. Nothing is handed to copy_to_mac_parts until all have passed, so
// a new check belongs above that call.
Status do_copy_from_host(State& s, const CopyRequest& req) {
  if (auto bad = refuse_write_protected(s)) return *bad;
  if (auto bad = refuse_bad_name(req.mac_name)) return *bad;
  Result<std::vector<Source>> sources = sources_of(s, req);
  if (!sources) return sources.error();
  Result<std::uint32_t> dir = enter(s, req.mac_dir);
  if (!dir) return dir.error();
  Result<Entry> there = find(s, *dir, req.mac_name);
  if (there) {
    if (there->kind == Kind::directory)
      return error(Fault::is_directory, "\"" + there->name + "\": the name is a directory's");
    // `force` lifts only the lock; a directory of the same name is refused with or without it.
    if (there->locked && !req.force)
      return error(Fault::locked, "\"" + there->name + "\": file is locked");
  } else if (there.error().fault != Fault::not_found) {
    // Not finding the name is the normal case of a new file. Any other error means the lookup
    // itself failed, so it says nothing about whether the name is free.
    return there.error();
  }
  // The room is counted before anything changes.
  std::vector<FitItem> items;
  // The items all carry the same Mac name, as they are parts of one file.
  for (const Source& src : *sources) items.push_back({req.mac_name, src.selector, src.size});
  const CopyFit fit = copy_fit(s.vs, *dir, items);
  if (!fit.fits())
    return error(Fault::no_room, "Insufficient disk space: the copy needs " +
                 std::to_string(fit.needed_blocks) + " allocation blocks of " +
                 std::to_string(fit.block_size) + " bytes, " + std::to_string(fit.free_blocks) +
                 " are free; nothing was copied");

  ProgressScope progress(s, req.progress);
  ToMacCopy copy;
  copy.text = req.mode == CopyMode::text;
  copy.mac_name = req.mac_name;
  for (const Source& src : *sources) copy.parts.push_back({src.selector, src.dos_path, src.size});
  copy.finder = FinderStep::codes(req.type, req.creator);
  copy.hooks.before = [&s](ForkSelector) { s.disk->look_again(); };
  bool codes_failed = false;
  // Keeps a failed Finder step apart from a failed fork, which `r` alone would not do. The flag is
  // captured by reference and is read after the copy returns, before `r` is looked at.
  copy.hooks.finder_done = [&codes_failed](std::int16_t r) {
    codes_failed = r < 0;
    return !codes_failed;
  };
  const std::int16_t r = copy_to_mac_parts(s.vs, copy);
  if (codes_failed)
    return error(Fault::failed, "\"" + req.mac_name + "\": the type and creator could not be set");
  if (r < 0) return command_error(s, copy.text ? 'Q' : 'q', r);
  return Done{};
}

}  // namespace

// The work sits in a separate function so that each of its early returns still passes through
// run.finish.
Status Volume::copy_to_host(const CopyRequest& request) {
  Run run(*s_);
  return run.finish(do_copy_to_host(*s_, request));
}

Status Volume::copy_from_host(const CopyRequest& request) {
  Run run(*s_);
  return run.finish(do_copy_from_host(*s_, request));
}

}  // namespace ferry::engine

// Helpers of the copy and directory verbs of ferry.
#include "cli/verb_support.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/name_lookup.h"
#include "files/options.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/mount.h"
#include "volume/result_codes.h"
#include "volume/volume_io.h"

namespace ferry {

namespace {

constexpr std::uint16_t kFirstCartridgeDrive = 0x80;
constexpr int kStateWritable = 4;  // the writable check of disk_state_message

}  // namespace

int enter_parent(CliContext& ctx, const std::string& typed, std::string& leaf) {
  auto names = ctx.split_path(typed);
  if (!names) return kExitUsage;
  if (names->empty()) return ctx.fail("\"" + typed + "\" names no file or directory", kExitUsage);
  leaf = names->back();  // split_path has refused a name the volume cannot store
  names->pop_back();
  return ctx.change_to(*names);
}

std::optional<MacEntry> find_entry(CliContext& ctx, const std::string& name, int& status) {
  status = kExitOk;
  // The pre-check first (a changed image mounts again), then one catalog search.
  CommandArgs f;
  std::int16_t r = ctx.command('f', f);
  NameMatch hit;
  if (r >= 0) {
    const int found = catalog_find_name(ctx.volume(), current_dir_id(ctx.volume()), name,
                                        NameRule::catalog, hit);
    if (found == 0) return std::nullopt;
    if (found < 0) r = ERR_LIST;
  }
  if (r < 0) {
    status = ctx.report_failure('l', r);
    return std::nullopt;
  }
  return MacEntry{hit.directory, hit.name, hit.size1, hit.size2};
}

int find_mac_file(CliContext& ctx, const std::string& typed, MacEntry& file) {
  std::string leaf;
  if (int status = enter_parent(ctx, typed, leaf)) return status;
  int status = kExitOk;
  std::optional<MacEntry> entry = find_entry(ctx, leaf, status);
  if (status) return status;
  if (!entry) return ctx.fail(typed + ": no such file on the volume");
  if (entry->directory) return ctx.fail("Can not process on directory " + typed + ".");
  file = *entry;
  return kExitOk;
}

std::optional<std::string> dos_path_of(const HostFs& host, const std::string& host_path) {
  char real[PATH_MAX];
  if (::realpath(host_path.c_str(), real) == nullptr) return std::nullopt;
  return dos_path_of_real(host, real);
}

std::optional<std::string> dos_path_of_real(const HostFs& host, const std::string& path) {
  for (const auto& [letter, folder] : host.drives()) {
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string rest;
    if (root == "/") {
      rest = path;
    } else if (path == root || path.compare(0, root.size() + 1, root + "/") == 0) {
      rest = path.substr(root.size());
    } else {
      continue;
    }
    if (rest.find('\\') != std::string::npos) return std::nullopt;
    std::string dos = std::string(1, letter) + ":";
    for (char c : rest) dos += c == '/' ? '\\' : c;
    if (dos.size() == 2) dos += '\\';
    return dos;
  }
  return std::nullopt;
}

Settings verb_settings() {
  Settings s;
  options_read(s, options_default_path());
  s.AutoNaming = 1;
  s.ConfirmReplace = 0;
  return s;
}

int refuse_write_protected(CliContext& ctx) {
  VolumeState& vs = ctx.volume();
  if (!vs.write_protected) return kExitOk;
  // A volume longer than its partition (or the image) is never written; say why.
  if (volume_overruns_container(vs))
    return ctx.fail(ctx.options.image + ": " + volume_overrun_text(vs) + "; it is write-protected");
  if (vs.drive < kFirstCartridgeDrive) {
    vs.marks.write_protect = true;
    disk_state_message(vs, 1, kStateWritable);
    return kExitFailure;
  }
  return ctx.fail(ctx.options.image + ": the volume is write-protected");
}

}  // namespace ferry

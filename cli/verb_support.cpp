// Helpers of the copy and directory verbs of ferry.
#include "cli/verb_support.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "btree/mac_order.h"
#include "files/catalog_record.h"
#include "files/file_info.h"
#include "files/mount.h"
#include "files/name_lookup.h"
#include "files/options.h"
#include "host/drives.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"
#include "volume/volume_io.h"

namespace ferry {

namespace {

constexpr int kStateWritable = 4;  // the writable check of disk_state_message

}  // namespace

bool same_catalog_name(const std::string& a, const std::string& b) {
  return mac_compare_names(reinterpret_cast<const std::uint8_t*>(a.data()), a.size(),
                           reinterpret_cast<const std::uint8_t*>(b.data()), b.size()) == 0;
}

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

Settings verb_settings(bool read_options) {
  Settings s;
  if (read_options) options_read(s, options_default_path());
  s.AutoNaming = 1;
  s.ConfirmReplace = 0;
  s.LongHostNames = 0;  // the verbs name host files by their own options
  return s;
}

int refuse_locked(CliContext& ctx, std::uint32_t dir_id, const std::string& name,
                  const std::string& typed, bool force) {
  if (force) return kExitOk;
  MacFileInfo info;
  if (file_info_read(ctx.volume(), dir_id, name.c_str(), info) != 1 || !info.locked) return kExitOk;
  return ctx.fail(typed + ": file is locked");
}

int ensure_mac_folder(CliContext& ctx, const std::vector<std::string>& names, const std::string& host) {
  std::vector<std::string> parent(names.begin(), names.end() - 1);
  if (int status = ctx.change_to(parent)) return status;
  int status = kExitOk;
  const std::optional<MacEntry> entry = find_entry(ctx, names.back(), status);
  if (status) return status;
  if (entry && entry->directory) return kExitOk;
  if (entry) return ctx.fail(host + ": the Mac folder's name is taken by a file; nothing more was copied");
  CommandArgs m;
  std::snprintf(m.name, sizeof m.name, "%s", names.back().c_str());
  if (ctx.command('m', m) < 0)
    return ctx.fail(host + ": the Mac folder could not be made (the volume is full)");
  return kExitOk;
}

int refuse_write_protected(CliContext& ctx) {
  VolumeState& vs = ctx.volume();
  if (!vs.write_protected) return kExitOk;
  // A volume longer than its partition (or the image) is never written; say why.
  if (volume_overruns_container(vs))
    return ctx.fail(ctx.options.image + ": " + volume_overrun_text(vs) + "; it is write-protected");
  if (!is_cartridge_drive(vs.drive)) {
    vs.marks.write_protect = true;
    disk_state_message(vs, 1, kStateWritable);
    return kExitFailure;
  }
  return ctx.fail(ctx.options.image + ": the volume is write-protected");
}

std::uint32_t FitFolders::id_of(const std::vector<std::string>& below) {
  if (below.empty()) return base_;
  if (first_made_ == 0) {
    // Above every ID the catalog holds or hands out next: no record is keyed by it.
    const std::uint32_t next = be32(ctx_.volume().mdb.data() + mdb::kNextId);
    first_made_ = next_made_ = std::max<std::uint32_t>(next, 0x10000000);
  }
  if (auto it = ids_.find(below); it != ids_.end()) return it->second;
  const std::uint32_t parent = id_of({below.begin(), below.end() - 1});
  std::uint32_t id = 0;
  CatalogRecord rec;
  if (parent < first_made_ &&
      catalog_find(ctx_.volume(), parent, below.back().c_str(), kRecDirectory, rec) == 1) {
    id = be32(rec.data.data() + dirrec::kDirId);
  } else {
    id = next_made_++;
  }
  ids_.emplace(below, id);
  return id;
}

int refuse_unfit(CliContext& ctx, const std::vector<FitItem>& items,
                 const std::vector<std::string>& paths) {
  const CopyFit fit = copy_fit(ctx.volume(), current_dir_id(ctx.volume()), items);
  if (fit.fits()) return kExitOk;
  const std::string& path = fit.first_unfit < paths.size() ? paths[fit.first_unfit] : std::string();
  return ctx.fail("Insufficient disk space. " + path + " and the files before it need " +
                  std::to_string(fit.needed_blocks) + " allocation blocks of " +
                  std::to_string(fit.block_size) + " bytes, " + std::to_string(fit.free_blocks) +
                  " are free; nothing was copied");
}

}  // namespace ferry

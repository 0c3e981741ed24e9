// Helpers of the copy and directory verbs of ferry.
#include "cli/verb_support.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "engine/drives.h"
#include "engine/names.h"

namespace ferry {

bool same_catalog_name(const std::string& a, const std::string& b) {
  return engine::same_catalog_name(a, b);
}

int enter_parent(CliContext& ctx, const std::string& typed, std::string& leaf) {
  auto names = ctx.split_path(typed);
  // For "A:B:NAME" the split gives A, B and NAME: the last becomes leaf, and A and B are what
  // change_to receives. A bare "NAME" leaves that list empty.
  if (!names) return kExitUsage;
  if (names->empty()) return ctx.fail("\"" + typed + "\" names no file or directory", kExitUsage);
  leaf = names->back();  // split_path has refused a name the volume cannot store
  names->pop_back();
  return ctx.change_to(*names);
}

// A nullopt alone does not tell a missing entry from a failed lookup, so callers must test status
// before they look at the result.
std::optional<MacEntry> find_entry(CliContext& ctx, const std::string& name, int& status) {
  status = kExitOk;
  const engine::Result<std::optional<engine::Entry>> found = ctx.mac().find_here(name);
  if (!found) {
    status = ctx.report(found.error());
    return std::nullopt;
  }
  // The outer Result has succeeded here; the inner optional is empty when no entry has the name,
  // and status stays kExitOk.
  if (!*found) return std::nullopt;
  const engine::Entry& e = **found;
  return MacEntry{e.kind == engine::Kind::directory, e.name, e.data_size, e.resource_size};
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

int refuse_locked(CliContext& ctx, std::uint32_t dir_id, const std::string& name,
                  const std::string& typed, bool force) {
  if (force) return kExitOk;
  const engine::Result<engine::Entry> e = ctx.mac().details(dir_id, name, engine::Kind::file);
  // A failed lookup counts as not locked, so a return of kExitOk does not prove that the file
  // exists.
  if (!e || !e->locked) return kExitOk;
  return ctx.fail(typed + ": file is locked");
}

// names must hold at least one name, since both end() - 1 and back() are taken from it.
int ensure_mac_folder(CliContext& ctx, const std::vector<std::string>& names, const std::string& host) {
  std::vector<std::string> parent(names.begin(), names.end() - 1);
  // The parent must be current before the next steps, because find_entry and make_directory_here
  // both work on the current directory and take only the last name.
  if (int status = ctx.change_to(parent)) return status;
  int status = kExitOk;
  const std::optional<MacEntry> entry = find_entry(ctx, names.back(), status);
  if (status) return status;
  if (entry && entry->directory) return kExitOk;
  if (entry) return ctx.fail(host + ": the Mac folder's name is taken by a file; nothing more was copied");
  if (!ctx.mac().make_directory_here(names.back()))
    return ctx.fail(host + ": the Mac folder could not be made (the volume is full)");
  return kExitOk;
}

int refuse_write_protected(CliContext& ctx) {
  const engine::Status w = ctx.mac().writable();
  return w ? kExitOk : ctx.report(w.error());
}

}  // namespace ferry

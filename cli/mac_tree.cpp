// Walking a Mac folder tree through the engine's working directory.
#include "cli/mac_tree.h"

namespace ferry {

// Lists Mac folders through the engine's one working directory, so a change_to comes before each
// listing. walk_mac_tree goes breadth first: pending grows while it is read, each listed folder
// adding its subfolders at the end, and list_current supplies the entries. A failure ends the walk
// but leaves what was already appended.
int list_current(CliContext& ctx, std::vector<MacEntry>& out) {
  out.clear();
  const engine::Result<std::vector<engine::Entry>> entries = ctx.mac().list_here(true);
  if (!entries) return ctx.report(entries.error());
  for (const engine::Entry& e : *entries)
    out.push_back(MacEntry{e.kind == engine::Kind::directory, e.name, e.data_size, e.resource_size});
  return kExitOk;
}

int walk_mac_tree(CliContext& ctx, const std::vector<std::string>& names,
                  std::vector<MacTreeFolder>& folders, std::vector<MacTreeFile>& files) {
  // Folders still to list, in the order they are found; each is entered from the root.
  std::vector<MacTreeFolder> pending;
  MacTreeFolder start;
  start.names = names;
  if (!names.empty()) start.below.push_back(names.back());
  std::vector<std::string> parent_names = names;
  if (!parent_names.empty()) parent_names.pop_back();
  // The parent's ID is read while standing in it; for the root both paths are empty, so parent and
  // id come out the same.
  if (int status = ctx.change_to(parent_names)) return status;
  start.parent = ctx.current_directory_id();
  pending.push_back(start);
  for (std::size_t next = 0; next < pending.size(); ++next) {
    // Copied, since push_back below may move the vector's elements and leave a reference dangling.
    MacTreeFolder folder = pending[next];
    if (int status = ctx.change_to(folder.names)) return status;
    folder.id = ctx.current_directory_id();
    folders.push_back(folder);
    std::vector<MacEntry> entries;
    if (int status = list_current(ctx, entries)) return status;
    for (const MacEntry& e : entries) {
      if (e.directory) {
        MacTreeFolder sub;
        sub.names = folder.names;
        sub.names.push_back(e.name);
        sub.below = folder.below;
        sub.below.push_back(e.name);
        sub.parent = folder.id;
        pending.push_back(sub);
      } else {
        files.push_back(MacTreeFile{folder.below, folder.id, e});
      }
    }
  }
  return kExitOk;
}

}  // namespace ferry

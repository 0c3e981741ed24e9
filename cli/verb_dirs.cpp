// ferry IMAGE mkdir DIR, ferry IMAGE rmdir DIR, ferry IMAGE rm [-r] MACPATH...: directories
// made and removed and files (with -r folder trees) deleted on the Mac volume, through the
// engine's working directory.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/mac_tree.h"
#include "cli/verb_support.h"

namespace ferry {

namespace {

// Opens the image for a change and makes the parent of `typed` current.
int open_parent(CliContext& ctx, const std::string& typed, std::string& leaf) {
  if (int status = ctx.open_volume(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  return enter_parent(ctx, typed, leaf);
}

int run_mkdir(CliContext& ctx, const std::string& typed) {
  std::string leaf;
  if (int status = open_parent(ctx, typed, leaf)) return status;
  const engine::Status made = ctx.mac().make_directory_here(leaf);
  const int closed = ctx.close();
  // The window shows nothing for a refused directory; the command line says why it may be.
  if (!made)
    return ctx.fail(typed + ": the directory could not be made (the name is in use or the "
                            "volume is full)");
  return closed;
}

int run_rmdir(CliContext& ctx, const std::string& typed) {
  std::string leaf;
  if (int status = open_parent(ctx, typed, leaf)) return status;
  const engine::Status removed = ctx.mac().remove_directory_here(ctx.current_directory_id(), leaf);
  if (!removed) {
    // The refusal names a non-empty directory whatever the cause: a name that is no
    // directory is said as such.
    int status = kExitOk;
    const std::optional<MacEntry> entry = find_entry(ctx, leaf, status);
    ctx.close();
    if (status) return status;
    if (!entry) return ctx.fail(typed + ": no such directory on the volume");
    if (!entry->directory) return ctx.fail(typed + ": not a directory");
    return ctx.report(removed.error());
  }
  return ctx.close();
}

int rm_one(CliContext& ctx, const std::string& typed, bool force) {
  std::string leaf;
  if (int status = enter_parent(ctx, typed, leaf)) return status;
  const std::uint32_t dir = ctx.current_directory_id();
  // The Finder keeps a locked file; the command line deletes one only when forced.
  if (int status = refuse_locked(ctx, dir, leaf, typed, force)) return status;
  const engine::Status removed = ctx.mac().remove_file_here(dir, leaf);
  if (removed) return kExitOk;
  if (removed.error().fault == engine::Fault::desktop_file)
    return ctx.fail(typed + ": the Finder's desktop file is kept");
  return ctx.report(removed.error());
}

// Deletes folder `typed` with everything in it: its files, then its folders deepest
// first, then itself. A desktop file the Finder keeps stops it with its folder kept; a
// locked file anywhere in it refuses the whole tree before anything is deleted, unless
// `force`.
int rm_tree(CliContext& ctx, const std::string& typed, const std::vector<std::string>& names,
            bool force) {
  std::vector<MacTreeFolder> folders;
  std::vector<MacTreeFile> files;
  if (int status = walk_mac_tree(ctx, names, folders, files)) return status;
  for (const MacTreeFile& f : files) {
    std::string shown = typed;
    for (const std::string& folder : f.below) shown += ":" + ctx.from_mac(folder);
    shown += ":" + ctx.from_mac(f.entry.name);
    if (int status = refuse_locked(ctx, f.dir, f.entry.name, shown, force)) return status;
  }
  // Deletion works in the current directory: each folder is entered to empty it.
  for (const MacTreeFolder& folder : folders) {
    if (int status = ctx.change_to(folder.names)) return status;
    for (const MacTreeFile& f : files) {
      if (f.dir != folder.id) continue;
      const engine::Status removed = ctx.mac().remove_file_here(folder.id, f.entry.name);
      if (removed) continue;
      if (removed.error().fault != engine::Fault::desktop_file) return ctx.report(removed.error());
      return ctx.fail(typed + ": the Finder's desktop file " + ctx.shown(f.entry.name) +
                        " is kept, and so is its folder");
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (it->names.empty()) continue;  // the root stays
    if (int status = ctx.change_to({it->names.begin(), it->names.end() - 1})) return status;
    const engine::Status removed =
        ctx.mac().remove_directory_here(ctx.current_directory_id(), it->names.back());
    if (!removed) return ctx.report(removed.error());
  }
  return kExitOk;
}

int rm_recursive(CliContext& ctx, const std::string& typed, bool force) {
  auto names = ctx.split_path(typed);
  if (!names) return kExitUsage;
  if (names->empty()) return ctx.fail("rm -r takes folders below the root, not the root", kExitUsage);
  std::string leaf;
  if (int status = enter_parent(ctx, typed, leaf)) return status;
  int status = kExitOk;
  const std::optional<MacEntry> entry = find_entry(ctx, leaf, status);
  if (status) return status;
  if (!entry) return ctx.fail(typed + ": no such file or folder on the volume");
  if (!entry->directory) return rm_one(ctx, typed, force);
  names->back() = entry->name;
  return rm_tree(ctx, typed, *names, force);
}

int run_rm(CliContext& ctx, const std::vector<std::string>& paths, bool recursive,
           bool force) {
  if (int status = ctx.open_volume(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  int status = kExitOk;
  for (const std::string& typed : paths) {
    status = recursive ? rm_recursive(ctx, typed, force) : rm_one(ctx, typed, force);
    if (status) break;
  }
  const int closed = ctx.close();
  return status ? status : closed;
}

}  // namespace

void add_mkdir_verb(CLI::App& app, CliContext& ctx) {
  auto dir = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("mkdir", "make a Mac directory");
  sub->add_option("DIR", *dir, "the new directory, as a path from the root (Dir:New)")->required();
  sub->callback([&ctx, dir] { ctx.exit_code = run_mkdir(ctx, *dir); });
}

void add_rmdir_verb(CLI::App& app, CliContext& ctx) {
  auto dir = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("rmdir", "remove an empty Mac directory");
  sub->add_option("DIR", *dir, "the directory, as a path from the root (Dir:Old)")->required();
  sub->callback([&ctx, dir] { ctx.exit_code = run_rmdir(ctx, *dir); });
}

void add_rm_verb(CLI::App& app, CliContext& ctx) {
  auto paths = std::make_shared<std::vector<std::string>>();
  auto recursive = std::make_shared<bool>(false);
  auto force = std::make_shared<bool>(false);
  CLI::App* sub = app.add_subcommand(
      "rm", "delete Mac files (with -r folders and all they hold); a locked file is refused "
            "(\"file is locked\") unless -f is given");
  sub->add_flag("-r,--recursive", *recursive,
                "a folder named is deleted with every file and folder in it");
  sub->add_flag("-f,--force", *force, "delete locked files too");
  sub->add_option("MACPATH", *paths, "the files, as paths from the root (Dir:File)")->required();
  sub->callback([&ctx, paths, recursive, force] {
    ctx.exit_code = run_rm(ctx, *paths, *recursive, *force);
  });
}

}  // namespace ferry

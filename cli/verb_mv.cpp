// ferry IMAGE mv [-f] SOURCE TARGET: a Mac file or directory renamed in its directory or
// moved into another directory of the volume (a directory with everything inside it).
// TARGET ending in ':' (or naming an existing directory) is the directory to move into,
// the name kept; otherwise its last name is the new name.
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/verb_support.h"
#include "engine/names.h"

namespace ferry {

namespace {

struct MvOptions {
  bool force = false;
  std::string source;
  std::string target;
};

// Where the entry goes: directory and name.
struct Destination {
  std::uint32_t dir = 0;
  std::string name;
};

// Resolves TARGET for an entry named `name` of directory `from`. Returns 0, or the exit
// status after a message.
int resolve_target(CliContext& ctx, const std::string& typed, std::uint32_t from,
                   const std::string& name, Destination& out) {
  auto names = ctx.split_path(typed);
  if (!names) return kExitUsage;
  const bool into = names->empty() || typed.back() == ':';
  if (into) {
    if (int status = ctx.change_to(*names)) return status;
    out = Destination{ctx.current_directory_id(), name};
    return kExitOk;
  }
  std::string leaf = names->back();
  names->pop_back();
  if (int status = ctx.change_to(*names)) return status;
  const std::uint32_t parent = ctx.current_directory_id();
  int status = kExitOk;
  const std::optional<MacEntry> there = find_entry(ctx, leaf, status);
  if (status) return status;
  // An existing directory is moved into, unless it is the entry itself under another
  // spelling (a change of case is a rename).
  const bool itself = parent == from && same_catalog_name(leaf, name);
  if (there && there->directory && !itself) {
    const engine::Result<std::uint32_t> into_dir = ctx.mac().enter_subdirectory(parent, there->name);
    if (!into_dir) return ctx.report(into_dir.error());
    out = Destination{*into_dir, name};
    return kExitOk;
  }
  if (leaf.size() > engine::kMaxNameLength) leaf.resize(engine::kMaxNameLength);
  out = Destination{parent, leaf};
  return kExitOk;
}

// Deletes the file that holds the destination's name (mv -f). Returns 0, or the exit
// status after a message.
int replace_target(CliContext& ctx, const MvOptions& opts, const Destination& to) {
  if (!ctx.mac().details(to.dir, to.name, engine::Kind::file))
    return ctx.fail(opts.target + ": the name is in use by a directory");
  const engine::Status removed = ctx.mac().remove_file_here(to.dir, to.name);
  if (removed) return kExitOk;
  if (removed.error().fault == engine::Fault::desktop_file)
    return ctx.fail(opts.target + ": the Finder's desktop file is kept");
  return ctx.report(removed.error());
}

int move_failure(CliContext& ctx, const MvOptions& opts, const engine::Error& e) {
  switch (e.fault) {
    case engine::Fault::not_found: return ctx.fail(opts.source + ": no such file or directory on the volume");
    case engine::Fault::not_directory: return ctx.fail(opts.target + ": no such directory on the volume");
    case engine::Fault::name_taken:
      return ctx.fail(opts.target + ": the name is in use" +
                      (opts.force ? "" : " (-f replaces a file)"));
    case engine::Fault::into_itself:
      return ctx.fail(opts.source + ": a directory cannot be moved into itself");
    case engine::Fault::locked: return ctx.fail(opts.source + ": file is locked");
    case engine::Fault::desktop_file: return ctx.fail(opts.source + ": the Finder's desktop file is kept");
    case engine::Fault::write_protected: return ctx.fail(ctx.options.image + ": the volume is write-protected");
    case engine::Fault::usage: return ctx.fail(opts.target + ": not a name", kExitUsage);
    default: return ctx.fail(opts.source + ": the catalog could not be changed");
  }
}

int run_mv(CliContext& ctx, const MvOptions& opts) {
  if (int status = ctx.open_volume(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  std::string leaf;
  if (int status = enter_parent(ctx, opts.source, leaf)) return status;
  const std::uint32_t from = ctx.current_directory_id();
  int status = kExitOk;
  const std::optional<MacEntry> entry = find_entry(ctx, leaf, status);
  if (status) return status;
  if (!entry) return ctx.fail(opts.source + ": no such file or directory on the volume");
  Destination to;
  if ((status = resolve_target(ctx, opts.target, from, entry->name, to))) return status;

  engine::Status moved = ctx.mac().move_entry(from, entry->name, to.dir, to.name);
  if (!moved && moved.error().fault == engine::Fault::name_taken && opts.force && !entry->directory) {
    if ((status = replace_target(ctx, opts, to))) {
      ctx.close();
      return status;
    }
    moved = ctx.mac().move_entry(from, entry->name, to.dir, to.name);
  }
  const int closed = ctx.close();
  if (!moved) return move_failure(ctx, opts, moved.error());
  return closed;
}

}  // namespace

void add_mv_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<MvOptions>();
  CLI::App* sub = app.add_subcommand(
      "mv", "rename a Mac file or directory, or move it into another directory of the volume "
            "(a directory with its contents): \"mv Docs:a.txt Old:\" keeps the name, \"mv "
            "Docs:a.txt Old:b.txt\" renames too. Refused: a directory into itself, an existing "
            "name (-f replaces a file), a locked file (\"file is locked\")");
  sub->add_flag("-f,--force", opts->force, "replace an existing file of the target's name");
  sub->add_option("SOURCE", opts->source, "the file or directory, as a path from the root")
      ->required();
  sub->add_option("TARGET", opts->target,
                  "the new path from the root; ending in ':' (or naming a directory), the "
                  "directory to move into")
      ->required();
  sub->callback([&ctx, opts] { ctx.exit_code = run_mv(ctx, *opts); });
}

}  // namespace ferry

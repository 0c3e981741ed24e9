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
#include "files/catalog_move.h"
#include "files/file_info.h"
#include "volume/hfs_format.h"
#include "volume/result_codes.h"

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
    CommandArgs c;
    c.id = parent;
    std::snprintf(c.name, sizeof c.name, "%s", there->name.c_str());
    const std::int16_t r = ctx.command('c', c);
    if (r < 0) return ctx.report_failure('c', r);
    out = Destination{ctx.current_directory_id(), name};
    return kExitOk;
  }
  if (leaf.size() > kMaxNameLength) leaf.resize(kMaxNameLength);
  out = Destination{parent, leaf};
  return kExitOk;
}

// Deletes the file that holds the destination's name (mv -f). Returns 0, or the exit
// status after a message.
int replace_target(CliContext& ctx, const MvOptions& opts, const Destination& to) {
  MacFileInfo info;
  if (file_info_read(ctx.volume(), to.dir, to.name.c_str(), info) != 1)
    return ctx.fail(opts.target + ": the name is in use by a directory");
  CommandArgs n;
  n.id = to.dir;
  std::snprintf(n.name, sizeof n.name, "%s", to.name.c_str());
  const std::int16_t r = ctx.command('N', n);
  if (r < 0) return ctx.report_failure('N', r);
  if (r == RESULT_OK) return ctx.fail(opts.target + ": the Finder's desktop file is kept");
  return kExitOk;
}

int move_failure(CliContext& ctx, const MvOptions& opts, int r) {
  switch (r) {
    case kMoveNotFound: return ctx.fail(opts.source + ": no such file or directory on the volume");
    case kMoveNoDirectory: return ctx.fail(opts.target + ": no such directory on the volume");
    case kMoveNameTaken:
      return ctx.fail(opts.target + ": the name is in use" +
                      (opts.force ? "" : " (-f replaces a file)"));
    case kMoveIntoItself:
      return ctx.fail(opts.source + ": a directory cannot be moved into itself");
    case kMoveLocked: return ctx.fail(opts.source + ": file is locked");
    case kMoveDesktopFile: return ctx.fail(opts.source + ": the Finder's desktop file is kept");
    case kMoveWriteProtected: return ctx.fail(ctx.options.image + ": the volume is write-protected");
    case kMoveBadName: return ctx.fail(opts.target + ": not a name", kExitUsage);
    default: return ctx.fail(opts.source + ": the catalog could not be changed");
  }
}

int run_mv(CliContext& ctx, const MvOptions& opts) {
  if (int status = ctx.open(OpenMode::read_write)) return status;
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

  int r = catalog_move(ctx.volume(), from, entry->name.c_str(), to.dir, to.name.c_str());
  if (r == kMoveNameTaken && opts.force && !entry->directory) {
    if ((status = replace_target(ctx, opts, to))) {
      ctx.close();
      return status;
    }
    r = catalog_move(ctx.volume(), from, entry->name.c_str(), to.dir, to.name.c_str());
  }
  const int closed = ctx.close();
  if (r != kMoveDone) return move_failure(ctx, opts, r);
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

// ferry IMAGE mkdir DIR, ferry IMAGE rmdir DIR, ferry IMAGE rm MACPATH...: directories
// made and removed and files deleted on the Mac volume (commands m, n, N).
#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/verb_support.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// Opens the image for a change and makes the parent of `typed` current.
int open_parent(CliContext& ctx, const std::string& typed, std::string& leaf) {
  if (int status = ctx.open(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  return enter_parent(ctx, typed, leaf);
}

int run_mkdir(CliContext& ctx, const std::string& typed) {
  std::string leaf;
  if (int status = open_parent(ctx, typed, leaf)) return status;
  CommandArgs m;
  std::snprintf(m.name, sizeof m.name, "%s", leaf.c_str());
  const std::int16_t r = ctx.command('m', m);
  const int closed = ctx.close();
  // The window shows nothing for a refused directory; the command line says why it may be.
  if (r < 0)
    return ctx.fail(typed + ": the directory could not be made (the name is in use or the "
                            "volume is full)");
  return closed;
}

int run_rmdir(CliContext& ctx, const std::string& typed) {
  std::string leaf;
  if (int status = open_parent(ctx, typed, leaf)) return status;
  CommandArgs n;
  n.id = ctx.current_directory_id();
  std::snprintf(n.name, sizeof n.name, "%s", leaf.c_str());
  const std::int16_t r = ctx.command('n', n);
  if (r < 0) {
    // The refusal names a non-empty directory whatever the cause: a name that is no
    // directory is said as such.
    int status = kExitOk;
    const std::optional<MacEntry> entry = find_entry(ctx, leaf, status);
    ctx.close();
    if (status) return status;
    if (!entry) return ctx.fail(typed + ": no such directory on the volume");
    if (!entry->directory) return ctx.fail(typed + ": not a directory");
    return ctx.report_failure('n', r);
  }
  return ctx.close();
}

int rm_one(CliContext& ctx, const std::string& typed, bool force) {
  std::string leaf;
  if (int status = enter_parent(ctx, typed, leaf)) return status;
  CommandArgs n;
  n.id = ctx.current_directory_id();
  // The Finder keeps a locked file; the command line deletes one only when forced.
  if (int status = refuse_locked(ctx, n.id, leaf, typed, force)) return status;
  std::snprintf(n.name, sizeof n.name, "%s", leaf.c_str());
  const std::int16_t r = ctx.command('N', n);
  if (r < 0) return ctx.report_failure('N', r);
  if (r == RESULT_OK) return ctx.fail(typed + ": the Finder's desktop file is kept");
  return kExitOk;
}

int run_rm(CliContext& ctx, const std::vector<std::string>& paths, bool force) {
  if (int status = ctx.open(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  int status = kExitOk;
  for (const std::string& typed : paths) {
    status = rm_one(ctx, typed, force);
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
  auto force = std::make_shared<bool>(false);
  CLI::App* sub = app.add_subcommand(
      "rm", "delete Mac files; a locked file is refused (\"file is locked\") unless -f is given");
  sub->add_flag("-f,--force", *force, "delete locked files too");
  sub->add_option("MACPATH", *paths, "the files, as paths from the root (Dir:File)")->required();
  sub->callback([&ctx, paths, force] { ctx.exit_code = run_rm(ctx, *paths, *force); });
}

}  // namespace ferry

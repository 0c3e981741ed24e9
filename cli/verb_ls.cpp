// ferry IMAGE ls [-a] [DIR]: the entries of a Mac directory in catalog order (command l).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdint>
#include <memory>

#include "cli/cli_context.h"
#include "files/catalog_record.h"

namespace ferry {

namespace {

struct LsOptions {
  bool all = false;
  std::string dir;
};

int run_ls(CliContext& ctx, const LsOptions& opts) {
  auto names = ctx.split_path(opts.dir);
  if (!names) return kExitUsage;
  if (int status = ctx.open(OpenMode::read_only)) return status;
  if (int status = ctx.change_to(*names)) return status;
  // The listing ends with result 0 past the directory's last entry.
  for (std::int32_t i = 1; i < INT32_MAX; ++i) {
    CommandArgs l;
    l.index = i;
    const std::int16_t r = ctx.command('l', l);
    if (r < 0) return ctx.report_failure('l', r);
    if (r == 0) break;
    // The Finder's desktop files in the root, which the Mac side of the window does not show.
    if (!opts.all && is_desktop_entry(l.id, l.name)) continue;
    const std::string name = ctx.shown(l.name);
    if (l.mode == 1) {
      std::printf("d\t%u\t0\t%s\n", static_cast<unsigned>(l.value1), name.c_str());
    } else {
      std::printf("f\t%u\t%u\t%s\n", static_cast<unsigned>(l.value1),
                  static_cast<unsigned>(l.value2), name.c_str());
    }
  }
  return kExitOk;
}

}  // namespace

void add_ls_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<LsOptions>();
  CLI::App* sub = app.add_subcommand(
      "ls", "list a Mac directory in catalog order, one line per entry: \"d\", entries, 0, "
            "name for a directory; \"f\", data-fork bytes, resource-fork bytes, name for a "
            "file (tab-separated)");
  sub->add_flag("-a,--all", opts->all, "also list the Finder's desktop files");
  sub->add_option("DIR", opts->dir, "the directory, as a Mac path from the root (default: the root)");
  sub->callback([&ctx, opts] { ctx.exit_code = run_ls(ctx, *opts); });
}

}  // namespace ferry

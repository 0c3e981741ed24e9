// ferry IMAGE check: the volume checker's findings, one per line, then a line of counts.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_context.h"

namespace ferry {

namespace {

int run_check(CliContext& ctx) {
  if (int status = ctx.open_volume(OpenMode::read_only)) return status;
  // The image's own problem (a DiskCopy data checksum that does not match) comes first.
  const engine::Result<engine::Volume::FullCheck> counts = ctx.mac().check_all();
  if (!counts) return ctx.report(counts.error());
  const std::vector<std::string>& problems = counts->problems;
  // Problem lines quote names in the volume's characters; a name's control characters
  // are escaped so that it cannot break its line.
  for (const std::string& line : problems) std::printf("%s\n", ctx.shown(line).c_str());
  std::printf("%u problems, %u files, %u directories, %u blocks used, %u free\n",
              static_cast<unsigned>(counts->count), static_cast<unsigned>(counts->files),
              static_cast<unsigned>(counts->directories), static_cast<unsigned>(counts->used_blocks),
              static_cast<unsigned>(counts->free_blocks));
  return counts->count == 0 ? kExitOk : kExitFailure;
}

}  // namespace

void add_check_verb(CLI::App& app, CliContext& ctx) {
  CLI::App* sub = app.add_subcommand(
      "check", "check the volume's trees, catalog, extents and bitmap, its size against its "
               "partition or image, and a DiskCopy image's data checksum; print each problem on a "
               "line of its own, then a line with the counts; exit 1 when any was found");
  sub->callback([&ctx] { ctx.exit_code = run_check(ctx); });
}

}  // namespace ferry

// ferry IMAGE check: the volume checker's findings, one per line, then a line of counts.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "btree/check.h"
#include "cli/cli_context.h"

namespace ferry {

namespace {

// A DiskCopy image whose data does not match the checksum in its header: DiskCopy-aware
// tools refuse it, so it counts as a problem.
void check_diskcopy_checksum(CliContext& ctx, std::vector<std::string>& problems, CheckCounts& counts) {
  const auto image = ctx.disk().diskcopy(ctx.drive());
  if (!image) return;
  const auto sum = ctx.disk().diskcopy_data_checksum(ctx.drive());
  char line[128];
  if (!sum) {
    std::snprintf(line, sizeof line, "DiskCopy image: the data cannot be read for its checksum");
  } else if (*sum != image->data_checksum) {
    std::snprintf(line, sizeof line, "DiskCopy image: data checksum %08X, the header holds %08X",
                  static_cast<unsigned>(*sum), static_cast<unsigned>(image->data_checksum));
  } else {
    return;
  }
  // The image before the volume it holds.
  problems.insert(problems.begin(), line);
  ++counts.problems;
}

int run_check(CliContext& ctx) {
  if (int status = ctx.open(OpenMode::read_only)) return status;
  std::vector<std::string> problems;
  CheckCounts counts;
  const int r = volume_check(ctx.volume(), problems, counts);
  if (r < 0) return ctx.fail("the volume cannot be checked");
  check_diskcopy_checksum(ctx, problems, counts);
  // Problem lines quote names in the volume's characters; a name's control characters
  // are escaped so that it cannot break its line.
  for (const std::string& line : problems) std::printf("%s\n", ctx.shown(line).c_str());
  std::printf("%u problems, %u files, %u directories, %u blocks used, %u free\n",
              static_cast<unsigned>(counts.problems), static_cast<unsigned>(counts.files),
              static_cast<unsigned>(counts.directories), static_cast<unsigned>(counts.used_blocks),
              static_cast<unsigned>(counts.free_blocks));
  return counts.problems == 0 ? kExitOk : kExitFailure;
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

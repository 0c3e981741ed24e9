// ferry IMAGE info: the volume's name, total sectors and free sectors (command v).
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/cli_context.h"

namespace ferry {

namespace {

int run_info(CliContext& ctx) {
  if (int status = ctx.open(OpenMode::read_only)) return status;
  CommandArgs v;
  const std::int16_t r = ctx.command('v', v);
  if (r < 0) return ctx.report_failure('v', r);
  std::printf("%s\t%u\t%u\n", ctx.shown(v.name).c_str(), static_cast<unsigned>(v.value1),
              static_cast<unsigned>(v.value2));
  return kExitOk;
}

}  // namespace

void add_info_verb(CLI::App& app, CliContext& ctx) {
  CLI::App* sub = app.add_subcommand(
      "info", "print one line: the volume name, a tab, its size in 512-byte sectors, a tab, "
              "its free sectors");
  sub->callback([&ctx] { ctx.exit_code = run_info(ctx); });
}

}  // namespace ferry

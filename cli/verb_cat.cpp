// ferry IMAGE cat [--rsrc] MACPATH: the data (or resource) fork of a Mac file on standard
// output, byte for byte, for pipes.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "cli/verb_support.h"

namespace ferry {

namespace {

struct CatOptions {
  bool resource = false;
  std::string path;
};

int run_cat(CliContext& ctx, const CatOptions& opts) {
  if (int status = ctx.open_volume(OpenMode::read_only)) return status;
  MacEntry file;
  if (int status = find_mac_file(ctx, opts.path, file)) return status;
  // Nonzero once standard output has failed. It is kept apart from the status of the read, so that
  // the message can tell the two causes apart.
  int write_error = 0;
  const auto sink = [&write_error](const std::uint8_t* bytes, std::size_t n) {
    if (std::fwrite(bytes, 1, n, stdout) == n) return true;
    // A short write may leave errno at zero; EIO then stands in, since zero here would mean that
    // no write failed.
    write_error = errno != 0 ? errno : EIO;
    return false;
  };
  const engine::Status read = ctx.mac().stream_fork(
      ctx.current_directory_id(), file.name, opts.resource ? engine::Fork::resource : engine::Fork::data, sink);
  // stdio buffers the output, so a full disk or a closed pipe may show only at the flush; without
  // it a cut-off copy could end with success.
  if (read && write_error == 0 && std::fflush(stdout) != 0) write_error = errno != 0 ? errno : EIO;
  // Tested before the read's status: when the sink has returned false the read may report a
  // failure too, and the output is the real cause.
  if (write_error != 0) return ctx.fail(std::string("standard output: ") + std::strerror(write_error));
  if (!read) return ctx.report(read.error(), opts.path);
  return kExitOk;
}

}  // namespace

void add_cat_verb(CLI::App& app, CliContext& ctx) {
  // Shared with the callback, which runs after this function has returned.
  auto opts = std::make_shared<CatOptions>();
  CLI::App* sub = app.add_subcommand(
      "cat", "write the data fork (or with --rsrc the resource fork) of a Mac file to standard "
             "output, unchanged");
  sub->add_flag("--rsrc,-r", opts->resource, "the resource fork instead of the data fork");
  sub->add_option("MACPATH", opts->path, "the file, as a path from the root (Dir:File)")->required();
  sub->callback([&ctx, opts] { ctx.exit_code = run_cat(ctx, *opts); });
}

}  // namespace ferry

// ferry IMAGE label [NAME]: the volume's name, printed or set (in the master block, the
// root directory's record and its thread).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "cli/name_escapes.h"
#include "cli/verb_support.h"
#include "engine/names.h"

namespace ferry {

namespace {

// Prints a volume's name, or replaces it when NAME was typed. Printing opens the image read-only;
// setting converts and checks the whole name before opening the image for writing, so a refused
// name never gets that far. Either path yields the exit status that the callback stores in the
// context.
struct LabelOptions {
  std::string name;
  bool given = false;
};

int print_label(CliContext& ctx) {
  if (int status = ctx.open_volume(OpenMode::read_only)) return status;
  const engine::Result<engine::VolumeInfo> info = ctx.mac().info();
  if (!info) return ctx.report(info.error());
  std::printf("%s\n", ctx.shown(info->name).c_str());
  return kExitOk;
}

int set_label(CliContext& ctx, const std::string& typed) {
  // Converted before the checks, which therefore judge the Mac bytes, while the messages quote the
  // text as typed.
  std::optional<std::string> name = ctx.to_mac(ctx.options.raw_names ? typed : unescape_name(typed));
  if (!name) return kExitUsage;
  if (name->empty()) return ctx.fail("the volume name cannot be empty", kExitUsage);
  // Counts Mac Roman bytes: 27 letters "é" take 54 bytes in UTF-8 but 27 here, and pass.
  if (name->size() > engine::kMaxVolumeNameLength)
    return ctx.fail("\"" + typed + "\" is longer than the 27 characters of a volume name", kExitUsage);
  if (name->find(':') != std::string::npos)
    return ctx.fail("\"" + typed + "\": a volume name cannot hold ':'", kExitUsage);
  if (name->find('\0') != std::string::npos)
    return ctx.fail("\"" + typed + "\": a volume name cannot hold a NUL byte", kExitUsage);
  if (int status = ctx.open_volume(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  const engine::Status renamed = ctx.mac().set_volume_name(*name);
  // Closed before the rename's result is examined, so a failed rename closes the image too. The
  // rename's error outranks the close status, which is returned only after a successful rename.
  const int closed = ctx.close();
  if (!renamed) return ctx.report(renamed.error());
  return closed;
}

}  // namespace

void add_label_verb(CLI::App& app, CliContext& ctx) {
  // Shared with the callback, which runs during parsing, after this function has returned.
  auto opts = std::make_shared<LabelOptions>();
  CLI::App* sub = app.add_subcommand(
      "label", "print the volume's name, or set it to NAME (1 to 27 characters, no ':')");
  CLI::Option* name = sub->add_option("NAME", opts->name, "the new name of the volume");
  sub->callback([&ctx, opts, name] {
    // Tests for presence, not content: label "" reaches set_label and is refused as empty instead
    // of printing the name.
    ctx.exit_code = name->count() > 0 ? set_label(ctx, opts->name) : print_label(ctx);
  });
}

}  // namespace ferry

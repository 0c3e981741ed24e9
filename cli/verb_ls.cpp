// ferry IMAGE ls [-a] [-l] [-R] [DIR]: the entries of a Mac directory in catalog order
// (the engine's listing); -l adds the Finder information and dates, -R the tree below DIR.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/long_listing.h"

namespace ferry {

namespace {

struct LsOptions {
  bool all = false;
  bool long_form = false;
  bool recursive = false;
  std::string dir;
};

// The short line of an entry: "d", entries, 0, name or "f", data bytes, resource bytes, name.
std::string short_line(const engine::Entry& e, const std::string& shown) {
  if (e.kind == engine::Kind::directory) return "d\t" + std::to_string(e.data_size) + "\t0\t" + shown + "\n";
  return "f\t" + std::to_string(e.data_size) + "\t" + std::to_string(e.resource_size) + "\t" + shown +
         "\n";
}

// Lists directory `names` (from the root); `prefix` goes before each name shown ("" or
// "A:B:" for -R). `above` holds the IDs of the directories -R came through: a damaged
// catalog can name one of them again inside itself. Returns 0, or the exit status after a
// message.
int list_directory(CliContext& ctx, const LsOptions& opts, const std::vector<std::string>& names,
                   const std::string& prefix, std::vector<std::uint32_t>& above) {
  if (int status = ctx.change_to(names)) return status;
  const std::uint32_t id = ctx.current_directory_id();
  if (std::find(above.begin(), above.end(), id) != above.end())
    return ctx.fail(prefix.substr(0, prefix.size() - 1) +
                    ": the catalog names a directory inside itself (ferry check tells more)");
  above.push_back(id);
  // Without -a the Finder's desktop files in the root, which the Mac side of the window
  // does not show, are left out. Short lines of one directory are written as the listing
  // finds them; the long ones and -R read more of the volume per entry, after it.
  if (!opts.long_form && !opts.recursive) {
    const engine::Status listed = ctx.mac().each_here(opts.all, [&ctx, &prefix](const engine::Entry& e) {
      std::fputs(short_line(e, prefix + ctx.shown(e.name)).c_str(), stdout);
      return true;
    });
    if (!listed) return ctx.report(listed.error());
    above.pop_back();
    return kExitOk;
  }
  const engine::Result<std::vector<engine::Entry>> entries = ctx.mac().list_here(opts.all);
  if (!entries) return ctx.report(entries.error());
  for (const engine::Entry& e : *entries) {
    const bool directory = e.kind == engine::Kind::directory;
    const std::string shown = prefix + ctx.shown(e.name);
    std::string line;
    if (opts.long_form) {
      if (int status = long_line(ctx, e.parent, e.name, directory, shown, line)) return status;
    } else {
      line = short_line(e, shown);
    }
    std::fputs(line.c_str(), stdout);
    if (opts.recursive && directory) {
      std::vector<std::string> inner = names;
      inner.push_back(e.name);
      if (int status = list_directory(ctx, opts, inner, shown + ":", above)) return status;
    }
  }
  above.pop_back();
  return kExitOk;
}

int run_ls(CliContext& ctx, const LsOptions& opts) {
  auto names = ctx.split_path(opts.dir);
  if (!names) return kExitUsage;
  if (int status = ctx.open_volume(OpenMode::read_only)) return status;
  std::vector<std::uint32_t> above;
  return list_directory(ctx, opts, *names, "", above);
}

}  // namespace

void add_ls_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<LsOptions>();
  CLI::App* sub = app.add_subcommand(
      "ls", "list a Mac directory in catalog order, one line per entry: \"d\", entries, 0, "
            "name for a directory; \"f\", data-fork bytes, resource-fork bytes, name for a "
            "file (tab-separated)");
  sub->add_flag("-a,--all", opts->all, "also list the Finder's desktop files");
  sub->add_flag("-l,--long", opts->long_form,
                "long lines: \"f\", data bytes, resource bytes, type, creator, flags, created, "
                "modified, name; \"d\", entries, 0, -, -, flags, created, modified, name. Flags "
                "are letters (i invisible, l locked, a alias, b bundle, s system, n inited, "
                "t stationery, c custom icon, d on the desk; - for none); dates are the Mac's "
                "local time as 2026-12-24T10:15:00; a type or creator with control or non-ASCII "
                "bytes is written with the name escapes (\\xHH)");
  sub->add_flag("-R,--recursive", opts->recursive,
                "the whole tree below DIR: each name is the path from DIR (Sub:Inner:file), a "
                "directory's line before its contents");
  sub->add_option("DIR", opts->dir, "the directory, as a Mac path from the root (default: the root)");
  sub->callback([&ctx, opts] { ctx.exit_code = run_ls(ctx, *opts); });
}

}  // namespace ferry

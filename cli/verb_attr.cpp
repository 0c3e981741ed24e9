// ferry IMAGE attr [--type T] [--creator C] [--flags +i-l...] [--locked|--unlocked]
// [--created DATE] [--modified DATE] MACPATH...: the Finder information, the lock and the
// dates of Mac files and directories, set; without options, printed as ls -l prints them.
#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli_context.h"
#include "cli/finder_attrs.h"
#include "cli/long_listing.h"
#include "cli/mac_dates.h"
#include "cli/name_escapes.h"
#include "cli/verb_support.h"

namespace ferry {

namespace {

using Code = std::array<std::uint8_t, 4>;

struct AttrOptions {
  std::string type, creator, flags, created, modified;
  bool locked = false, unlocked = false;
  std::vector<std::string> paths;
};

// The changes the options ask for, checked before the volume is opened.
struct Changes {
  // An empty optional leaves that attribute as it is; a value, even false or zero, is a change to
  // make.
  std::optional<Code> type, creator;
  FlagChanges flags;
  std::optional<std::uint32_t> created, modified;
  bool any = false;
};

// A typed type or creator: with a backslash, the name escapes give its bytes (\x00);
// otherwise it is converted as names are. nullopt after a message.
std::optional<Code> typed_code(CliContext& ctx, const std::string& typed, const char* what) {
  // With raw names the typed bytes are taken as they are, so this case comes first and a backslash
  // there is an ordinary character.
  std::optional<std::string> bytes;
  if (ctx.options.raw_names) bytes = typed;
  else if (typed.find('\\') != std::string::npos) bytes = unescape_name(typed);
  else bytes = ctx.to_mac(typed);
  if (!bytes) return std::nullopt;
  // The length is that of the resulting bytes, not of the text typed: \x00\x00\x00\x00 is 16
  // characters on the command line and 4 bytes here.
  if (bytes->size() != 4) {
    ctx.fail(std::string(what) + " \"" + typed + "\" must be 4 characters", kExitUsage);
    return std::nullopt;
  }
  Code code{};
  for (std::size_t i = 0; i < 4; ++i) code[i] = static_cast<std::uint8_t>((*bytes)[i]);
  return code;
}

// Takes the options in turn and stops at the first bad one with a usage status. An option left
// empty counts as not given and leaves its field of `out` unset.
int parse_changes(CliContext& ctx, const AttrOptions& opts, Changes& out) {
  if (!opts.type.empty()) {
    out.type = typed_code(ctx, opts.type, "the type");
    if (!out.type) return kExitUsage;
  }
  if (!opts.creator.empty()) {
    out.creator = typed_code(ctx, opts.creator, "the creator");
    if (!out.creator) return kExitUsage;
  }
  if (!opts.flags.empty()) {
    const std::optional<FlagChanges> flags = parse_flag_changes(opts.flags);
    if (!flags) return ctx.fail("--flags \"" + opts.flags + "\": letters are i l a b s n t c d, "
                                "after + to set or - to clear", kExitUsage);
    out.flags = *flags;
  }
  if (opts.locked || opts.unlocked) {
    // The letter l in --flags and the two lock options set the same thing. +l with --locked agrees
    // and passes; +l with --unlocked is refused. When only --unlocked was given, opts.locked is
    // false, which is just the state wanted.
    if (out.flags.locked && *out.flags.locked != opts.locked)
      return ctx.fail("--flags and --locked/--unlocked disagree", kExitUsage);
    out.flags.locked = opts.locked;
  }
  // Pointers to the text and to its target let both dates share one parse and one message; the
  // structured binding copies the pointers, so the result is written into `out`.
  for (auto [text, date, option] : {std::tuple{&opts.created, &out.created, "--created"},
                                    std::tuple{&opts.modified, &out.modified, "--modified"}}) {
    if (text->empty()) continue;
    *date = parse_mac_date(*text);
    if (!*date)
      return ctx.fail(std::string(option) + " \"" + *text + "\": not a date from 1904-01-01 to "
                      "2040-02-06 (YYYY-MM-DDTHH:MM:SS, the Mac's local time)", kExitUsage);
  }
  // The optionals are tested for presence and not for value, so --unlocked, which holds false,
  // still counts as a change. run_attr opens the volume for writing, and attr_one changes instead
  // of printing, by this flag.
  out.any = out.type || out.creator || out.flags.set || out.flags.clear || out.flags.locked ||
            out.created || out.modified;
  return kExitOk;
}

// The path of an entry as a line shows it: the directories as typed, the name as the
// catalog spells it.
std::string shown_path(CliContext& ctx, const std::string& typed, const std::string& name) {
  // For dir:file with the entry spelled File this gives dir:File. If the path cannot be split, the
  // name stands alone.
  std::optional<std::vector<std::string>> names = ctx.split_path(typed);
  std::string out;
  if (names) {
    names->pop_back();
    for (const std::string& dir : *names) out += ctx.shown(dir) + ":";
  }
  return out + ctx.shown(name);
}

// Changes the attributes of entry `e` of directory `dir` (a directory takes flags and
// dates only). Returns 0, or the exit status after a message.
int change_entry(CliContext& ctx, const std::string& typed, std::uint32_t dir, const MacEntry& e,
                 const Changes& c) {
  engine::AttributeChanges changes;
  changes.type = c.type;
  changes.creator = c.creator;
  changes.set_flags = c.flags.set;
  changes.clear_flags = c.flags.clear;
  changes.locked = c.flags.locked;
  changes.created = c.created;
  changes.modified = c.modified;
  // The entry's catalog spelling and its kind, both found by find_entry, name the target; the
  // typed path serves only for the message.
  const engine::Status changed = ctx.mac().change_attributes(
      dir, e.name, e.directory ? engine::Kind::directory : engine::Kind::file, changes);
  return changed ? kExitOk : ctx.report(changed.error(), typed);
}

// Handles one path: its parent is made the current directory, the last name is looked up there,
// and the entry is then changed or printed.
int attr_one(CliContext& ctx, const std::string& typed, const Changes& c) {
  std::string leaf;
  if (int status = enter_parent(ctx, typed, leaf)) return status;
  // Read only after enter_parent, which has just set the current directory for this path.
  const std::uint32_t dir = ctx.current_directory_id();
  int status = kExitOk;
  // An empty result has two meanings: with a nonzero status the lookup failed, with zero the name
  // is not there. The status is therefore tested first.
  const std::optional<MacEntry> entry = find_entry(ctx, leaf, status);
  if (status) return status;
  if (!entry) return ctx.fail(typed + ": no such file or directory on the volume");
  if (c.any)
    return change_entry(ctx, typed, dir, *entry, c);
  std::string line;
  // The assignment inside the condition is meant: long_line fills `line` and returns a status, and
  // nothing is printed unless that is zero.
  if ((status = long_line(ctx, dir, entry->name, entry->directory,
                          shown_path(ctx, typed, entry->name), line)))
    return status;
  std::fputs(line.c_str(), stdout);
  return kExitOk;
}

// The options are parsed before the volume is opened, so a mistyped one ends the run with the
// image untouched. Mere printing opens it read-only and skips the write protection check.
int run_attr(CliContext& ctx, const AttrOptions& opts) {
  Changes changes;
  if (int status = parse_changes(ctx, opts, changes)) return status;
  if (int status = ctx.open_volume(changes.any ? OpenMode::read_write : OpenMode::read_only)) return status;
  if (changes.any) {
    if (int status = refuse_write_protected(ctx)) return status;
  }
  int status = kExitOk;
  for (const std::string& typed : opts.paths) {
    // The first path that fails ends the loop; changes already made for the paths before it are
    // not taken back.
    status = attr_one(ctx, typed, changes);
    if (status) break;
  }
  // After changes the volume is closed even when a path failed. The path's status is the one
  // returned, and a failure to close shows only when the paths went well.
  const int closed = changes.any ? ctx.close() : kExitOk;
  return status ? status : closed;
}

}  // namespace

void add_attr_verb(CLI::App& app, CliContext& ctx) {
  // The options are bound by reference to these fields and the callback runs during parsing, after
  // this function has returned; the callback's copy of the shared pointer keeps them alive until
  // then.
  auto opts = std::make_shared<AttrOptions>();
  CLI::App* sub = app.add_subcommand(
      "attr", "set the type, creator, Finder flags, lock and dates of Mac files (a directory "
              "has flags and dates only); without options print the ls -l line of each path");
  sub->add_option("--type", opts->type, "the Finder type, 4 characters (\\xHH for any byte)");
  sub->add_option("--creator", opts->creator, "the Finder creator, 4 characters");
  sub->add_option("--flags", opts->flags,
                  "Finder flags to set after + and clear after -, as letters: i invisible, "
                  "l locked, a alias, b bundle, s system, n inited, t stationery, c custom "
                  "icon, d on the desk (e.g. +i-l)");
  CLI::Option* locked = sub->add_flag("--locked", opts->locked, "lock the file");
  CLI::Option* unlocked = sub->add_flag("--unlocked", opts->unlocked, "unlock the file");
  // The parser refuses both options together, so parse_changes may read opts.locked alone as the
  // state wanted.
  locked->excludes(unlocked);
  sub->add_option("--created", opts->created,
                  "the creation date, YYYY-MM-DDTHH:MM:SS in the Mac's local time");
  sub->add_option("--modified", opts->modified, "the modification date, as --created");
  sub->add_option("MACPATH", opts->paths, "the files or directories, as paths from the root")
      ->required();
  sub->callback([&ctx, opts] { ctx.exit_code = run_attr(ctx, *opts); });
}

}  // namespace ferry

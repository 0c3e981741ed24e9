// ferry IMAGE get [-t] [-f] [-m] [-o NAME] MACPATH... [HOSTDIR]: Mac files into a host
// folder (command p, or P for text), named as the window names them, or as a full Mac
// copy into the three side files, or (-m) as MacBinary II files. The batch is found and
// named whole before its first file is written.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/get_batch.h"
#include "cli/macbinary_files.h"
#include "cli/verb_support.h"
#include "files/name_mapping.h"
#include "files/side_files.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

struct GetOptions {
  bool text = false;
  bool full = false;
  bool macbinary = false;
  std::string output;              // -o: the host name to write, exactly
  std::vector<std::string> paths;  // MACPATH... [HOSTDIR]
};

bool is_host_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One copy command into DOS file dos_name of the host side's current directory.
std::int16_t copy_part(CliContext& ctx, char letter, std::int16_t selector, std::uint32_t dir,
                       const MacEntry& entry, const std::string& dos_name) {
  ReportState* rs = ctx.volume().report;
  rs->fork_selector = selector;
  rs->entry_data_length = entry.data_length;
  rs->entry_resource_length = entry.resource_length;
  CommandArgs a;
  a.mode = selector;
  a.id = dir;
  std::snprintf(a.name, sizeof a.name, "%s", entry.name.c_str());
  a.target_name = dos_name;
  return ctx.command(letter, a);
}

// The DOS name of every file of the batch (-o: the one given), made before anything is
// written. Returns 0, or the exit status after a message.
int name_batch(CliContext& ctx, const GetOptions& opts, const Settings& settings,
               std::vector<BatchFile>& files) {
  for (BatchFile& f : files) {
    if (!opts.output.empty()) {
      f.host_name = opts.output;
      continue;
    }
    Naming naming{&settings, ctx.volume().report, nullptr};
    std::string mapped;
    const std::int16_t outcome = mac_to_dos_name(naming, ctx.host(), f.entry.name, mapped);
    if (outcome != kNameGo) return kExitFailure;  // the naming has shown why
    if (mapped.empty()) return ctx.fail(f.typed + ": no DOS name can be made from this name");
    f.host_name = ctx.from_mac(mapped);
  }
  return kExitOk;
}

// Copies one Mac file. Returns 0, or the exit status after a message.
int get_one(CliContext& ctx, const GetOptions& opts, const Settings& settings, const BatchFile& f) {
  const char letter = opts.text ? 'P' : 'p';
  if (!settings.FullMacCopy) {
    const std::int16_t r = copy_part(ctx, letter, kSelectData, f.dir, f.entry, f.host_name);
    return r < 0 ? ctx.report_failure(letter, r) : kExitOk;
  }
  // A full Mac copy makes all three calls, whatever the earlier ones gave.
  int result = kExitOk;
  for (std::int16_t selector : {kSelectData, kSelectResource, kSelectFinderFile}) {
    const std::int16_t r = copy_part(ctx, letter, selector, f.dir, f.entry,
                                     side_file_name(f.host_name, selector));
    if (r < 0) result = ctx.report_failure(letter, r);
  }
  return result;
}

int run_get(CliContext& ctx, GetOptions opts) {
  std::string host_dir = ".";
  // A last path that is no host folder is a Mac path, unless the volume has no such file.
  bool last_may_be_folder = opts.paths.size() >= 2;
  if (last_may_be_folder && is_host_directory(opts.paths.back())) {
    host_dir = opts.paths.back();
    opts.paths.pop_back();
    last_may_be_folder = false;
  }
  if (!opts.output.empty()) {
    if (opts.paths.size() != 1) return ctx.fail("-o takes exactly one MACPATH", kExitUsage);
    const std::size_t slash = opts.output.rfind('/');
    if (slash != std::string::npos) {
      host_dir = slash == 0 ? "/" : opts.output.substr(0, slash);
      opts.output = opts.output.substr(slash + 1);
    }
    if (!dos_name_is_safe(opts.output))
      return ctx.fail("\"" + opts.output + "\" is not a file name", kExitUsage);
  }
  if (!is_host_directory(host_dir)) return ctx.fail(host_dir + ": not a folder", kExitUsage);
  if (opts.macbinary) {
    if (int status = ctx.open(OpenMode::read_only)) return status;
    std::vector<BatchFile> files;
    if (int status = find_batch_files(ctx, opts.paths, last_may_be_folder, files)) return status;
    return get_macbinary(ctx, files, host_dir, opts.output);
  }
  std::optional<std::string> dos_dir = dos_path_of(ctx.host(), host_dir);
  if (!dos_dir || ctx.host().change_directory(*dos_dir) != 0)
    return ctx.fail(host_dir + ": the folder cannot be reached as a DOS path");

  if (int status = ctx.open(OpenMode::read_only)) return status;
  Settings settings = verb_settings();
  settings.FullMacCopy = opts.full ? 1 : 0;
  // Every file is found and named first: a batch that cannot be copied whole writes
  // nothing, and no file of it is written over by another.
  std::vector<BatchFile> files;
  if (int status = find_batch_files(ctx, opts.paths, last_may_be_folder, files)) return status;
  if (int status = name_batch(ctx, opts, settings, files)) return status;
  if (int status = refuse_shared_host_names(ctx, files, true)) return status;
  for (const BatchFile& f : files) {
    if (int status = get_one(ctx, opts, settings, f)) return status;
  }
  return kExitOk;
}

}  // namespace

void add_get_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<GetOptions>();
  CLI::App* sub = app.add_subcommand(
      "get", "copy Mac files into HOSTDIR (default: the working folder): the data fork, "
             "named as the window names it (a DOS 8.3 name); with -f a full Mac copy into "
             "the side files NAME.m~ (data fork), NAME.m~r (resource fork) and NAME.m~f "
             "(type and creator); with -m one MacBinary II file per Mac file, NAME.bin. Each "
             "host file appears only when complete (an empty fork as an empty file); every Mac "
             "file is found and named first, so that a path that names nothing, a missing "
             "HOSTDIR or two Mac files for one host name write nothing");
  sub->add_flag("-t,--text", opts->text,
                "text mode: Mac line ends (CR) become CR LF, an end-of-file mark is added");
  CLI::Option* full =
      sub->add_flag("-f,--full", opts->full, "full Mac copy into the three side files");
  sub->add_flag("-m,--macbinary", opts->macbinary,
                "one MacBinary II file per Mac file, NAME.bin (the Mac name, '/' and control "
                "characters as '_'): both forks, type, creator, Finder flags and dates")
      ->excludes(full)
      ->excludes("--text");
  sub->add_option("-o,--output", opts->output,
                  "with one MACPATH: the host file name to write (with -f: the side files' "
                  "base name), taken exactly");
  sub->add_option("PATHS", opts->paths,
                  "MACPATH... [HOSTDIR]: Mac files as paths from the root (Dir:File); a last "
                  "argument that names a host folder is the destination")
      ->required();
  sub->callback([&ctx, opts] { ctx.exit_code = run_get(ctx, *opts); });
}

}  // namespace ferry

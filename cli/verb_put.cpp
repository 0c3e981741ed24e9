// ferry IMAGE put [-t] [--type T --creator C] [-m] HOSTFILE... [--to DIR]: host files into
// a Mac directory (command q, or Q for text), or (-m) MacBinary files as the Mac files
// they hold. Side files of a full Mac copy go back into
// the part of the Mac file they came from; after each data or resource copy the
// default-Finder step sets the type and creator (the given ones, or the options').
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/macbinary_files.h"
#include "cli/verb_support.h"
#include "files/finder_defaults.h"
#include "files/name_mapping.h"
#include "files/side_files.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

constexpr std::size_t kCodeLength = 4;

struct PutOptions {
  bool text = false;
  bool verbose = false;
  bool macbinary = false;
  bool force = false;  // replace locked files too
  std::string type;
  std::string creator;
  std::string to;
  std::vector<std::string> files;
};

// What one host file becomes.
struct Source {
  std::string host_path;
  std::string dos_path;   // the same file as the engine opens it
  std::string dos_name;   // its name, as the naming reads it (Mac Roman)
  std::int16_t selector = kSelectData;
  std::uint64_t size = 0;     // as the file was when the batch began
  std::int64_t mtime_ns = 0;
};

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// What became of a host file since the batch began: "" when it is as it was, else why
// its copy cannot be trusted.
// After a failed copy (`failed`) readability counts too.
std::string host_file_change(const Source& src, bool failed) {
  struct stat st {};
  if (::stat(src.host_path.c_str(), &st) != 0) return std::strerror(errno);
  if (failed && ::faccessat(AT_FDCWD, src.host_path.c_str(), R_OK, AT_EACCESS) != 0)
    return std::strerror(errno);
  if (static_cast<std::uint64_t>(st.st_size) != src.size || mtime_ns(st) != src.mtime_ns)
    return "the file changed while it was copied";
  return "";
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The given type or creator as four Mac Roman characters; nullopt after a message.
std::optional<std::string> four_char_code(CliContext& ctx, const std::string& typed,
                                          const char* what) {
  std::optional<std::string> code = ctx.to_mac(typed);
  if (!code) return std::nullopt;
  if (code->size() != kCodeLength) {
    ctx.fail(std::string(what) + " \"" + typed + "\" must be 4 characters", kExitUsage);
    return std::nullopt;
  }
  return code;
}

// The DOS path of a host file that is no symbolic link: its folder resolved once for
// all the files in it.
std::optional<std::string> dos_path_in_folder(CliContext& ctx, const std::string& path,
                                              std::map<std::string, std::string>& folders) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  auto it = folders.find(folder);
  if (it == folders.end()) {
    char real[PATH_MAX];
    if (::realpath(folder.c_str(), real) == nullptr) return std::nullopt;
    it = folders.emplace(folder, real).first;
  }
  const std::string& real = it->second;
  return dos_path_of_real(ctx.host(), (real == "/" ? "" : real) + "/" + base_name(path));
}

// Checks every host file before the volume is touched. Returns 0, or the exit status.
int collect_sources(CliContext& ctx, const PutOptions& opts, std::vector<Source>& out) {
  std::map<std::string, std::string> folders;
  for (const std::string& path : opts.files) {
    struct stat st {};
    const bool listed = ::lstat(path.c_str(), &st) == 0;
    const bool link = listed && S_ISLNK(st.st_mode);
    if (!listed || (link && ::stat(path.c_str(), &st) != 0) || !S_ISREG(st.st_mode))
      return ctx.fail(path + ": not a file", kExitUsage);
    Source s;
    s.host_path = path;
    // A file this process may not read is refused before anything changes.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
      return ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
    std::optional<std::string> dos =
        link ? dos_path_of(ctx.host(), path) : dos_path_in_folder(ctx, path, folders);
    if (!dos) return ctx.fail(path + ": the file cannot be reached as a DOS path");
    s.dos_path = *dos;
    std::optional<std::string> name = ctx.to_mac(base_name(path));
    if (!name) return kExitUsage;
    // The Mac file's name (a side file's without its suffix) must fit whole.
    if (int status = ctx.refuse_unstorable_name(side_file_mac_name(*name), base_name(path)))
      return status;
    s.dos_name = *name;
    s.selector = side_file_selector(s.dos_name);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_ns = mtime_ns(st);
    out.push_back(std::move(s));
  }
  // Type and creator from a Finder side file are applied after every fork copy, so that
  // no default-Finder step of a later fork copy undoes them.
  std::stable_partition(out.begin(), out.end(),
                        [](const Source& s) { return s.selector != kSelectFinderFile; });
  return kExitOk;
}

// Refuses a batch the Mac directory cannot take, counted in allocation blocks before
// anything changes. Returns 0, or the exit status after a message.
int refuse_unfit_sources(CliContext& ctx, const std::vector<Source>& sources) {
  std::vector<FitItem> items;
  std::vector<std::string> paths;
  for (const Source& src : sources) {
    items.push_back({side_file_mac_name(src.dos_name), src.selector, src.size});
    paths.push_back(src.host_path);
  }
  return refuse_unfit(ctx, items, paths);
}

// The default-Finder step after a data or resource fork copy.
void finder_step(CliContext& ctx, const PutOptions& opts, const Settings& settings,
                 const DefaultFinderState& state, const std::string& mac_name) {
  if (opts.type.empty()) {
    default_finder_step(ctx.volume(), settings, state, mac_name);
    return;
  }
  CommandArgs a;
  a.mode = kSelectFinderText;
  std::snprintf(a.name, sizeof a.name, "%s", mac_name.c_str());
  a.source_path = opts.type;
  a.target_name = opts.creator;
  const std::int16_t r = ctx.command('q', a);
  if (r < 0) ctx.fail("the type and creator of " + ctx.from_mac(mac_name) + " could not be set");
}

// Copies one host file. Returns 0, or the exit status after a message.
int put_one(CliContext& ctx, const PutOptions& opts, const Settings& settings,
            const DefaultFinderState& state, const Source& src) {
  Naming naming{&settings, ctx.volume().report, nullptr};
  std::string mac_name;
  const std::int16_t outcome = dos_to_mac_name(naming, ctx.volume(), src.dos_name, mac_name);
  if (outcome != kNameGo) return kExitFailure;  // the naming has shown why
  if (mac_name.empty()) return ctx.fail(src.host_path + ": no Mac name can be made from this name");
  if (mac_name.size() > kMaxNameLength) mac_name.resize(kMaxNameLength);
  if (int status = refuse_locked(ctx, ctx.current_directory_id(), mac_name, src.host_path + " -> " +
                                 ctx.from_mac(mac_name), opts.force))
    return status;

  ReportState* rs = ctx.volume().report;
  rs->fork_selector = src.selector;
  rs->entry_data_length = rs->entry_resource_length = static_cast<std::uint32_t>(src.size);
  const char letter = opts.text ? 'Q' : 'q';
  CommandArgs a;
  a.mode = src.selector;
  std::snprintf(a.name, sizeof a.name, "%s", mac_name.c_str());
  a.source_path = src.dos_path;
  const std::int16_t r = ctx.command(letter, a);
  // A host file that went away, became unreadable or changed under the copy says so
  // rather than blaming the volume.
  const std::string changed = host_file_change(src, r < 0);
  if (r < 0) {
    if (!changed.empty())
      return ctx.fail(src.host_path + ": " + changed + "; File transfer error.");
    // Only a data fork copy has a message of its own; the side files' failures are
    // transfer errors.
    if (src.selector == kSelectData) return ctx.report_failure(letter, r);
    return ctx.fail(src.host_path + ": File transfer error.");
  }
  if (!changed.empty())
    return ctx.fail(src.host_path + ": " + changed + "; the Mac file " + ctx.from_mac(mac_name) +
                    " holds what was read of it");
  if (src.selector != kSelectFinderFile) finder_step(ctx, opts, settings, state, mac_name);
  if (opts.verbose) {
    // Reported only once the copy is durable in the image.
    if (int status = ctx.sync()) return status;
    // A file replaced under its name in another case keeps the name it had.
    int status = kExitOk;
    const std::optional<MacEntry> entry = find_entry(ctx, mac_name, status);
    if (status) return status;
    const std::string& shown = entry ? entry->name : mac_name;
    std::printf("copied\t%s\t%s\n", src.host_path.c_str(), ctx.from_mac(shown).c_str());
    std::fflush(stdout);
  }
  return kExitOk;
}

int run_put(CliContext& ctx, PutOptions opts) {
  if (opts.macbinary) return put_macbinary(ctx, opts.files, opts.to, opts.force);
  if (!opts.type.empty()) {
    std::optional<std::string> type = four_char_code(ctx, opts.type, "the type");
    if (!type) return kExitUsage;
    std::optional<std::string> creator = four_char_code(ctx, opts.creator, "the creator");
    if (!creator) return kExitUsage;
    opts.type = *type;
    opts.creator = *creator;
  }
  std::vector<Source> sources;
  if (int status = collect_sources(ctx, opts, sources)) return status;
  auto dir = ctx.split_path(opts.to);
  if (!dir) return kExitUsage;

  if (int status = ctx.open(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  if (int status = ctx.change_to(*dir)) return status;
  if (int status = refuse_unfit_sources(ctx, sources)) return status;
  const Settings settings = verb_settings();
  DefaultFinderState state;
  finder_state_restore(settings, state);
  int status = kExitOk;
  for (const Source& src : sources) {
    status = put_one(ctx, opts, settings, state, src);
    if (status) break;
  }
  const int closed = ctx.close();
  return status ? status : closed;
}

}  // namespace

void add_put_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<PutOptions>();
  CLI::App* sub = app.add_subcommand(
      "put", "copy host files into a Mac directory (default: the root). A side file of a "
             "full Mac copy goes back into the Mac file it came from: NAME.m~ into the data "
             "fork, NAME.m~r into the resource fork, NAME.m~f (8 bytes) into the type and "
             "creator; any other file into the data fork of a file of its own name. With -m each "
             "MacBinary file becomes the whole Mac file its header names");
  sub->add_flag("-t,--text", opts->text,
                "text mode for data forks: CR LF and a bare LF each become CR, an end-of-file "
                "mark is dropped when it is the file's last byte");
  CLI::Option* type = sub->add_option(
      "--type", opts->type,
      "the Finder type (4 characters) each copied file gets after its copy; a Finder side "
      "file given as well is applied after it");
  CLI::Option* creator = sub->add_option("--creator", opts->creator,
                                         "the Finder creator (4 characters), with --type");
  type->needs(creator);
  creator->needs(type);
  sub->add_flag("-m,--macbinary", opts->macbinary,
                "the files are MacBinary (I or II): each becomes the Mac file it holds, named "
                "from its header, with both forks, type, creator, Finder flags and dates")
      ->excludes(type)
      ->excludes(creator)
      ->excludes("--text");
  sub->add_flag("-f,--force", opts->force,
                "replace locked Mac files too (without it a locked file is refused: \"file is "
                "locked\")");
  sub->add_option("--to", opts->to, "the Mac directory, as a path from the root (Dir:Sub)");
  sub->add_flag("-v,--verbose", opts->verbose,
                "one line \"copied<TAB>HOSTFILE<TAB>MACNAME\" per file on standard output, "
                "printed once the file is durable in the image (synced to the disk)");
  sub->add_option("HOSTFILE", opts->files, "the host files to copy")->required();
  sub->callback([&ctx, opts] { ctx.exit_code = run_put(ctx, *opts); });
}

}  // namespace ferry

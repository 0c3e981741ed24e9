// ferry IMAGE get [-r] [-t|--dos-text] [-f|-m] [--dos-names] [-o NAME] MACPATH... [HOSTDIR]:
// Mac files (with -r whole folders) into a host folder, under their full Mac names in
// UTF-8 ('/' as ':'), or the window's 8.3 names; the data fork, or a full Mac copy into
// the three side files, or MacBinary II files. Host files take the Mac modification
// dates. The batch is found and named whole before its first file is written.
#include <CLI/CLI.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_context.h"
#include "cli/get_batch.h"
#include "cli/host_files.h"
#include "cli/mac_tree.h"
#include "cli/macbinary_files.h"
#include "cli/verb_support.h"
#include "engine/host_names.h"

namespace ferry {

namespace {

// Seconds from 1904-01-01, where HFS dates count from, to 1970-01-01.
constexpr std::int64_t kMacEpochToUnix = 2082844800;
constexpr const char* kDoublePrefix = "._";
constexpr const char* kSingleSuffix = ".as";

// The AppleDouble header file's name for host path `path` (from HOSTDIR): "._" before
// its last name.
std::string double_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return kDoublePrefix + path;
  return path.substr(0, slash + 1) + kDoublePrefix + path.substr(slash + 1);
}

struct GetOptions {
  bool text = false;
  bool dos_text = false;
  bool dos_names = false;
  bool full = false;
  bool macbinary = false;
  bool apple_double = false;
  bool apple_single = false;
  bool recursive = false;
  std::string output;              // -o: the host name to write, exactly
  std::vector<std::string> paths;  // MACPATH... [HOSTDIR]
};

bool is_host_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& p : parts) path = path.empty() ? p : path + "/" + p;
  return path;
}

// The host name of one Mac name: full, or (--dos-names) the window's 8.3 name or, for a
// full Mac copy, its base name. Returns 0, or the exit status after a message.
int host_component(CliContext& ctx, const GetOptions& opts, bool full,
                   const std::string& mac_name, const std::string& typed, std::string& out) {
  if (!opts.dos_names) {
    out = engine::host_name_of(ctx.from_mac(mac_name));
    if (out.empty()) return ctx.fail(typed + ": no host name can be made from this name");
    return kExitOk;
  }
  // The window's names, without its questions: what stands in the way is found when the
  // file is written.
  const std::string mapped = full ? engine::dos_base_name(mac_name) : engine::dos_plain_name(mac_name);
  if (mapped.empty()) return ctx.fail(typed + ": no DOS name can be made from this name");
  if (!engine::dos_name_is_safe(mapped)) return ctx.fail(typed + ": File transfer error.");
  out = ctx.from_mac(mapped);
  return kExitOk;
}

// With --dos-names a name finds an existing host file of it in another ASCII case, as
// the DOS side's lookup does: that file is the one replaced.
std::string existing_spelling(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return name;
  std::string found = name;
  const std::string key = engine::dos_name_key(name);
  while (const struct dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == name) {
      found = name;
      break;
    }
    if (engine::dos_name_key(entry) == key) found = entry;
  }
  ::closedir(d);
  return found;
}

// Every Mac file of the command, with -r every file below the folders named, and the
// host folders they go to. Returns 0, or the exit status after a message.
int collect(CliContext& ctx, const GetOptions& opts, bool last_may_be_folder,
            std::vector<BatchFile>& files, std::vector<MacTreeFolder>& folders) {
  if (!opts.recursive) return find_batch_files(ctx, opts.paths, last_may_be_folder, files);
  for (std::size_t i = 0; i < opts.paths.size(); ++i) {
    const std::string& typed = opts.paths[i];
    auto names = ctx.split_path(typed);
    if (!names) return kExitUsage;
    std::optional<MacEntry> entry;
    if (!names->empty()) {
      std::string leaf;
      if (int status = enter_parent(ctx, typed, leaf)) return status;
      int status = kExitOk;
      entry = find_entry(ctx, leaf, status);
      if (status) return status;
      if (!entry) {
        if (last_may_be_folder && i + 1 == opts.paths.size())
          return ctx.fail(typed + ": no such folder on the host, nor file on the volume; "
                                  "nothing was copied");
        return ctx.fail(typed + ": no such file or folder on the volume");
      }
      names->back() = entry->name;  // as the catalog spells it
    }
    if (!names->empty() && !entry->directory) {
      BatchFile f;
      f.typed = typed;
      f.entry = *entry;
      f.dir = ctx.current_directory_id();
      files.push_back(std::move(f));
      continue;
    }
    std::vector<MacTreeFile> tree_files;
    if (int status = walk_mac_tree(ctx, *names, folders, tree_files)) return status;
    for (MacTreeFile& t : tree_files) {
      BatchFile f;
      f.typed = typed;
      for (const std::string& n : t.below) f.typed += ":" + ctx.from_mac(n);
      f.typed += ":" + ctx.from_mac(t.entry.name);
      f.dir = t.dir;
      f.entry = t.entry;
      f.below = t.below;
      files.push_back(std::move(f));
    }
  }
  return kExitOk;
}

// The host path (from HOSTDIR) of a folder below the starting one, made of host names.
int host_folder_path(CliContext& ctx, const GetOptions& opts, const std::vector<std::string>& below,
                     std::string& out) {
  // A folder takes the plain name, also in a full Mac copy.
  std::vector<std::string> parts;
  for (const std::string& name : below) {
    std::string part;
    if (int status = host_component(ctx, opts, false, name, name, part)) return status;
    parts.push_back(part);
  }
  out = joined(parts);
  return kExitOk;
}

// The host name (a path from HOSTDIR) of every file of the batch, made before anything
// is written. Returns 0, or the exit status after a message.
int name_batch(CliContext& ctx, const GetOptions& opts, std::vector<BatchFile>& files) {
  for (BatchFile& f : files) {
    std::string folder;
    if (int status = host_folder_path(ctx, opts, f.below, folder)) return status;
    std::string name;
    if (!opts.output.empty()) {
      name = opts.output;
    } else if (opts.macbinary) {
      name = macbinary_host_name(ctx, f.entry.name);
    } else {
      if (int status = host_component(ctx, opts, opts.full, f.entry.name, f.typed, name))
        return status;
      if (opts.apple_single) name += kSingleSuffix;
    }
    f.host_name = folder.empty() ? name : folder + "/" + name;
  }
  return kExitOk;
}

// What a fill found the volume to fail with, when it was the volume.
using VolumeFailure = std::optional<engine::Error>;

// Writes host file host_dir/host_name through `fill`, dated `mac_date`; `failure` is
// what the fill sets when the volume failed it. Returns 0, or the exit status after a
// message.
int write_part(CliContext& ctx, const std::string& host_dir,
               const std::string& host_name, const HostFill& fill,
               std::uint32_t mac_date, const VolumeFailure& failure) {
  const std::size_t slash = host_name.rfind('/');
  const std::string dir =
      slash == std::string::npos ? host_dir : in_folder(host_dir, host_name.substr(0, slash));
  const std::string name = slash == std::string::npos ? host_name : host_name.substr(slash + 1);
  const std::string target = in_folder(dir, name);
  const std::int64_t when = static_cast<std::int64_t>(mac_date) - kMacEpochToUnix;
  bool fill_failed = false;
  const int error = write_host_file(dir, name, fill, mac_date != 0 ? &when : nullptr, fill_failed);
  if (error == 0) return kExitOk;
  if (fill_failed && error == EIO) return ctx.report(failure ? *failure : ctx.mac().transfer_failure());
  // The host's own failure, named, and the transfer error the window would show.
  return ctx.fail(target + ": " + std::strerror(error) + "; File transfer error.");
}

// What sends a host file's bytes from the volume to a sink: one of the engine's exports.
using VolumeSource = std::function<engine::Status(const engine::Volume::ByteSink& sink)>;

// The fill of a host file with the bytes `source` sends, converted as text when `text`
// says so (--dos-text: the window's conversion and its end-of-file mark).
HostFill converting_fill(VolumeSource source, bool text, bool dos, VolumeFailure& failure) {
  return [source = std::move(source), text, dos, &failure](StagedFile& fd) {
    std::vector<std::uint8_t> converted;
    int host_error = 0;  // why the host file took no more, when it was the host
    const auto sink = [&](const std::uint8_t* bytes, std::size_t n) {
      if (text) {
        converted.clear();
        if (dos) engine::mac_to_dos_text({bytes, n}, converted);
        else engine::mac_text_to_host({bytes, n}, converted);
        bytes = converted.data();
        n = converted.size();
      }
      errno = 0;
      if (write_all(fd, bytes, n)) return true;
      host_error = errno != 0 ? errno : EIO;
      return false;
    };
    const engine::Status exported = source(sink);
    if (!exported) failure = exported.error();
    if (!exported || host_error != 0) {
      errno = host_error;  // 0: the volume failed
      return false;
    }
    if (text && dos) {
      const std::uint8_t mark = engine::kDosEndOfFile;
      return write_all(fd, &mark, 1);
    }
    return true;
  };
}

// The fill of a host file with one fork, converted as the text options say.
HostFill fork_fill(CliContext& ctx, const BatchFile& f, engine::Fork fork, std::uint32_t length,
                   const GetOptions& opts, VolumeFailure& failure) {
  return converting_fill(
      [&ctx, &f, fork, length](const engine::Volume::ByteSink& sink) {
        return ctx.mac().export_fork(f.dir, f.entry.name, fork, length, sink);
      },
      fork == engine::Fork::data && opts.text, opts.dos_text, failure);
}

// A full Mac copy: the engine hands over the side files in their order, each written
// whatever became of the ones before; a file without type and creator gets its eight
// zero bytes too, so that no older Finder side file of the name stays beside the new
// forks, and a copy back gives the file no type and creator again. Returns 0, or the exit status of the last side file that failed, after
// its message.
int get_full_copy(CliContext& ctx, const GetOptions& opts, const std::string& host_dir,
                  const BatchFile& f, std::uint32_t mac_date) {
  int result = kExitOk;
  bool handed = false;
  const engine::Volume::SideWriter write = [&](const engine::Volume::SideFile& side,
                                               const engine::Volume::SideFill& fill) {
    handed = true;
    VolumeFailure failure;
    const bool text = side.fork == engine::Fork::data && opts.text;
    if (int s = write_part(ctx, host_dir, side.host_name, converting_fill(fill, text, opts.dos_text, failure),
                           mac_date, failure)) {
      result = s;
      return false;
    }
    return true;
  };
  const engine::Status copied =
      ctx.mac().export_full_copy(f.dir, f.entry.name, f.host_name, write);
  if (!copied && !handed) return ctx.report(copied.error());
  return result;
}

// Copies one Mac file. Returns 0, or the exit status after a message.
int get_one(CliContext& ctx, const GetOptions& opts, const std::string& host_dir,
            const BatchFile& f) {
  const engine::Result<engine::Entry> info = ctx.mac().details(f.dir, f.entry.name, engine::Kind::file);
  if (!info) return ctx.report(ctx.mac().transfer_failure());
  VolumeFailure failure;
  if (opts.apple_single || opts.apple_double) {
    const bool single = opts.apple_single;
    const HostFill apple = [&](StagedFile& file) {
      bool host_failed = false;
      const auto sink = [&](const std::uint8_t* bytes, std::size_t n) {
        if (write_all(file, bytes, n)) return true;
        host_failed = true;
        return false;
      };
      errno = 0;
      const engine::Status exported = ctx.mac().export_apple_file(f.dir, f.entry.name, single, sink);
      if (!exported) failure = exported.error();
      return exported.ok() && !host_failed;
    };
    if (single) return write_part(ctx, host_dir, f.host_name, apple, info->modified, failure);
    if (int s = write_part(ctx, host_dir, f.host_name,
                           fork_fill(ctx, f, engine::Fork::data, info->data_size, opts, failure),
                           info->modified, failure))
      return s;
    return write_part(ctx, host_dir, double_name(f.host_name), apple, info->modified, failure);
  }
  if (!opts.full)
    return write_part(ctx, host_dir, f.host_name,
                      fork_fill(ctx, f, engine::Fork::data, info->data_size, opts, failure),
                      info->modified, failure);
  return get_full_copy(ctx, opts, host_dir, f, info->modified);
}

// Makes the host folders of the walk (a folder that exists is used as it is).
int make_host_folders(CliContext& ctx, const GetOptions& opts, const std::string& host_dir,
                      const std::vector<MacTreeFolder>& folders) {
  for (const MacTreeFolder& folder : folders) {
    if (folder.below.empty()) continue;
    std::string path;
    if (int status = host_folder_path(ctx, opts, folder.below, path)) return status;
    const std::string full = in_folder(host_dir, path);
    if (::mkdir(full.c_str(), 0777) != 0 && !(errno == EEXIST && is_host_directory(full)))
      return ctx.fail(full + ": " + std::strerror(errno));
  }
  return kExitOk;
}

// The host folders take their Mac folders' modification dates, deepest first, once
// everything in them is written.
int date_host_folders(CliContext& ctx, const GetOptions& opts, const std::string& host_dir,
                      const std::vector<MacTreeFolder>& folders) {
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (it->below.empty()) continue;
    const engine::Result<engine::Entry> info =
        ctx.mac().details(it->parent, it->names.back(), engine::Kind::directory);
    if (!info) continue;
    std::string path;
    if (int status = host_folder_path(ctx, opts, it->below, path)) return status;
    const std::string full = in_folder(host_dir, path);
    if (int error = set_host_time(full, static_cast<std::int64_t>(info->modified) - kMacEpochToUnix))
      return ctx.fail(full + ": " + std::strerror(error));
    // With -d a folder's Finder information goes into its own "._" file beside it, written
    // after the folder is dated and before its parent is.
    if (opts.apple_double) {
      const engine::Result<std::vector<std::uint8_t>> header =
          ctx.mac().apple_folder_header(it->parent, it->names.back());
      if (!header) return ctx.report(header.error());
      if (int s = write_part(ctx, host_dir, double_name(path),
                             [&](StagedFile& file) { return write_all(file, header->data(), header->size()); },
                             info->modified, std::nullopt))
        return s;
    }
  }
  return kExitOk;
}

int run_get(CliContext& ctx, GetOptions opts) {
  if (opts.dos_text) opts.text = true;
  std::string host_dir = ".";
  // A last path that is no host folder is a Mac path, unless the volume has no such file.
  bool last_may_be_folder = opts.paths.size() >= 2;
  if (last_may_be_folder && is_host_directory(opts.paths.back())) {
    host_dir = opts.paths.back();
    opts.paths.pop_back();
    last_may_be_folder = false;
  }
  if (!opts.output.empty()) {
    if (opts.paths.size() != 1 || opts.recursive)
      return ctx.fail("-o takes exactly one MACPATH, without -r", kExitUsage);
    const std::size_t slash = opts.output.rfind('/');
    if (slash != std::string::npos) {
      host_dir = slash == 0 ? "/" : opts.output.substr(0, slash);
      opts.output = opts.output.substr(slash + 1);
    }
    if (!engine::dos_name_is_safe(opts.output))
      return ctx.fail("\"" + opts.output + "\" is not a file name", kExitUsage);
  }
  if (!is_host_directory(host_dir)) return ctx.fail(host_dir + ": not a folder", kExitUsage);

  if (int status = ctx.open_volume(OpenMode::read_only)) return status;
  // Every file is found and named first: a batch that cannot be copied whole writes
  // nothing, and no file of it is written over by another.
  std::vector<BatchFile> files;
  std::vector<MacTreeFolder> folders;
  if (int status = collect(ctx, opts, last_may_be_folder, files, folders)) return status;
  if (int status = name_batch(ctx, opts, files)) return status;
  if (int status = refuse_shared_host_names(ctx, files, opts.dos_names)) return status;
  if (opts.dos_names && !opts.full && !opts.macbinary && opts.output.empty()) {
    for (BatchFile& f : files) {
      const std::size_t slash = f.host_name.rfind('/');
      const std::string folder = slash == std::string::npos ? "" : f.host_name.substr(0, slash + 1);
      f.host_name = folder + existing_spelling(in_folder(host_dir, folder),
                                               f.host_name.substr(folder.size()));
    }
  }
  if (int status = make_host_folders(ctx, opts, host_dir, folders)) return status;
  for (const BatchFile& f : files) {
    if (opts.macbinary) {
      if (int status = get_macbinary_one(ctx, f, host_dir)) return status;
    } else if (int status = get_one(ctx, opts, host_dir, f)) {
      return status;
    }
  }
  return date_host_folders(ctx, opts, host_dir, folders);
}

}  // namespace

void add_get_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<GetOptions>();
  CLI::App* sub = app.add_subcommand(
      "get", "copy Mac files into HOSTDIR (default: the working folder): the data fork, "
             "under the full Mac name in UTF-8 (a '/' of it as ':', as macOS writes it; with "
             "--dos-names the window's DOS 8.3 name); with -f a full Mac copy into "
             "the side files NAME.m~ (data fork), NAME.m~r (resource fork) and NAME.m~f "
             "(type and creator); with -m one MacBinary II file per Mac file, NAME.bin; with "
             "-r the folders named are copied whole, each a host folder (empty ones too). Each "
             "host file appears only when complete (an empty fork as an empty file) and takes "
             "the Mac file's modification date; every Mac file is found and named first, so "
             "that a path that names nothing, a missing HOSTDIR or two Mac files for one host "
             "name write nothing");
  CLI::Option* text = sub->add_flag(
      "-t,--text", opts->text,
      "text mode for data forks: Mac Roman becomes UTF-8, a Mac line end (CR) an LF");
  CLI::Option* dos_text = sub->add_flag(
      "--dos-text", opts->dos_text,
      "text mode as the window has it: CR becomes CR LF, an end-of-file mark is added, the "
      "bytes are unchanged");
  sub->add_flag("--dos-names", opts->dos_names,
                "name host files as the window does: DOS 8.3 names (with -f an 8-character "
                "base name), an existing file of the name in another case replaced");
  sub->add_flag("-r,--recursive", opts->recursive,
                "copy the folders named (':' the root) with everything in them");
  CLI::Option* full =
      sub->add_flag("-f,--full", opts->full, "full Mac copy into the three side files");
  CLI::Option* apple_double = sub->add_flag(
      "-d,--apple-double", opts->apple_double,
      "AppleDouble, as macOS and netatalk keep Mac files: NAME holds the data fork and "
      "._NAME beside it (AppleDouble version 2) the Finder information, dates, real name and "
      "resource fork; with -r each folder's Finder information goes into its own ._ file");
  CLI::Option* apple_single = sub->add_flag(
      "-s,--apple-single", opts->apple_single,
      "one AppleSingle version 2 file per Mac file, NAME.as: data and resource forks, "
      "Finder information, dates and real name");
  full->excludes(apple_double)->excludes(apple_single);
  apple_double->excludes(apple_single);
  // AppleSingle keeps the data fork as it is on the Mac.
  apple_single->excludes(text)->excludes(dos_text);
  sub->add_flag("-m,--macbinary", opts->macbinary,
                "one MacBinary II file per Mac file, NAME.bin (the Mac name, '/' and control "
                "characters as '_'): both forks, type, creator, Finder flags and dates")
      ->excludes(full)
      ->excludes(apple_double)
      ->excludes(apple_single)
      ->excludes(text)
      ->excludes(dos_text);
  sub->add_option("-o,--output", opts->output,
                  "with one MACPATH: the host file name to write (with -f: the side files' "
                  "base name), taken exactly");
  sub->add_option("PATHS", opts->paths,
                  "MACPATH... [HOSTDIR]: Mac files (with -r folders) as paths from the root "
                  "(Dir:File); a last argument that names a host folder is the destination")
      ->required();
  sub->callback([&ctx, opts] { ctx.exit_code = run_get(ctx, *opts); });
}

}  // namespace ferry

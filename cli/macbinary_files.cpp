// ferry get -m and put -m: MacBinary files between host folders and the volume.
#include "cli/macbinary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/host_files.h"
#include "cli/put_support.h"
#include "cli/verb_support.h"
#include "engine/import.h"

namespace ferry {

namespace {

// Copies whole Mac files out to MacBinary files on the host and back. Going out, the engine pushes
// bytes through a sink into a staged host file; coming in, it pulls them through a source that
// reads the host file by offset. put_macbinary works in phases: it checks the inputs, opens the
// volume, counts whether everything fits, makes the folders, then copies file by file. Naming and
// copying both act on the engine's current directory, so a change_to comes before put_one.
constexpr const char* kMacBinarySuffix = ".bin";
constexpr unsigned char kLastControl = 0x1F;
constexpr unsigned char kDelete = 0x7F;

}  // namespace

int get_macbinary_one(CliContext& ctx, const BatchFile& f, const std::string& host_dir) {
  const std::string target = in_folder(host_dir, f.host_name);
  const std::size_t slash = target.rfind('/');
  // A target without a slash goes into the current directory and one directly under / into /.
  // Without a slash, substr(slash + 1) below still yields the whole name, because npos + 1 wraps
  // to 0.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::optional<engine::Error> failure;  // when the volume failed the copy
  const HostFill fill = [&](StagedFile& file) {
    bool host_failed = false;
    // Returning false tells the engine that the write failed; host_failed remembers that the fault
    // was the host's, so the fill fails even if the export reports success.
    const auto sink = [&](const std::uint8_t* bytes, std::size_t n) {
      if (write_all(file, bytes, n)) return true;
      host_failed = true;
      return false;
    };
    errno = 0;
    const engine::Status exported = ctx.mac().export_macbinary(f.dir, f.entry.name, sink);
    if (!exported) failure = exported.error();
    return exported.ok() && !host_failed;
  };
  bool fill_failed = false;
  const int error = write_host_file(dir, target.substr(slash + 1), fill, nullptr, fill_failed);
  if (error == 0) return kExitOk;
  // A failed host write can make the export fail too, so failure alone does not show which side
  // broke. The volume's error is reported only with EIO; another code, such as ENOSPC, is told as
  // the target's own.
  if (fill_failed && failure && error == EIO) return ctx.report(*failure);
  return ctx.fail(target + ": " + std::strerror(error));
}

namespace {

// One MacBinary file to put, checked.
struct MacBinaryInput {
  std::string path;
  HostDescriptor file;
  MacBinaryHeader header;
};

int check_input(CliContext& ctx, const std::string& path, MacBinaryInput& out) {
  HostDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0) return ctx.fail(path + ": " + std::strerror(errno), kExitUsage);
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return ctx.fail(path + ": not a file", kExitUsage);
  std::uint8_t head[macbinary::kHeaderSize] = {};
  const std::int64_t got = read_at(file.get(), 0, head, sizeof head);
  if (got < 0) return ctx.fail(path + ": " + std::strerror(errno));
  // Only the bytes read are passed on, so a file shorter than a header is judged by its real
  // length and not by the zeros behind it.
  const MacBinaryError error = macbinary_read_header(
      std::span<const std::uint8_t>(head, static_cast<std::size_t>(got)),
      static_cast<std::uint64_t>(st.st_size), out.header);
  if (error != MacBinaryError::none) return ctx.fail(macbinary_error_text(error, path));
  // The header's name becomes the Mac name whole, or the file is refused.
  if (hfs_name_fault(out.header.name) == HfsNameFault::too_long)
    return ctx.fail(path + ": the MacBinary header names \"" + ctx.from_mac(out.header.name) +
                        "\", longer than the 31 characters a Mac name can hold; nothing was copied");
  out.path = path;
  // The descriptor stays open, so the copy later reads the file that was checked even if the path
  // has been replaced by then.
  out.file = std::move(file);
  return kExitOk;
}

// The Mac name of the header's name, as put names a host file. A name that looks like
// a side file's keeps its suffix: it names a Mac file, not a part of one.
int mac_name_for(CliContext& ctx, const std::string& header_name, std::string& mac_name) {
  const engine::Result<std::optional<std::string>> named = ctx.mac().import_name_here(header_name);
  if (!named) return ctx.report(named.error());
  if (!*named) return kExitFailure;  // the naming has shown why
  mac_name = **named;
  if (mac_name.empty()) return ctx.fail(header_name + ": no Mac name can be made from this name");
  return kExitOk;
}

// Makes the Mac file of `in`; mac_name tells which. Returns the exit status.
int put_one(CliContext& ctx, const MacBinaryInput& in, std::string& mac_name,
            bool force) {
  if (int status = mac_name_for(ctx, in.header.name, mac_name)) return status;
  // Needs the final name and the target directory, so it follows the naming, and it comes before
  // the import changes anything.
  if (int status = refuse_locked(ctx, ctx.current_directory_id(), mac_name,
                                 in.path + " -> " + ctx.from_mac(mac_name), force))
    return status;
  int read_error = 0;
  const engine::MacBinarySource source = [&](std::uint64_t offset, std::uint8_t* bytes,
                                             std::size_t n) {
    const std::int64_t got = read_at(in.file.get(), offset, bytes, n);
    if (got < 0) read_error = errno;
    else if (got == 0) read_error = EIO;  // the file was cut short since it was checked
    return got;
  };
  const engine::Status put = ctx.mac().import_macbinary_here(mac_name, in.header, source);
  if (put) return kExitOk;
  // A read fault is told first, as the engine's error would only be its consequence.
  if (read_error != 0) return ctx.fail(in.path + ": " + std::strerror(read_error));
  return ctx.report(put.error());
}

}  // namespace

std::string macbinary_host_name(const CliContext& ctx, const std::string& mac_name) {
  std::string name = ctx.from_mac(mac_name);
  for (char& c : name) {
    // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u <= kLastControl || u == kDelete) c = '_';
  }
  return name + kMacBinarySuffix;
}

int put_macbinary(CliContext& ctx, const std::vector<MacBinaryPath>& files,
                  const std::vector<std::vector<std::string>>& folders, const std::string& to,
                  bool verbose, bool force) {
  std::vector<MacBinaryInput> inputs(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (int status = check_input(ctx, files[i].path, inputs[i])) return status;
  }
  auto dir = ctx.split_path(to);
  if (!dir) return kExitUsage;
  auto below = [&](const std::vector<std::string>& names) {
    std::vector<std::string> path = *dir;
    path.insert(path.end(), names.begin(), names.end());
    return path;
  };

  if (int status = ctx.open_volume(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  // Each file's data fork, then its resource fork, as the copy writes them, after the
  // folders it makes; all counted before anything changes.
  if (int status = ctx.change_to(*dir)) return status;
  {
    FitFolders fit_folders(ctx, ctx.current_directory_id());
    // items and paths run in step, since refuse_unfit asks for a path by item index: one folder
    // and two files give five entries, the folder at 0 and the forks at 1 to 4.
    std::vector<FitItem> items;
    std::vector<std::string> paths;
    for (const std::vector<std::string>& folder : folders) {
      if (folder.empty() || !fit_folders.made(folder)) continue;
      FitItem item{folder.back(), ForkSelector::data, 0};
      item.dir_id = fit_folders.id_of({folder.begin(), folder.end() - 1});
      item.folder = true;
      items.push_back(item);
      paths.push_back(ctx.from_mac(folder.back()));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const MacBinaryInput& in = inputs[i];
      const std::uint32_t dir_id = fit_folders.id_of(files[i].below);
      items.push_back({in.header.name, ForkSelector::data, in.header.data_length, dir_id});
      items.push_back({in.header.name, ForkSelector::resource, in.header.resource_length, dir_id});
      paths.insert(paths.end(), 2, in.path);
    }
    if (int status = refuse_unfit(ctx, items, [&paths](std::size_t i) { return paths[i]; }))
      return status;
  }
  // From here on failures break out of the loops instead of returning, so that close still runs;
  // nothing here undoes copies already made.
  int status = kExitOk;
  for (const std::vector<std::string>& folder : folders) {
    if ((status = ensure_mac_folder(ctx, below(folder), ctx.from_mac(folder.back())))) break;
  }
  if (!status) status = ctx.change_to(*dir);
  const std::vector<std::string>* current = nullptr;
  for (std::size_t i = 0; i < inputs.size() && !status; ++i) {
    const MacBinaryInput& in = inputs[i];
    // Files of the same folder in a row share one change_to; the null pointer makes the first file
    // enter its folder.
    if (current == nullptr || *current != files[i].below) {
      if ((status = ctx.change_to(below(files[i].below)))) break;
      current = &files[i].below;
    }
    std::string mac_name;
    status = put_one(ctx, in, mac_name, force);
    if (status) break;
    if (verbose) {
      // Reported only once the copy is durable in the image.
      if ((status = ctx.sync())) break;
      std::printf("copied\t%s\t%s\n", in.path.c_str(), ctx.from_mac(mac_name).c_str());
      std::fflush(stdout);
    }
  }
  const int closed = ctx.close();
  // The first failure wins; a close that fails after good copies still makes the exit status
  // non-zero.
  return status ? status : closed;
}

}  // namespace ferry

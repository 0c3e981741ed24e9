// ferry IMAGE put [-r] [-t|--dos-text] [--type T --creator C] [--options] [-m] [-v]
// HOSTPATH... [--to DIR]: host files (with -r whole folders) into a Mac directory, or
// (-m) MacBinary files as the Mac files they hold. A host name becomes the Mac name with
// ':' as '/'. Side files of a full Mac copy go back into the part of the Mac file they
// came from. A new file takes its type and creator from its extension (or the given
// ones, or with --options the window's default Finder), every file its dates from the
// host file.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/folder_listing.h"
#include "cli/held_files.h"
#include "cli/macbinary_files.h"
#include "cli/put_support.h"
#include "cli/verb_support.h"
#include "cli/host_files.h"
#include "engine/import.h"
#include "engine/names.h"
#include "engine/options.h"

namespace ferry {

namespace {

constexpr std::size_t kCodeLength = 4;
// Seconds from 1904-01-01, where HFS dates count from, to 1970-01-01.
constexpr std::int64_t kMacEpochToUnix = 2082844800;
constexpr std::int64_t kLastMacDate = 0xFFFFFFFF;

struct PutOptions {
  bool text = false;
  bool dos_text = false;
  bool recursive = false;
  bool read_options = false;
  bool verbose = false;
  bool macbinary = false;
  bool force = false;  // replace locked files too
  std::string type;
  std::string creator;
  std::string to;
  const HostPaths* files = nullptr;  // the command line's own list
};

// What an AppleDouble file (the header file "._NAME" beside it) or an AppleSingle file
// (the host file itself) gives a host file.
struct AppleSource {
  std::string path;  // the file the parts were read from
  bool data_in_host_file = true;  // the data fork is the host file (not AppleSingle's)
  AppleFileParts parts;
};

// What one host file becomes, whole, while it is checked and while it is copied.
struct PutFile {
  std::string host_path;
  std::string dos_name;   // its name, as the naming reads it (Mac Roman)
  std::string dos_path;   // a Finder side file: the same file as the engine opens it
  std::vector<std::uint8_t> mac_text;  // -t: the file's text as the Mac holds it
  std::unique_ptr<AppleSource> apple;  // none for a plain host file
  std::uint64_t size = 0;     // as the file was when the batch began
  std::int64_t mtime_ns = 0;
  std::uint32_t create_date = 0;  // HFS dates of the host file
  std::uint32_t modify_date = 0;
  // With -r the Mac folder it goes into: 0 for --to itself, else the folder the batch's
  // list of folders has at place - 1.
  std::uint32_t place = 0;
  ForkSelector selector = ForkSelector::data;
  bool text = false;  // the data fork is mac_text
};

bool data_in_host_file(const PutFile& s) { return !s.apple || s.apple->data_in_host_file; }

// What only some host files bring: a Finder side file's DOS path, the text of -t, the
// parts of an AppleSingle file or an AppleDouble pair.
struct SourceExtra {
  std::string dos_path;
  std::vector<std::uint8_t> mac_text;
  std::unique_ptr<AppleSource> apple;
};

std::uint32_t mac_date(std::int64_t unix_seconds);

// The whole seconds (rounded down) of a host time in nanoseconds.
std::int64_t whole_seconds(std::int64_t ns) {
  return ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
}

// Folders a put -r may make: a file's place is kept in 27 bits.
constexpr std::uint32_t kMostPlaces = (1u << 27) - 1;

// What a batch keeps of one checked host file until its copy (a batch of 20,000 files
// holds 20,000): eight words, its path and name in the batch's strings. Its modification
// date is the one its modification time gives, made again for the copy.
struct Source {
  std::int64_t mtime_ns = 0;
  std::uint32_t path = 0;  // in the batch's strings, or the argument's number (path_is_argument)
  std::uint32_t name = 0;  // its dos_name, in the batch's strings or (name_in_path) its path
  std::uint32_t size = 0;  // a longer file is refused before it is kept
  std::uint32_t create_date = 0;
  std::uint32_t extra = 0;  // 1 + its place in the batch's extras; 0 for a plain host file
  std::uint32_t place : 27 = 0;  // at most kMostPlaces
  std::uint32_t fork : 2 = 0;    // its ForkSelector: resource, data or finder_file
  bool text : 1 = false;
  bool path_is_argument : 1 = false;
  bool name_in_path : 1 = false;  // the name is the end of the path, from offset `name` on
  ForkSelector selector() const { return static_cast<ForkSelector>(fork); }
};
static_assert(sizeof(Source) <= 32, "a batch of 20,000 files holds 20,000 of these");

// The checked host files of one put, in the order they are copied.
class Sources {
 public:
  // A path that is no argument of its own (a file below a folder of put -r).
  static constexpr std::size_t kNoArgument = static_cast<std::size_t>(-1);

  explicit Sources(const HostPaths& arguments) : arguments_(arguments) {}

  // Keeps `file`, whose path is argument number `argument` (or kNoArgument). A Finder
  // side file goes after every other file: its type and creator are applied after every
  // fork copy, so that no step of a later fork copy undoes them. False when the batch's
  // strings cannot take its path and name.
  bool add(PutFile&& file, std::size_t argument) {
    Source s;
    s.path_is_argument = argument != kNoArgument;
    if (s.path_is_argument) {
      s.path = static_cast<std::uint32_t>(argument);
    } else if (!keep(file.host_path, s.path)) {
      return false;
    }
    // Most names are the host file's own name, which the path ends in.
    const std::size_t slash = file.host_path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (file.host_path.compare(base, std::string::npos, file.dos_name) == 0) {
      s.name_in_path = true;
      s.name = static_cast<std::uint32_t>(base);
    } else if (!keep(file.dos_name, s.name)) {
      return false;
    }
    s.size = static_cast<std::uint32_t>(file.size);  // add_source refuses a longer file
    s.mtime_ns = file.mtime_ns;
    s.create_date = file.create_date;
    s.place = file.place & kMostPlaces;  // add_tree refuses more folders
    s.fork = static_cast<std::uint32_t>(file.selector) & 3;
    s.text = file.text;
    if (file.apple || file.text || !file.dos_path.empty()) {
      if (extras_.size() >= UINT32_MAX) return false;
      extras_.push_back({std::move(file.dos_path), std::move(file.mac_text), std::move(file.apple)});
      s.extra = static_cast<std::uint32_t>(extras_.size());
    }
    (s.selector() == ForkSelector::finder_file ? finder_files_ : files_).push_back(std::move(s));
    return true;
  }

  // Ends the collection: the Finder side files join the end.
  void close() {
    for (Source& s : finder_files_) files_.push_back(std::move(s));
    std::deque<Source>().swap(finder_files_);
  }

  std::deque<Source>& files() { return files_; }
  const std::deque<Source>& files() const { return files_; }
  const char* path(const Source& s) const {
    return s.path_is_argument ? arguments_[s.path] : string_at(s.path);
  }
  // What only `s` has, or null.
  const SourceExtra* extra(const Source& s) const { return s.extra != 0 ? &extras_[s.extra - 1] : nullptr; }
  const char* dos_name(const Source& s) const {
    return s.name_in_path ? path(s) + s.name : string_at(s.name);
  }

  // The whole record of `s` for its copy; what only it holds moves out of the batch.
  PutFile take(Source& s) {
    PutFile f;
    f.host_path = path(s);
    f.dos_name = dos_name(s);
    if (s.extra != 0) {
      SourceExtra& extra = extras_[s.extra - 1];
      f.dos_path = std::move(extra.dos_path);
      f.mac_text = std::move(extra.mac_text);
      f.apple = std::move(extra.apple);
      s.extra = 0;
    }
    f.size = s.size;
    f.mtime_ns = s.mtime_ns;
    f.create_date = s.create_date;
    f.modify_date = mac_date(whole_seconds(s.mtime_ns));
    f.place = s.place;
    f.selector = s.selector();
    f.text = s.text;
    return f;
  }

 private:
  // The batch's strings lie in chunks of kChunk bytes (a longer one in a chunk of its
  // own), which never move: a string's place is its chunk's number * kChunk + its
  // offset, in 32 bits. One string that grew by doubling held up to three times its
  // bytes while it moved.
  static constexpr std::size_t kChunk = 64 * 1024;

  bool keep(const std::string& text, std::uint32_t& at) {
    const std::size_t bytes = text.size() + 1;
    if (strings_.empty() || strings_used_ + bytes > kChunk) {
      if (strings_.size() >= (std::size_t{UINT32_MAX} + 1) / kChunk) return false;
      // Not cleared: what is not written is not touched.
      strings_.emplace_back(new char[std::max(kChunk, bytes)]);
      strings_used_ = 0;
    }
    at = static_cast<std::uint32_t>((strings_.size() - 1) * kChunk + strings_used_);
    std::memcpy(strings_.back().get() + strings_used_, text.c_str(), bytes);
    strings_used_ += bytes;
    return true;
  }
  const char* string_at(std::uint32_t at) const { return strings_[at / kChunk].get() + at % kChunk; }

  const HostPaths& arguments_;
  std::deque<Source> files_;
  std::deque<Source> finder_files_;  // while the batch is collected
  std::deque<SourceExtra> extras_;
  // Paths below folders and Mac names, each ending in a NUL.
  std::vector<std::unique_ptr<char[]>> strings_;
  std::size_t strings_used_ = 0;  // of the last chunk
};

// A Mac folder a put -r makes (or finds) under --to, from a host folder.
struct PutFolder {
  std::string host_path;
  std::vector<std::string> below;  // Mac names, its own last
  std::uint32_t create_date = 0;
  std::uint32_t modify_date = 0;
  bool apple = false;  // its "._" file beside it gave these parts
  AppleFileParts parts;
};

// The Mac folder (names under --to) that a file of `place` goes into.
const std::vector<std::string>& below_of(std::uint32_t place, const std::vector<PutFolder>& made) {
  static const std::vector<std::string> kTo;
  return place == 0 ? kTo : made[place - 1].below;
}

constexpr std::string_view kDoublePrefix = "._";
constexpr std::string_view kSingleSuffix = ".as";
// Bytes of an AppleSingle or AppleDouble file read for its header and small entries.
constexpr std::size_t kAppleHeadBytes = 64 * 1024;

// Reads the AppleSingle/AppleDouble header of host file `path` (of `size` bytes, as a
// look at it just said). Returns 1 with `parts`, 0 when the file is neither, or -1 after
// a message (a damaged one, or a file this process may not open or read: such a file is
// refused here, before anything changes). With `opened`, the file is read through the
// descriptor it holds (else opened here), and its descriptor goes there (unless -1 is
// returned); `held` gives up its descriptors when none is left.
int read_apple_header(CliContext& ctx, const std::string& path, std::uint64_t size,
                      AppleFileParts& parts, HostDescriptor* opened = nullptr,
                      HeldFiles* held = nullptr) {
  HostDescriptor file = opened != nullptr && opened->get() >= 0
                            ? std::move(*opened)
                            : HostDescriptor(open_for_reading(path.c_str(), held));
  if (file.get() < 0) {
    ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
    return -1;
  }
  // No more than the file holds: a read that would only find its end is not made. The
  // magic numbers first; only a file that has them is read for its entries.
  std::array<std::uint8_t, apple_file::kHeaderSize> magic{};
  const std::int64_t probed =
      read_at(file.get(), 0, magic.data(), static_cast<std::size_t>(std::min<std::uint64_t>(magic.size(), size)));
  if (probed < 0) {
    ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
    return -1;
  }
  const std::span<const std::uint8_t> start(magic.data(), static_cast<std::size_t>(probed));
  if (!is_apple_single(start) && !is_apple_double(start)) {
    if (opened != nullptr) *opened = std::move(file);
    return 0;
  }
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(kAppleHeadBytes, size)));
  const std::int64_t got = read_at(file.get(), 0, head.data(), head.size());
  if (got < 0) {
    ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
    return -1;
  }
  head.resize(static_cast<std::size_t>(got));
  std::string why;
  if (!apple_file_read(head, size, parts, why)) {
    ctx.fail(path + ": " + why + "; nothing was copied");
    return -1;
  }
  if (opened != nullptr) *opened = std::move(file);
  return 1;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The size of `path` when it is a regular file (a link followed), else nullopt.
std::optional<std::uint64_t> regular_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t mac_date(std::int64_t unix_seconds) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(unix_seconds + kMacEpochToUnix, 0, kLastMacDate));
}

// The HFS creation and modification dates of a host file or folder: creation is the
// birth time where the host keeps one, else the modification time.
void host_dates(const std::string& path, const struct stat& st, std::uint32_t& create,
                std::uint32_t& modify) {
  modify = mac_date(st.st_mtim.tv_sec);
  create = modify;
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    create = mac_date(sx.stx_btime.tv_sec);
}

// statx(dir, path, flags) of the fields of `st` the copy uses (type, size, modification
// time), and the creation date as host_dates makes it. False when it cannot be looked at.
bool look_at(int dir, const char* path, int flags, struct stat& st, std::uint32_t& create) {
  struct statx sx {};
  if (::statx(dir, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  st = {};
  st.st_mode = sx.stx_mode;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
  st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
  create = mac_date(st.st_mtim.tv_sec);
  if (sx.stx_mask & STATX_BTIME) create = mac_date(sx.stx_btime.tv_sec);
  return true;
}

// lstat and the birth time in one call (statx, not following a link).
bool look_at_entry(const std::string& path, struct stat& st, std::uint32_t& create) {
  return look_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, st, create);
}

// A file its folder's listing names as a regular file, opened (not through a link) and
// looked at through its descriptor: one path lookup where a look and an open make two.
// 1 with the file open in `opened` and its look in `st` and `create`; 0 when the path is
// to be looked at as any other (it went, or is no regular file now); -1 after a message
// (it cannot be opened: refused before anything changes, as its header read would).
// Not blocking: a pipe put under the name since the listing must not stall the open.
int open_listed_file(CliContext& ctx, const std::string& path, HeldFiles& held,
                     HostDescriptor& opened, struct stat& st, std::uint32_t& create) {
  HostDescriptor file(open_for_reading(path.c_str(), &held, O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return 0;
    ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
    return -1;
  }
  if (!look_at(file.get(), "", AT_EMPTY_PATH, st, create) || !S_ISREG(st.st_mode)) return 0;
  opened = std::move(file);
  return 1;
}

// What look_at_entry found of a path.
struct LookedAt {
  struct stat st {};
  std::uint32_t create = 0;
};

// In 64 bits: a time more than 292 years from 1970 counts as that far.
std::int64_t mtime_ns(const struct stat& st) {
  constexpr std::int64_t kFarthest = INT64_MAX / 1000000000 - 1;
  const std::int64_t seconds = std::clamp<std::int64_t>(st.st_mtim.tv_sec, -kFarthest, kFarthest);
  return seconds * 1000000000 + st.st_mtim.tv_nsec;
}

// What became of a host file since the batch began: "" when it is as it was, else why
// its copy cannot be trusted. `copied` is the descriptor the copy read (-1 for none): it
// says what the copy read without a look at the path. After a failed copy (`failed`) the
// path is asked, and readability counts too.
std::string host_file_change(const PutFile& src, bool failed, int copied = -1) {
  struct stat st {};
  if (!failed && copied >= 0) {
    if (::fstat(copied, &st) != 0) return std::strerror(errno);
  } else if (::stat(src.host_path.c_str(), &st) != 0) {
    return std::strerror(errno);
  }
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

// Reads a whole host text file (through `opened` when its check left it open) and
// converts it for the Mac. Returns 0, or the exit status after a message naming the line
// that cannot be converted.
int convert_text(CliContext& ctx, const PutOptions& opts, const std::string& path, PutFile& s,
                 HostDescriptor&& opened) {
  HostDescriptor file = opened.get() >= 0 ? std::move(opened) : HostDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.size));
  const std::int64_t got = read_at(file.get(), 0, bytes.data(), bytes.size());
  if (got < 0) return ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
  bytes.resize(static_cast<std::size_t>(got));
  if (opts.dos_text) {
    dos_to_mac_text(bytes, s.mac_text);
    s.text = true;
    return kExitOk;
  }
  HostTextResult text = host_text_to_mac(bytes);
  if (text.bad_line != 0)
    return ctx.fail(path + ": line " + std::to_string(text.bad_line) +
                    " holds a character that Mac text (Mac Roman) cannot hold, or is not "
                    "UTF-8; nothing was copied");
  s.mac_text = std::move(text.mac);
  s.text = true;
  return kExitOk;
}

// What a listing of its folder says of a host file to check.
struct FolderSays {
  bool pairless = false;  // the folder holds no "._" file
  bool regular = false;   // the file is a regular file: opened before it is looked at
};

// One host file to copy, checked; a plain file's descriptor stays open in `held` for its
// copy. Returns 0, or the exit status.
int add_source(CliContext& ctx, const PutOptions& opts, const std::string& path,
               std::size_t argument, std::uint32_t place,
               std::map<std::string, std::string>& folders, Sources& out, HeldFiles& held,
               FolderSays folder, const LookedAt* looked = nullptr) {
  struct stat st {};
  std::uint32_t create_date = 0;
  HostDescriptor opened;  // the host file, opened by its look or by its header read
  const int open_look = !looked && folder.regular ? open_listed_file(ctx, path, held, opened, st, create_date) : 0;
  if (open_look < 0) return kExitFailure;
  const bool listed = open_look > 0 || (looked ? (st = looked->st, create_date = looked->create, true)
                                               : look_at_entry(path, st, create_date));
  const bool link = listed && S_ISLNK(st.st_mode);
  if (!listed || (link && ::stat(path.c_str(), &st) != 0) || !S_ISREG(st.st_mode))
    return ctx.fail(path + ": not a file", kExitUsage);
  PutFile s;
  s.host_path = path;
  s.place = place;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::string host_name = base_name(path);
  // AppleDouble: "._NAME" goes with NAME beside it; alone it is a file without data.
  if (host_name.starts_with(kDoublePrefix) && host_name.size() > kDoublePrefix.size()) {
    AppleFileParts parts;
    const int apple = read_apple_header(ctx, path, size, parts, &opened, &held);
    if (apple < 0) return kExitFailure;
    if (apple > 0 && !parts.single) {
      const std::string sibling = folder_of(path) + host_name.substr(kDoublePrefix.size());
      struct stat sst {};
      if (::stat(sibling.c_str(), &sst) == 0) return kExitOk;  // NAME (or a folder) carries it
      s.apple = std::make_unique<AppleSource>(AppleSource{path, false, parts});
      s.apple->parts.data_length = 0;
      host_name = host_name.substr(kDoublePrefix.size());
    }
  }
  if (!s.apple) {
    AppleFileParts parts;
    const int apple = read_apple_header(ctx, path, size, parts, &opened, &held);
    if (apple < 0) return kExitFailure;
    if (apple > 0) {
      // An AppleSingle file holds the whole Mac file; NAME.as names NAME.
      s.apple = std::make_unique<AppleSource>(AppleSource{path, !parts.single, parts});
      if (!parts.single) s.apple->parts.data_length = 0;
      if (parts.single && host_name.size() > kSingleSuffix.size() &&
          host_name.ends_with(kSingleSuffix))
        host_name.resize(host_name.size() - kSingleSuffix.size());
    } else if (!folder.pairless) {
      const std::string double_path = folder_of(path) + std::string(kDoublePrefix) + host_name;
      if (const std::optional<std::uint64_t> pair_size = regular_size(double_path)) {
        const int paired = read_apple_header(ctx, double_path, *pair_size, parts);
        if (paired < 0) return kExitFailure;
        if (paired > 0 && !parts.single)
          s.apple = std::make_unique<AppleSource>(AppleSource{double_path, true, parts});
      }
    }
  }
  std::optional<std::string> name = ctx.to_mac(mac_name_of(host_name));
  if (!name) return kExitUsage;
  // The Mac file's name (a side file's without its suffix) must fit whole.
  if (int status = ctx.refuse_unstorable_name(side_file_mac_name(*name), base_name(path)))
    return status;
  s.dos_name = *name;
  s.selector = s.apple ? ForkSelector::data : side_file_selector(s.dos_name);
  // The engine reads a Finder side file itself, through the DOS side.
  if (s.selector == ForkSelector::finder_file) {
    std::optional<std::string> dos =
        link ? dos_path_of(ctx.host(), path) : dos_path_in_folder(ctx, path, folders);
    if (!dos) return ctx.fail(path + ": the file cannot be reached as a DOS path");
    s.dos_path = *dos;
  }
  s.size = static_cast<std::uint64_t>(st.st_size);
  // A fork's length is 32 bits: a longer file could never go whole.
  if (s.size > UINT32_MAX)
    return ctx.fail(path + ": longer than a Mac fork can be; nothing was copied");
  s.mtime_ns = mtime_ns(st);
  if (link) {
    host_dates(path, st, s.create_date, s.modify_date);  // the file the link names
  } else {
    s.create_date = create_date;
    s.modify_date = mac_date(st.st_mtim.tv_sec);
  }
  if (opts.text && s.selector == ForkSelector::data && data_in_host_file(s))
    if (int status = convert_text(ctx, opts, path, s, std::move(opened))) return status;
  // A plain file's copy reads the descriptor its check opened: its place in the copy
  // order is the count of files before it (a Finder side file goes after them all).
  const bool keep_open = !s.apple && !s.text && s.selector != ForkSelector::finder_file;
  const std::size_t at = out.files().size();
  if (!out.add(std::move(s), argument)) return ctx.fail(path + ": too many files for one put; nothing was copied");
  if (keep_open) held.keep(at, std::move(opened));
  return kExitOk;
}

int add_contents(CliContext& ctx, const PutOptions& opts, const std::string& path,
                 const std::vector<std::string>& below, std::uint32_t place,
                 std::map<std::string, std::string>& folders, Sources& sources,
                 std::vector<PutFolder>& made, HeldFiles& held);

// A host folder and everything in it, in name order, a folder before what it holds.
int add_tree(CliContext& ctx, const PutOptions& opts, const std::string& path,
             std::vector<std::string> below, std::map<std::string, std::string>& folders,
             Sources& sources, std::vector<PutFolder>& made, HeldFiles& held) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ctx.fail(path + ": " + std::strerror(errno), kExitUsage);
  std::string leaf = base_name(path);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr || std::string(real) == "/")
      return ctx.fail(path + ": no Mac folder name can be made of this folder", kExitUsage);
    leaf = base_name(real);
  }
  std::optional<std::string> name = ctx.to_mac_name(mac_name_of(leaf));
  if (!name) return kExitUsage;
  below.push_back(*name);
  PutFolder folder;
  folder.host_path = path;
  folder.below = below;
  host_dates(path, st, folder.create_date, folder.modify_date);
  // The folder's Finder information travels in its own "._" file beside it.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string double_path = folder_of(trimmed) + std::string(kDoublePrefix) + base_name(trimmed);
  if (const std::optional<std::uint64_t> header_size = regular_size(double_path)) {
    const int apple = read_apple_header(ctx, double_path, *header_size, folder.parts);
    if (apple < 0) return kExitFailure;
    folder.apple = apple > 0;
  }
  if (made.size() >= kMostPlaces) return ctx.fail(path + ": too many folders for one put; nothing was copied");
  made.push_back(folder);
  const auto place = static_cast<std::uint32_t>(made.size());
  return add_contents(ctx, opts, path, below, place, folders, sources, made, held);
}

// The names in host folder `path` but "." and "..", in name order, and with `regular`
// which of them the listing says are regular files. False (errno set) when the folder
// cannot be read.
bool folder_entries(const std::string& path, std::vector<std::string>& entries,
                    std::vector<bool>* regular = nullptr) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  std::vector<std::pair<std::string, bool>> listed;
  while (const struct dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry != "." && entry != "..") listed.emplace_back(std::move(entry), e->d_type == DT_REG);
  }
  ::closedir(d);
  std::sort(listed.begin(), listed.end());
  for (auto& [entry, is_regular] : listed) {
    entries.push_back(std::move(entry));
    if (regular != nullptr) regular->push_back(is_regular);
  }
  return true;
}

// What host folder `path` holds, in name order, into Mac folder `below`.
int add_contents(CliContext& ctx, const PutOptions& opts, const std::string& path,
                 const std::vector<std::string>& below, std::uint32_t place,
                 std::map<std::string, std::string>& folders, Sources& sources,
                 std::vector<PutFolder>& made, HeldFiles& held) {
  std::vector<std::string> entries;
  std::vector<bool> regular;
  if (!folder_entries(path, entries, &regular))
    return ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
  // The listing says whether any file here can have a "._" file beside it.
  const bool pairless = no_double_names(entries);
  const std::string prefix = path.back() == '/' ? path : path + "/";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string sub = prefix + entries[i];
    // A regular file (as the listing says) is opened first and looked at through its
    // descriptor.
    if (regular[i]) {
      if (int status = add_source(ctx, opts, sub, Sources::kNoArgument, place, folders, sources, held,
                                  FolderSays{pairless, true}))
        return status;
      continue;
    }
    // One look serves the walk and the file's checks; a link is followed to see whether
    // it names a folder.
    LookedAt looked;
    const bool seen = look_at_entry(sub, looked.st, looked.create);
    struct stat target {};
    const bool folder = seen && (S_ISDIR(looked.st.st_mode) ||
                                 (S_ISLNK(looked.st.st_mode) && ::stat(sub.c_str(), &target) == 0 &&
                                  S_ISDIR(target.st_mode)));
    if (folder) {
      if (int status = add_tree(ctx, opts, sub, below, folders, sources, made, held)) return status;
    } else if (int status = add_source(ctx, opts, sub, Sources::kNoArgument, place, folders, sources,
                                       held, FolderSays{pairless, false}, seen ? &looked : nullptr)) {
      return status;
    }
  }
  return kExitOk;
}

// The length of the folder part of `path` ("dir/" of "dir/name"; 0 for a bare name).
std::size_t folder_length(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Checks every host file before the volume is touched; the plain files' descriptors
// stay open in `held`. Returns 0, or the exit status.
int collect_sources(CliContext& ctx, const PutOptions& opts, Sources& out,
                    std::vector<PutFolder>& made, HeldFiles& held) {
  std::map<std::string, std::string> folders;
  const HostPaths& files = *opts.files;
  FolderListing listing;
  // The run of arguments from one folder that the one at hand belongs to (as a shell's
  // pattern gives them): a long run is answered by one listing of the folder.
  std::size_t run_end = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = files[i];
    const std::size_t name_at = folder_length(path);
    if (i >= run_end) {
      const std::string_view folder(path.data(), name_at);
      run_end = i + 1;
      while (run_end < files.size() && folder_length(files[run_end]) == folder.size() &&
             std::string_view(files[run_end]).starts_with(folder))
        ++run_end;
      listing.list(std::string(folder), run_end - i);
    }
    const FolderSays says{listing.pairless(), listing.regular(std::string_view(path).substr(name_at))};
    struct stat st {};
    if (opts.recursive && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // "DIR/" (or "DIR/.") stands for what DIR holds, "DIR" for the folder itself.
      const bool contents = path.ends_with("/") || path.ends_with("/.") || path == ".";
      const int status = contents ? add_contents(ctx, opts, path, {}, 0, folders, out, made, held)
                                  : add_tree(ctx, opts, path, {}, folders, out, made, held);
      if (status) return status;
    } else if (int status = add_source(ctx, opts, path, i, 0, folders, out, held, says)) {
      return status;
    }
  }
  out.close();
  return kExitOk;
}

// Refuses a batch the Mac directory (with -r its folders, those to be made included)
// cannot take, counted in allocation blocks before anything changes. Returns 0, or the
// exit status after a message.
int refuse_unfit_sources(CliContext& ctx, const Sources& sources,
                         const std::vector<PutFolder>& made) {
  FitFolders folders(ctx, ctx.current_directory_id());
  // Asked of the volume first: the items are made while the engine counts them. The
  // folders to be made (a few), and the directory of each place a file goes into.
  std::vector<FitItem> folder_items;
  std::vector<const std::string*> folder_paths;
  for (const PutFolder& folder : made) {
    if (folder.below.empty() || !folders.made(folder.below)) continue;
    FitItem item{folder.below.back(), ForkSelector::data, 0};
    item.dir_id = folders.id_of({folder.below.begin(), folder.below.end() - 1});
    item.folder = true;
    folder_items.push_back(item);
    folder_paths.push_back(&folder.host_path);
  }
  std::vector<std::uint32_t> place_ids;
  place_ids.reserve(made.size() + 1);
  for (std::uint32_t place = 0; place <= made.size(); ++place)
    place_ids.push_back(folders.id_of(below_of(place, made)));
  // The items as copy_fit takes them, made one at a time: the folders, then each file's
  // fork (and an AppleSingle or AppleDouble file's resource fork).
  std::size_t next_folder = 0;
  std::size_t next_file = 0;
  bool resource_next = false;  // the resource fork of the file before next_file
  const auto next = [&](FitItem& item) {
    if (next_folder < folder_items.size()) {
      item = folder_items[next_folder++];
      return true;
    }
    if (resource_next) {
      resource_next = false;
      const Source& src = sources.files()[next_file - 1];
      item = FitItem{side_file_mac_name(sources.dos_name(src)), ForkSelector::resource,
                     sources.extra(src)->apple->parts.resource_length, place_ids[src.place]};
      return true;
    }
    if (next_file == sources.files().size()) return false;
    const Source& src = sources.files()[next_file++];
    const SourceExtra* extra = sources.extra(src);
    const AppleSource* apple = extra ? extra->apple.get() : nullptr;
    // The data fork as put_fork writes it: converted text, the host file, or the part of
    // an AppleSingle file.
    std::uint64_t data_bytes = src.text ? extra->mac_text.size() : src.size;
    if (apple && !src.text && !apple->data_in_host_file) data_bytes = apple->parts.data_length;
    const std::uint64_t bytes = src.selector() == ForkSelector::data ? data_bytes : src.size;
    item = FitItem{side_file_mac_name(sources.dos_name(src)), src.selector(), bytes, place_ids[src.place]};
    resource_next = apple != nullptr;
    return true;
  };
  // The host path of item `at`, found again in the order the items were made.
  const auto path_of = [&](std::size_t at) -> std::string {
    if (at < folder_paths.size()) return *folder_paths[at];
    std::size_t item = folder_paths.size();
    for (const Source& src : sources.files()) {
      const SourceExtra* extra = sources.extra(src);
      item += extra && extra->apple ? 2 : 1;
      if (item > at) return sources.path(src);
    }
    return std::string();
  };
  return refuse_unfit(ctx, next, path_of);
}

engine::FourCC four_cc(const std::string& code) {
  engine::FourCC c{};
  std::copy_n(code.begin(), std::min(code.size(), c.size()), c.begin());
  return c;
}

// The type and creator the command line gives, or with --options the window's
// default-Finder step, after a data or resource fork copy. Returns 0, or the exit
// status after a message.
int finder_step(CliContext& ctx, const PutOptions& opts, const Settings& settings,
                const DefaultFinderState& state, const std::string& mac_name) {
  if (opts.type.empty()) {
    // The window's step shows its own failure ("Can't copy default finder file"), and
    // the copy stands, as in the window.
    if (opts.read_options)
      (void)ctx.mac().finder_step_here(mac_name, engine::FinderStep::defaults(settings, state));
    return kExitOk;
  }
  const engine::Status set = ctx.mac().finder_step_here(
      mac_name, engine::FinderStep::codes(four_cc(opts.type), four_cc(opts.creator)));
  if (set) return kExitOk;
  if (set.error().fault == engine::Fault::replaced) return ctx.report(set.error());
  return ctx.fail("the type and creator of " + ctx.from_mac(mac_name) + " could not be set");
}

// The host file's dates on the Mac file and, for a file this put made, the type and
// creator of its extension. Returns 0, or the exit status after a message.
int store_host_info(CliContext& ctx, const PutOptions& opts, const PutFile& src,
                    const std::string& legal, bool made) {
  engine::Volume::ImportedInfo info;
  // The dates and Finder information an AppleDouble or AppleSingle file gives stand.
  if (!(src.apple && src.apple->parts.has_dates)) {
    if (made) info.created = src.create_date;
    info.modified = src.modify_date;
  }
  if (made && opts.type.empty() && !opts.read_options && !(src.apple && src.apple->parts.has_finder_info)) {
    const TypeCreator tc = type_by_extension(legal);
    info.type = four_cc(tc.type);
    info.creator = four_cc(tc.creator);
  }
  const engine::Status stored = ctx.mac().import_info_here(legal, info);
  if (stored) return kExitOk;
  switch (stored.error().fault) {
    case engine::Fault::replaced: return ctx.report(stored.error());
    case engine::Fault::not_found: return ctx.fail(src.host_path + ": File transfer error.");
    default: return ctx.fail("the dates of " + ctx.from_mac(legal) + " could not be set");
  }
}

// A host file that cannot be opened for the copy.
engine::Error host_open_failure() { return {engine::Fault::host, 0, std::strerror(errno)}; }

// Fills both forks of `legal` from an AppleSingle file or an AppleDouble pair: the data
// fork with the converted text, or with its bytes as the host file (or the AppleSingle
// file) holds them.
engine::Status put_apple(CliContext& ctx, const PutFile& src, const std::string& legal) {
  HostDescriptor header(::open(src.apple->path.c_str(), O_RDONLY | O_CLOEXEC));
  if (header.get() < 0) return host_open_failure();
  HostDescriptor data;
  if (src.apple->data_in_host_file && !src.text) {
    data = HostDescriptor(::open(src.host_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (data.get() < 0) return host_open_failure();
  }
  const std::vector<std::uint8_t>& text = src.mac_text;
  const std::uint64_t data_base = src.apple->parts.data_offset;
  const engine::ByteSource data_source = [&](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
    if (src.text) {
      const std::size_t count =
          std::min<std::size_t>(n, text.size() - static_cast<std::size_t>(at));
      std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), count, bytes);
      return static_cast<std::int64_t>(count);
    }
    if (src.apple->data_in_host_file) return read_at(data.get(), at, bytes, n);
    return read_at(header.get(), data_base + at, bytes, n);
  };
  const engine::ByteSource resource_source = [&](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
    return read_at(header.get(), at, bytes, n);
  };
  const std::uint32_t data_length =
      src.text ? static_cast<std::uint32_t>(text.size())
               : src.apple->data_in_host_file ? static_cast<std::uint32_t>(src.size) : src.apple->parts.data_length;
  return ctx.mac().import_apple_here(legal, src.apple->parts, data_length, data_source, resource_source);
}

// Fills the fork of `legal` that src feeds: with its converted text, or with its bytes
// as the host file holds them, read through `file` (opened here when its check did not
// leave it open).
engine::Status put_fork(CliContext& ctx, const PutFile& src, const std::string& legal,
                        HostDescriptor& file) {
  if (src.apple) return put_apple(ctx, src, legal);
  const engine::Fork fork = src.selector == ForkSelector::data ? engine::Fork::data : engine::Fork::resource;
  if (src.text) {
    const std::vector<std::uint8_t>& text = src.mac_text;
    const engine::ByteSource from_memory = [&text](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
      const std::size_t count =
          std::min<std::size_t>(n, text.size() - static_cast<std::size_t>(at));
      std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), count, bytes);
      return static_cast<std::int64_t>(count);
    };
    return ctx.mac().import_fork_here(legal, fork, static_cast<std::uint32_t>(text.size()), from_memory);
  }
  if (file.get() < 0) file = HostDescriptor(::open(src.host_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return host_open_failure();
  const engine::ByteSource from_file = [&file](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
    return read_at(file.get(), at, bytes, n);
  };
  return ctx.mac().import_fork_here(legal, fork, static_cast<std::uint32_t>(src.size), from_file);
}

// Copies one host file, through `file` when its check left it open. Returns 0, or the
// exit status after a message.
int put_one(CliContext& ctx, const PutOptions& opts, const Settings& settings,
            const DefaultFinderState& state, const PutFile& src, HostDescriptor file) {
  const engine::Result<std::optional<std::string>> named =
      ctx.mac().import_name_here(src.dos_name, true);
  if (!named) return ctx.report(named.error());
  if (!*named) return kExitFailure;  // the naming has shown why
  std::string mac_name = **named;
  if (mac_name.empty()) return ctx.fail(src.host_path + ": no Mac name can be made from this name");
  if (mac_name.size() > engine::kMaxNameLength) mac_name.resize(engine::kMaxNameLength);
  char legal_name[engine::kMaxNameLength + 1] = {};
  mac_name_from(mac_name.c_str(), legal_name);
  const std::string legal = legal_name;
  int status = kExitOk;
  const bool made = !find_entry(ctx, legal, status);
  if (status) return status;
  // Where no entry holds the name, no locked file does: only a file already there is
  // asked whether it is locked.
  if (!made || legal != mac_name)
    if (int locked = refuse_locked(ctx, ctx.current_directory_id(), mac_name,
                                   src.host_path + " -> " + ctx.from_mac(mac_name), opts.force))
      return locked;

  const engine::Status copied = src.selector != ForkSelector::finder_file
                                    ? put_fork(ctx, src, legal, file)
                                    : ctx.mac().import_finder_file_here(mac_name, src.dos_path, src.size);
  // A host file that went away, became unreadable or changed under the copy says so
  // rather than blaming the volume.
  const std::string changed = host_file_change(src, !copied.ok(), file.get());
  file.reset();
  if (!copied) {
    if (!changed.empty())
      return ctx.fail(src.host_path + ": " + changed + "; File transfer error.");
    if (copied.error().fault == engine::Fault::host)
      return ctx.fail(src.host_path + ": " + copied.error().message + "; nothing was copied");
    // Only a data fork copy has a message of its own; the side files' failures are
    // transfer errors.
    if (src.selector == ForkSelector::data) return ctx.report(copied.error());
    return ctx.fail(src.host_path + ": File transfer error.");
  }
  if (!changed.empty())
    return ctx.fail(src.host_path + ": " + changed + "; the Mac file " + ctx.from_mac(mac_name) +
                    " holds what was read of it");
  if (src.selector != ForkSelector::finder_file) {
    if (int s = store_host_info(ctx, opts, src, legal, made)) return s;
    if (int s = finder_step(ctx, opts, settings, state, mac_name)) return s;
  }
  if (opts.verbose) {
    // Reported only once the copy is durable in the image.
    if (int s = ctx.sync()) return s;
    // A file replaced under its name in another case keeps the name it had.
    const std::optional<MacEntry> entry = find_entry(ctx, mac_name, status);
    if (status) return status;
    const std::string& shown = entry ? entry->name : mac_name;
    std::printf("copied\t%s\t%s\n", src.host_path.c_str(), ctx.from_mac(shown).c_str());
    std::fflush(stdout);
  }
  return kExitOk;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The host folders' dates on the Mac folders made from them.
int date_folders(CliContext& ctx, const std::vector<std::string>& base,
                 const std::vector<PutFolder>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    const std::vector<std::string> names = concat(base, it->below);
    if (int status = ctx.change_to({names.begin(), names.end() - 1})) return status;
    const std::uint32_t parent = ctx.current_directory_id();
    const engine::Status dated = ctx.mac().import_folder_info_here(
        parent, names.back(), it->modify_date, it->apple ? &it->parts : nullptr);
    if (!dated && dated.error().fault != engine::Fault::not_found)
      return ctx.fail(it->host_path + ": the Mac folder's dates could not be set");
  }
  return kExitOk;
}

// The MacBinary files of a put -m: the files named and, with -r, every file below the
// folders named (into Mac folders of their names; "DIR/" for what DIR holds).
int walk_macbinary(CliContext& ctx, const PutOptions& opts, const std::string& path,
                   const std::vector<std::string>& below, std::vector<MacBinaryPath>& files,
                   std::vector<std::vector<std::string>>& folders) {
  struct stat st {};
  if (!opts.recursive || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    files.push_back({path, below});
    return kExitOk;
  }
  std::vector<std::string> inside = below;
  const bool contents = path.ends_with("/") || path.ends_with("/.") || path == ".";
  if (!contents || !below.empty()) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::optional<std::string> name = ctx.to_mac_name(mac_name_of(base_name(trimmed)));
    if (!name) return kExitUsage;
    inside.push_back(*name);
    folders.push_back(inside);
  }
  std::vector<std::string> entries;
  if (!folder_entries(path, entries))
    return ctx.fail(path + ": " + std::strerror(errno) + "; nothing was copied");
  const std::string prefix = path.back() == '/' ? path : path + "/";
  for (const std::string& entry : entries)
    if (int status = walk_macbinary(ctx, opts, prefix + entry, inside, files, folders)) return status;
  return kExitOk;
}

int run_put(CliContext& ctx, const PutOptions& given) {
  PutOptions opts = given;
  if (opts.dos_text) opts.text = true;
  if (opts.macbinary) {
    std::vector<MacBinaryPath> files;
    std::vector<std::vector<std::string>> folders;
    for (std::size_t i = 0; i < opts.files->size(); ++i)
      if (int status = walk_macbinary(ctx, opts, (*opts.files)[i], {}, files, folders)) return status;
    return put_macbinary(ctx, files, folders, opts.to, opts.verbose, opts.force);
  }
  if (!opts.type.empty()) {
    std::optional<std::string> type = four_char_code(ctx, opts.type, "the type");
    if (!type) return kExitUsage;
    std::optional<std::string> creator = four_char_code(ctx, opts.creator, "the creator");
    if (!creator) return kExitUsage;
    opts.type = *type;
    opts.creator = *creator;
  }
  Sources sources(*opts.files);
  std::vector<PutFolder> made;
  HeldFiles held;
  if (int status = collect_sources(ctx, opts, sources, made, held)) return status;
  auto dir = ctx.split_path(opts.to);
  if (!dir) return kExitUsage;

  if (int status = ctx.open_volume(OpenMode::read_write)) return status;
  if (int status = refuse_write_protected(ctx)) return status;
  if (int status = ctx.change_to(*dir)) return status;
  if (int status = refuse_unfit_sources(ctx, sources, made)) return status;
  const Settings settings = verb_settings(opts.read_options);
  DefaultFinderState state;
  finder_state_restore(settings, state);
  int status = kExitOk;
  for (const PutFolder& folder : made) {
    status = ensure_mac_folder(ctx, concat(*dir, folder.below), folder.host_path);
    if (status) break;
  }
  const std::vector<std::string>* current = nullptr;
  std::size_t at = 0;  // the place in the copy order, as the held files count it
  for (Source& source : sources.files()) {
    if (status) break;
    HostDescriptor file = held.take(at++);
    const PutFile src = sources.take(source);
    const std::vector<std::string>& below = below_of(src.place, made);
    if (current == nullptr || *current != below) {
      if ((status = ctx.change_to(concat(*dir, below)))) break;
      current = &below;
    }
    status = put_one(ctx, opts, settings, state, src, std::move(file));
  }
  if (!status) status = date_folders(ctx, *dir, made);
  const int closed = ctx.close();
  return status ? status : closed;
}

}  // namespace

void add_put_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<PutOptions>();
  CLI::App* sub = app.add_subcommand(
      "put", "copy host files into a Mac directory (default: the root), each under its "
             "host name (a ':' of it as '/', as macOS writes it; a name longer than 31 "
             "characters is refused); with -r host folders whole, merged into Mac folders of "
             "their names. A side file of a "
             "full Mac copy goes back into the Mac file it came from: NAME.m~ into the data "
             "fork, NAME.m~r into the resource fork, NAME.m~f (8 bytes) into the type and "
             "creator; any other file into the data fork of a file of its own name, replacing "
             "that fork of a file already there. A file put makes gets the type and creator "
             "of its extension (.txt TEXT/ttxt, .pict PICT, .sit SIT!/SITx, .hqx TEXT/BnHq, "
             ".jpg JPEG, .gif GIFf, .bin BINA, ... and TEXT/fery for any other), unless "
             "--type/--creator or --options say otherwise; every file takes the host file's "
             "modification date (and its birth time, where the host keeps one, as the "
             "creation date of a new file); the window's options file is read only with "
             "--options. An AppleSingle file (NAME.as) or an AppleDouble pair (NAME and "
             "._NAME beside it), known by their magic numbers, becomes the whole Mac file "
             "with its Finder information and dates; a ._NAME is never copied as a file of "
             "its own. With -m each "
             "MacBinary file becomes the whole Mac file its header names");
  CLI::Option* text = sub->add_flag(
      "-t,--text", opts->text,
      "text mode for data forks: UTF-8 becomes Mac Roman, an LF or CR LF a CR; a line with "
      "a character Mac Roman cannot hold stops the command before anything is written");
  CLI::Option* dos_text = sub->add_flag(
      "--dos-text", opts->dos_text,
      "text mode as the window has it: CR LF and a bare LF each become CR, an end-of-file "
      "mark is dropped when it is the file's last byte, the bytes are unchanged");
  sub->add_flag("-r,--recursive", opts->recursive,
                "copy host folders with everything in them, each into a Mac folder of its "
                "name (made when missing); DIR/ stands for what DIR holds");
  sub->add_flag("--options", opts->read_options,
                "read the window's options file (ZUVEZ.OPT) and apply its default Finder "
                "type and creator to each file, as the window does");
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
      ->excludes(text)
      ->excludes(dos_text);
  sub->add_flag("-f,--force", opts->force,
                "replace locked Mac files too (without it a locked file is refused: \"file is "
                "locked\")");

  sub->add_option("--to", opts->to, "the Mac directory, as a path from the root (Dir:Sub)");
  sub->add_flag("-v,--verbose", opts->verbose,
                "one line \"copied<TAB>HOSTFILE<TAB>MACNAME\" per file on standard output, "
                "printed once the file is durable in the image (synced to the disk)");
  // Read where the command line keeps them: CLI11 is given each run of plain paths as
  // one stand-in (argument_runs.h), which the callback turns back into argv's words; a
  // copy of 20,000 paths would cost more than the batch's own record of its files.
  CLI::Option* files = sub->add_option("HOSTPATH", "the host files (with -r folders) to copy")
                           ->type_name("TEXT")
                           ->type_size(1, 1)
                           ->expected(CLI::detail::expected_max_vector_size)
                           ->required();
  sub->callback([&ctx, opts, files] {
    const HostPaths paths = ctx.argument_runs.expand(files->results());
    opts->files = &paths;
    ctx.exit_code = run_put(ctx, *opts);
  });
}

}  // namespace ferry

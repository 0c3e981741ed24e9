// The DOS side over the host's POSIX file system: drive letters to folders, the lookup
// of DOS paths (exact spelling first, then without regard to ASCII case), attributes
// from metadata, directory listings, and file access.
#include "host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "host/staged_file.h"

namespace ferry {

namespace {

// Maps DOS paths to POSIX paths and runs directory, attribute and file operations on the result. A
// path text goes through parse, which makes it absolute with the help of cwd_, and then through
// locate, which finds each component below the drive's folder. resolve wraps both steps for
// entries that exist, and resolve_new lets the last component be missing. The drive map is settled
// by the constructor; afterwards only set_drive and change_directory move the current drive and
// directories.
constexpr std::size_t kMaxLabel = 11;

char upper_letter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower_letter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_nocase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    // The NUL test comes first so that the loop never reads past the end of a shorter b.
    if (b[i] == '\0' || lower_letter(a[i]) != lower_letter(b[i])) return false;
  }
  // All of a matched; b must end here too, or "AB" would equal "abc".
  return b[i] == '\0';
}

std::string join_host(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link that leads nowhere still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder serves as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir whose name equals name without regard to ASCII case; when several
// do, the smallest in byte order, so that the choice does not depend on the host.
std::optional<std::string> find_nocase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    // The scan runs to the end because readdir promises no order. Upper case sorts before lower
    // case in bytes: for "readme", "README" wins over "Readme".
    if (same_nocase(name, e->d_name) && (!found || *found > e->d_name)) found = e->d_name;
  }
  ::closedir(d);
  return found;
}

std::uint8_t attributes_of(const struct stat& st, const std::string& name, bool writable) {
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    a = kAttrArchive;
    if (!writable) a |= kAttrReadOnly;
  } else {
    a = kAttrSystem;
  }
  // Hidden is added to whatever kind was found: a directory ".config" gets 0x10 | 0x02 = 0x12.
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  return a;
}

// An entry of an open directory, following a symbolic link; a link that leads nowhere
// counts as a system entry.
DosDirEntry entry_at(int dir_fd, const char* name) {
  DosDirEntry e;
  e.name = name;
  struct stat st;
  if (::fstatat(dir_fd, name, &st, 0) != 0) {
    // The target cannot be reached, so the time comes from the link itself, or is 0 when even that
    // cannot be read. The size stays 0.
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) st = {};
    e.attributes = kAttrSystem | (name[0] == '.' ? kAttrHidden : 0);
    e.mtime = st.st_mtime;
    return e;
  }
  bool writable = ::faccessat(dir_fd, name, W_OK, 0) == 0;
  e.attributes = attributes_of(st, e.name, writable);
  e.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  e.mtime = st.st_mtime;
  return e;
}

// The DOS form of a host folder below a drive folder: "\" or "\A\B"; nullopt when the
// folder does not lie below it or a name there holds a backslash.
std::optional<std::string> dos_dir_below(const std::string& root, const std::string& folder) {
  if (folder == root) return std::string("\\");
  // The closing slash keeps "/home/me2" from passing as a folder below "/home/me". A root of "/"
  // already has it.
  std::string prefix = root == "/" ? "/" : root + "/";
  if (folder.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = folder.substr(prefix.size());
  // A host name may hold a backslash, which in the DOS form would read as a separator and name
  // another place.
  if (rest.find('\\') != std::string::npos) return std::nullopt;
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return "\\" + rest;
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

}  // namespace

// ---- HostFile --------------------------------------------------------------------------

HostFile::HostFile(std::FILE* f, std::size_t buffer_size) : f_(f) {
  buffer_.reset(new (std::nothrow) char[buffer_size]);
  // setvbuf has to come before any transfer on the stream. If the allocation failed, the stream
  // keeps its default buffer and works the same.
  if (f_ && buffer_) std::setvbuf(f_, buffer_.get(), _IOFBF, buffer_size);
}

HostFile::~HostFile() {
  // fclose may still write out of buffer_, which is freed only after this body has run.
  if (f_) std::fclose(f_);
}

std::int64_t HostFile::read(void* buf, std::size_t n) {
  if (!f_) return -1;
  std::size_t got = std::fread(buf, 1, n, f_);
  // A short count without the error flag means the end of the file and is returned as it is, 0
  // included.
  if (got < n && std::ferror(f_)) return -1;
  return static_cast<std::int64_t>(got);
}

std::int64_t HostFile::write(const void* buf, std::size_t n) {
  if (!f_) return -1;
  std::size_t put = std::fwrite(buf, 1, n, f_);
  if (put < n && std::ferror(f_)) return -1;
  return static_cast<std::int64_t>(put);
}

std::int64_t HostFile::size() {
  // Bytes still in the stream buffer are unknown to fstat, so they are flushed before the size is
  // asked.
  if (!f_ || std::fflush(f_) != 0) return -1;
  struct stat st;
  if (::fstat(::fileno(f_), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

int HostFile::close() {
  if (!f_) return -1;
  int r = std::fclose(f_);
  // The stream is gone even when fclose fails. Clearing the pointer keeps the destructor from
  // closing it twice and makes later calls return -1.
  f_ = nullptr;
  return r == 0 ? 0 : -1;
}

// ---- HostFs: drives and current directories --------------------------------------------

HostFs::HostFs(std::map<char, std::string> drives) {
  for (auto& [letter, folder] : drives) {
    // An empty folder stands for "/", and closing slashes are dropped, since join_host and
    // dos_dir_below add their own: "/srv/dos//" is kept as "/srv/dos".
    std::string f = folder.empty() ? std::string("/") : folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    drives_[upper_letter(letter)] = f;
  }
  if (drives_.find('C') == drives_.end()) drives_['C'] = "/";
  for (const auto& entry : drives_) cwd_[entry.first] = "\\";

  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) != nullptr) {
    // getcwd gives a path without symbolic links, so the drive folder is resolved likewise before
    // the two are compared as text. With C: at "/srv/dos" and the process in "/srv/dos/GAMES", the
    // directory becomes "\GAMES".
    if (auto dir = dos_dir_below(real_path(drives_['C']), buf)) cwd_['C'] = *dir;
  }
}

bool HostFs::has_drive(char letter) const { return drives_.count(upper_letter(letter)) != 0; }

std::string HostFs::drive_folder(char letter) const {
  auto it = drives_.find(upper_letter(letter));
  return it == drives_.end() ? std::string() : it->second;
}

std::string HostFs::current_directory(char letter) const {
  auto it = cwd_.find(upper_letter(letter));
  return it == cwd_.end() ? std::string("\\") : it->second;
}

int HostFs::set_drive(char letter) {
  char l = upper_letter(letter);
  auto it = drives_.find(l);
  // A mapped drive is refused too when its folder is not there at the moment; the current drive
  // then stays as it was.
  if (it == drives_.end() || !is_directory(it->second)) return -1;
  drive_ = l;
  return 0;
}

int HostFs::change_directory(const std::string& dos_path) {
  auto p = parse(dos_path);
  if (!p) return -1;
  std::vector<std::string> spelled;
  auto host = locate(*p, &spelled);
  if (!host || !is_directory(*host)) return -1;
  DosPath actual{p->drive, spelled};
  // The host's spelling is stored, not the caller's: "games" becomes "\GAMES" if the folder is
  // called that. Only the directory of the drive in the path changes; drive_ does not.
  cwd_[p->drive] = dos_dir_text(actual);
  return 0;
}

// ---- HostFs: lookup --------------------------------------------------------------------

std::optional<DosPath> HostFs::parse(const std::string& dos_path) const {
  return dos_path_parse(dos_path, drive_, [this](char d) { return current_directory(d); });
}

std::optional<std::string> HostFs::locate(const DosPath& p, std::vector<std::string>* spelled) const {
  auto it = drives_.find(p.drive);
  if (it == drives_.end()) return std::nullopt;
  for (const std::string& part : p.parts) {
    // Splitting has removed the separators, but a NUL may remain inside a part, and c_str() would
    // cut the host path short there and name a different entry.
    if (!dos_name_is_plain(part)) return std::nullopt;
  }
  // When the path exists as written, every part matches exactly: one lookup does.
  std::string as_written = it->second;
  for (const std::string& part : p.parts) as_written = join_host(as_written, part);
  // A drive root has no parts and skips this; the loop below then does nothing and the folder is
  // returned without a test that it exists. change_directory, resolve_new and stat make that test
  // themselves.
  if (!p.parts.empty() && entry_exists(as_written)) {
    if (spelled) spelled->insert(spelled->end(), p.parts.begin(), p.parts.end());
    return as_written;
  }
  std::string host = it->second;
  for (const std::string& part : p.parts) {
    std::string exact = join_host(host, part);
    std::string name = part;
    // Each step builds on the spelling found so far, and a folder is read only when the exact name
    // is missing. For "GAMES\DATA" over "games/DATA", find_nocase supplies "games" and DATA then
    // matches directly.
    if (!entry_exists(exact)) {
      auto other = find_nocase(host, part);
      if (!other) return std::nullopt;
      name = *other;
    }
    host = join_host(host, name);
    if (spelled) spelled->push_back(name);
  }
  return host;
}

std::string HostFs::absolute(const std::string& dos_path) const {
  auto p = parse(dos_path);
  return p ? dos_path_text(*p) : std::string();
}

std::optional<std::string> HostFs::resolve(const std::string& dos_path) const {
  auto p = parse(dos_path);
  if (!p) return std::nullopt;
  return locate(*p, nullptr);
}

std::optional<std::string> HostFs::resolve_new(const std::string& dos_path) const {
  std::string written = dos_last_written(dos_path);
  // Parsing would resolve these away: "\A\B\.." would become "\A", an existing folder, and pass
  // for the name of a new entry.
  if (written == "." || written == "..") return std::nullopt;
  auto p = parse(dos_path);
  if (!p || p->parts.empty()) return std::nullopt;
  std::string last = p->parts.back();
  if (!dos_name_is_plain(last)) return std::nullopt;
  p->parts.pop_back();
  auto parent = locate(*p, nullptr);
  if (!parent || !is_directory(*parent)) return std::nullopt;
  // An entry that differs only in case is reused, so creating "readme.txt" beside "README.TXT"
  // targets the existing file instead of adding a second one that DOS lookup could confuse with
  // it.
  if (!entry_exists(join_host(*parent, last))) {
    if (auto other = find_nocase(*parent, last)) last = *other;
  }
  return join_host(*parent, last);
}

// ---- HostFs: listing and metadata ------------------------------------------------------

std::optional<std::vector<DosDirEntry>> HostFs::list(const std::string& dos_dir,
                                                     std::uint8_t mask) const {
  auto dir = resolve(dos_dir);
  if (!dir) return std::nullopt;
  DIR* d = ::opendir(dir->c_str());
  if (!d) return std::nullopt;
  const std::uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  std::vector<DosDirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name.find('\\') != std::string::npos) continue;
    DosDirEntry entry = entry_at(::dirfd(d), e->d_name);
    // Drops an entry with a special bit the mask lacks. With mask 0x10 a hidden directory (0x12)
    // leaves 0x02 and is skipped. Archive and read-only are not in special, so they never exclude
    // an entry.
    if ((entry.attributes & special & ~mask) != 0) continue;
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DosDirEntry& a, const DosDirEntry& b) { return a.name < b.name; });
  return out;
}

std::optional<DosDirEntry> HostFs::stat(const std::string& dos_path) const {
  auto p = parse(dos_path);
  if (!p) return std::nullopt;
  std::vector<std::string> spelled;
  auto host = locate(*p, &spelled);
  if (!host) return std::nullopt;
  // For an entry directly under "/" the cut is at 0 and leaves nothing, hence the replacement by
  // "/" below.
  std::string parent = host->substr(0, host->find_last_of('/'));
  if (parent.empty()) parent = "/";
  // A drive root has no name below its drive to look up, so it gets a plain directory entry with
  // an empty name and time 0.
  if (spelled.empty()) {
    DosDirEntry root;
    if (!is_directory(*host)) return std::nullopt;
    root.attributes = kAttrDirectory;
    return root;
  }
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  // The same helper as in list, so that both report the same attributes for an entry.
  DosDirEntry e = entry_at(fd, spelled.back().c_str());
  ::close(fd);
  return e;
}

// ---- HostFs: changes and file access ---------------------------------------------------

int HostFs::make_directory(const std::string& dos_path) {
  auto host = resolve_new(dos_path);
  if (!host) {
    // A failed lookup comes back as nullopt and may leave errno unset or stale, so it is set by
    // hand for the caller.
    errno = ENOENT;
    return -1;
  }
  return ::mkdir(host->c_str(), 0777) == 0 ? 0 : -1;
}

int HostFs::remove_directory(const std::string& dos_path) {
  auto p = parse(dos_path);
  if (!p || p->parts.empty()) {
    errno = EBUSY;
    return -1;
  }
  auto host = locate(*p, nullptr);
  if (!host) {
    errno = ENOENT;
    return -1;
  }
  struct stat st;
  // lstat does not follow links: a link to a directory ends here with ENOTDIR. A folder that still
  // has entries is refused by rmdir.
  if (::lstat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return ::rmdir(host->c_str()) == 0 ? 0 : -1;
}

int HostFs::delete_file(const std::string& dos_path) {
  auto host = resolve(dos_path);
  if (!host) {
    errno = ENOENT;
    return -1;
  }
  struct stat st;
  // The entry itself is examined, so a link to a directory is not taken for a directory; unlink
  // then removes the link and leaves its target.
  if (::lstat(host->c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return ::unlink(host->c_str()) == 0 ? 0 : -1;
}

std::unique_ptr<HostFile> HostFs::open_read(const std::string& dos_path) const {
  auto host = resolve(dos_path);
  if (!host) {
    errno = ENOENT;
    return nullptr;
  }
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) return nullptr;
  // Tested before fopen, because opening a pipe for reading would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  std::FILE* f = std::fopen(host->c_str(), "rb");
  return f ? std::make_unique<HostFile>(f, kHostStreamBuffer) : nullptr;
}

std::unique_ptr<HostFile> HostFs::create(const std::string& dos_path) {
  auto host = resolve_new(dos_path);
  if (!host) {
    errno = ENOENT;
    return nullptr;
  }
  if (is_directory(*host)) {
    errno = EISDIR;
    return nullptr;
  }
  // A symbolic link in the DOS folder is not followed out of it, and a pipe without a
  // reader does not hold the copy up.
  const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was wanted for the open alone. It is taken off again so that later writes
  // wait for room instead of failing with EAGAIN.
  std::FILE* f = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "wb");
  // Until fdopen succeeds no stream owns the descriptor, so it has to be closed here.
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostFile>(f, kHostStreamBuffer);
}

std::unique_ptr<StagedFile> HostFs::create_staged(const std::string& dos_path) {
  auto host = resolve_new(dos_path);
  if (!host) {
    errno = ENOENT;
    return nullptr;
  }
  return StagedFile::create(*host);
}

// ---- HostFs: drive facts ---------------------------------------------------------------

std::uint64_t HostFs::free_space(char letter) const {
  std::string folder = drive_folder(letter);
  struct statvfs sv;
  if (folder.empty() || ::statvfs(folder.c_str(), &sv) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize: 1000 blocks
  // of 4096 bytes give 4096000. Widening first keeps the product in 64 bits.
  return static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
}

std::string HostFs::volume_label(char letter) const {
  std::string folder = drive_folder(letter);
  auto cut = folder.find_last_of('/');
  std::string last = cut == std::string::npos ? folder : folder.substr(cut + 1);
  std::string label;
  std::size_t letters = 0;
  for (char c : last) {
    // Dots are copied without being counted: "my.long.folder.name" stops at the twelfth other
    // character and gives "MY.LONG.FOLDE". A drive at "/" has an empty label.
    if (c != '.' && ++letters > kMaxLabel) break;
    label += upper_letter(c);
  }
  return label;
}

}  // namespace ferry

// The engine's typed interface: a handle on one Mac volume in one disk image, with its
// image lock and batch, and one function per operation. Names and paths are the volume's
// own bytes (Mac Roman); converting them to and from what a user types is the front
// end's business. Nothing here throws: every operation answers with a Result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ferry {
struct MacBinaryHeader;
struct FitItem;
struct CopyFit;
struct AppleFileParts;
}  // namespace ferry

namespace ferry::engine {

using MacBinaryHeader = ferry::MacBinaryHeader;
using FitItem = ferry::FitItem;
using CopyFit = ferry::CopyFit;
// Reads up to n bytes of a MacBinary file from byte `offset` on; the count read (short
// only at the end of the file), or -1.
using MacBinarySource =
    std::function<std::int64_t(std::uint64_t offset, std::uint8_t* bytes, std::size_t n)>;
// Reads up to n bytes of a host file (or the part of it that feeds a fork) from byte
// `offset` of the fork on; the count read (short only at the end), or -1.
using ByteSource = MacBinarySource;
using AppleFileParts = ferry::AppleFileParts;
struct FinderStep;

// What kind of failure an Error is, for a front end that answers each one its own way.
enum class Fault {
  usage,            // the request itself is wrong (an empty path, a bad name)
  busy,             // another program holds the image
  unavailable,      // the image cannot be opened or holds no HFS volume
  not_found,        // no such file or directory
  not_directory,    // a path through (or to) a file where a directory is needed
  is_directory,     // a directory where a file is needed
  name_taken,       // the name is in use
  not_empty,        // a directory with entries
  into_itself,      // a directory moved into itself
  locked,           // a locked file
  desktop_file,     // the Finder's desktop file of the root, which is kept
  write_protected,  // the volume, or the image, cannot be written
  no_room,          // the volume cannot take the copy
  replaced,         // the image was replaced or changed by another program
  host,             // the host file or folder failed
  failed,           // the volume reported a failure
};

// A failure: its kind, the code the volume layer gave (an ERR_ or move result; 0 when
// the failure was found above it) and a message for the user.
struct Error {
  Fault fault = Fault::failed;
  int code = 0;
  std::string message;
};

// A value or an Error.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  // Only when !ok().
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Success or an Error.
struct Done {};
using Status = Result<Done>;

// A path on the volume: the names from the root, the root itself when empty.
using MacPath = std::vector<std::string>;

using FourCC = std::array<std::uint8_t, 4>;

enum class Kind { file, directory };

// One entry of a directory, as its catalog record holds it.
struct Entry {
  Kind kind = Kind::file;
  std::string name;
  std::uint32_t id = 0;      // a file's ID, a directory's own ID
  std::uint32_t parent = 0;  // the ID of the directory that holds it
  std::uint32_t data_size = 0;      // bytes; for a directory the number of its entries
  std::uint32_t resource_size = 0;  // bytes; 0 for a directory
  FourCC type{};                    // zeros for a directory
  FourCC creator{};
  std::uint16_t finder_flags = 0;
  bool locked = false;              // a file's lock (never set for a directory)
  std::uint32_t created = 0;        // seconds since 1904, the Mac's wall clock
  std::uint32_t modified = 0;
};

struct VolumeInfo {
  std::string name;
  std::uint32_t total_sectors = 0;  // 512-byte sectors of the allocation blocks
  std::uint32_t free_sectors = 0;
  std::uint32_t block_size = 0;     // bytes of an allocation block
  std::uint32_t allocation_blocks = 0;
  std::uint32_t partition_start = 0;  // 0 for a bare volume
  bool write_protected = false;
  bool wraps_hfs_plus = false;      // an HFS wrapper: the real volume inside is HFS Plus
};

// Changes to a file's or directory's attributes; what is unset stays. A directory takes
// flags and dates only.
struct AttributeChanges {
  std::optional<FourCC> type, creator;
  std::uint16_t set_flags = 0, clear_flags = 0;
  std::optional<bool> locked;
  std::optional<std::uint32_t> created, modified;
};

enum class CopyMode { binary, text };  // text: Mac CR line ends <-> host CR LF
// Which part of a Mac file a copy moves. `full` is the full Mac copy: on the host three
// side files, NAME.m~ (data), NAME.m~r (resource), NAME.m~f (type and creator).
enum class Fork { data, resource, finder_info, full };

// One copy between the volume and the host.
struct CopyRequest {
  CopyMode mode = CopyMode::binary;
  Fork fork = Fork::data;
  MacPath mac_dir;        // the Mac directory
  std::string mac_name;   // the Mac file in it
  // The host file: copy_to_host writes it (with Fork::full it is the side files' base
  // name), copy_from_host reads it (with Fork::full, the side files beside it).
  std::string host_path;
  bool force = false;     // copy_from_host: replace a locked file too
  // copy_from_host: the type and creator the file gets after its fork copy; none leaves
  // what it had (a new file gets the volume layer's default).
  std::optional<FourCC> type, creator;
  // Called with the per cent done of each fork copied.
  std::function<void(int percent)> progress;
};

struct CheckReport {
  std::vector<std::string> problems;  // one line each; empty for a clean volume
  std::uint32_t files = 0, directories = 0, used_blocks = 0, free_blocks = 0;
};

enum class Access { read_only, read_write };

struct OpenOptions {
  Access access = Access::read_only;
  int partition = 1;   // which Apple_HFS partition of a partitioned image, from 1
  bool wait = false;   // wait while another program holds the image, rather than fail
  // Begin a batch (begin()) as the volume mounts: what the mount itself writes joins it,
  // to be made durable at the first commit(), rather than synced before open returns.
  bool batch = false;
  // Called with every message the volume shows on its way: warnings (a DiskCopy image
  // whose checksum does not match) and the news of an image replaced under the handle.
  // Failures come back as Errors all the same.
  std::function<void(const std::string&)> on_message;
};

class ForkReading;
class ForkWriting;

// A mounted volume. Every handle has its own image, lock, cache and state: two handles on
// two images never meet.
class Volume {
 public:
  // Locks `image` (shared for read_only, exclusive for read_write, as hfsutils locks it),
  // puts it behind its drive (2,880 sectors a diskette, any other size a cartridge, with
  // its partition) and mounts the volume. read_only never changes the image, not even its
  // modification time; the volume then mounts write-protected.
  static Result<std::unique_ptr<Volume>> open(const std::string& image, const OpenOptions& options = {});
  ~Volume();  // commits an open batch, then releases the lock
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // The volume's name, its size and free space.
  Result<VolumeInfo> info();
  // The entries of directory `dir` in catalog order; without `all` the root's Finder
  // desktop files are left out.
  Result<std::vector<Entry>> list(const MacPath& dir, bool all = false);
  // The entry `path` names (case ignored as the catalog ignores it, the exact spelling
  // preferred). The root has no entry: an empty path is a usage error.
  Result<Entry> lookup(const MacPath& path);

  // Makes directory `path` (its parent must exist; the name at most 31 characters).
  Status make_directory(const MacPath& path);
  // Removes the empty directory `path`.
  Status remove_directory(const MacPath& path);
  // Deletes file `path`; a locked file only with `force`. The root's desktop files are kept.
  Status remove_file(const MacPath& path, bool force = false);
  // Gives `path` the name `new_name` in its own directory.
  Status rename(const MacPath& path, const std::string& new_name);
  // Moves `path` (a directory with everything in it) into directory `to_dir`, named
  // `new_name` there (empty: the name kept). With `replace` a file of that name is
  // deleted first. A directory into itself is refused.
  Status move(const MacPath& path, const MacPath& to_dir, const std::string& new_name = {},
              bool replace = false);
  // Changes the attributes of `path`.
  Status set_attributes(const MacPath& path, const AttributeChanges& changes);

  // Copies Mac file (mac_dir, mac_name) to the host. Each host file appears only whole.
  Status copy_to_host(const CopyRequest& request);
  // Copies the host file into Mac file (mac_dir, mac_name), made or replaced; the room is
  // counted first, and a copy that does not fit changes nothing.
  Status copy_from_host(const CopyRequest& request);

  // A batch: the writes of the operations from begin() to commit() are made durable
  // once, at commit(); outside a batch each operation's writes are durable when it
  // returns. Through the handle's whole life, an image that another program replaces or
  // changes gets nothing more written: the operations fail as `replaced`.
  Status begin();
  Status commit();

  // The checker's findings on the volume's trees, catalog, extents and bitmap.
  Result<CheckReport> check();

  // ---- The working directory: for a front end that acts on many entries of one
  // directory, such as a command line verb on a list of paths. The directory is walked
  // once and then named by its ID; no path is walked again per entry. The messages of
  // these operations' Errors say what failed without naming the entry (the front end
  // puts the name first, as the user typed it), except an Error with a code, which is
  // the volume layer's own report.

  // Makes directory `dir` (from the root) the working directory. Returns its ID.
  Result<std::uint32_t> change_directory(const MacPath& dir);
  // Makes directory `name` of the working directory `parent` the working directory.
  // Returns its ID.
  Result<std::uint32_t> enter_subdirectory(std::uint32_t parent, const std::string& name);
  // The ID of the working directory (the root's after open, and after the operations
  // above that take a path).
  Result<std::uint32_t> working_directory();
  // The entries of the working directory in catalog order, as the listing gives them:
  // kind, name, parent and both sizes (a directory's entries in data_size); no IDs, types
  // or dates (details() reads those). Without `all` the root's desktop files are left out.
  Result<std::vector<Entry>> list_here(bool all = true);
  // The same entries handed to `each` one by one as the listing finds them, none kept; an
  // `each` that answers false ends the listing there. `each` must not change the working
  // directory.
  Status each_here(bool all, const std::function<bool(const Entry&)>& each);
  // The entry `name` of the working directory, found by one catalog search (case ignored
  // as the catalog ignores it, an exact spelling preferred), as list_here gives it;
  // nullopt when there is none.
  Result<std::optional<Entry>> find_here(const std::string& name);
  // Entry `name` of directory `parent` with its catalog details, as list() gives it.
  Result<Entry> details(std::uint32_t parent, const std::string& name, Kind kind);
  // Makes directory `name` in the working directory.
  Status make_directory_here(const std::string& name);
  // Removes the empty directory `name` of the working directory `parent`.
  Status remove_directory_here(std::uint32_t parent, const std::string& name);
  // Deletes file `name` of the working directory `parent`, locked or not; the root's
  // desktop files are kept (desktop_file).
  Status remove_file_here(std::uint32_t parent, const std::string& name);
  // Moves entry `name` of directory `from` into directory `to` as `to_name`. The faults:
  // not_found (no such entry), not_directory (no directory `to`), name_taken,
  // into_itself, locked, desktop_file, write_protected, usage (`to_name` is no name).
  Status move_entry(std::uint32_t from, const std::string& name, std::uint32_t to,
                    const std::string& to_name);
  // Changes the attributes of entry `name` (of `kind`) in directory `parent`; a
  // directory takes flags and dates only, a desktop file of the root none.
  Status change_attributes(std::uint32_t parent, const std::string& name, Kind kind,
                           const AttributeChanges& changes);
  // Writes fork `fork` (data or resource) of file `name` of directory `parent` to
  // `sink` in pieces, as it reads them; a sink that answers false stops it (and the
  // result is then Done: the sink knows why). not_found when there is no such file.
  Status stream_fork(std::uint32_t parent, const std::string& name, Fork fork,
                     const std::function<bool(const std::uint8_t*, std::size_t)>& sink);

  // ---- Copies out, for a front end that writes its host files itself (staged, dated,
  // named its own way). Each sends the bytes to `sink` in pieces; a sink that answers
  // false stops the copy, and the result is then Done (the sink knows why). A failure of
  // the volume is the Error of its own report.

  using ByteSink = std::function<bool(const std::uint8_t*, std::size_t)>;
  // Fork `fork` (data or resource) of file `name` of directory `parent`, which holds
  // `length` bytes (its size in the file's record).
  Status export_fork(std::uint32_t parent, const std::string& name, Fork fork,
                     std::uint32_t length, const ByteSink& sink);
  // File `name` of directory `parent` as an AppleSingle file (`single`), or as the
  // AppleDouble header file that goes beside its data fork.
  Status export_apple_file(std::uint32_t parent, const std::string& name, bool single,
                           const ByteSink& sink);
  // The AppleDouble header file of directory `name` of `parent`: its Finder information
  // and dates.
  Result<std::vector<std::uint8_t>> apple_folder_header(std::uint32_t parent, const std::string& name);
  // File `name` of directory `parent` as MacBinary II.
  Status export_macbinary(std::uint32_t parent, const std::string& name, const ByteSink& sink);

  // One side file of a full Mac copy going out: the part it holds (data, resource or
  // finder_info), its host name (the base name and the part's suffix) and its bytes.
  struct SideFile {
    Fork fork = Fork::data;
    std::string host_name;
    std::uint32_t length = 0;
  };
  // Sends the side file's bytes to `sink` in pieces, as they are read (a fork as
  // export_fork sends it; the Finder part its 8 bytes, type then creator); a sink that
  // answers false stops it, and the result is then Done. A failure of the volume is the
  // Error of its own report.
  using SideFill = std::function<Status(const ByteSink& sink)>;
  // Writes one side file through its fill; false when it was not written.
  using SideWriter = std::function<bool(const SideFile& file, const SideFill& fill)>;
  // File `name` of directory `parent` as a full Mac copy into side files of base name
  // `base`: each handed to `write` in the full copy's order (NAME.m~, NAME.m~r,
  // NAME.m~f), every one whatever became of the one before. Without
  // `blank_finder_file`, a file whose type and creator are all zero bytes gets no Finder
  // side file. The first failure: the volume's (its fill's), else a host one for a side
  // file `write` did not write.
  Status export_full_copy(std::uint32_t parent, const std::string& name, const std::string& base,
                          const SideWriter& write, bool blank_finder_file = true);
  // The Error of a copy that failed on the volume's side, as the volume layer reports it.
  Error transfer_failure();

  // ---- The volume as a whole.

  // write_protected with the message a user is shown (a diskette's as the window shows
  // it, a volume longer than its container says so) when the volume cannot be written.
  Status writable();
  // Gives the volume the name `name` (1 to 27 characters, no ':').
  Status set_volume_name(const std::string& name);
  // What holds the volume's sectors: a raw image file, a raw device, a DiskCopy 4.2
  // image, or one inside a MacBinary file.
  enum class Container { raw, device, diskcopy, macbinary_diskcopy };
  Container container();
  // The next catalog ID the volume hands out.
  Result<std::uint32_t> next_catalog_id();

  // The checker's findings with the image's own: a DiskCopy image whose data does not
  // match its header's checksum comes first, with both sums. `count` counts every
  // problem found, also those past the listing's limit.
  struct FullCheck {
    std::vector<std::string> problems;
    std::uint32_t count = 0, files = 0, directories = 0, used_blocks = 0, free_blocks = 0;
  };
  Result<FullCheck> check_all();

  // --- Forks at any offset, Finder information, AppleDouble headers: what a front end
  // serving the volume as a host folder (the FUSE mount) needs (fork_access.cpp,
  // finder_access.cpp, key_lookup.cpp). The handles below belong to their Volume and must
  // not outlive it.

  // Fork `fork` (data or resource) of file `path` open for reading at any offset.
  Result<std::unique_ptr<ForkReading>> read_fork(const MacPath& path, Fork fork);
  // Fork `fork` (data or resource) of file `path` written from its first byte on, in
  // order: a missing file is made at once (empty, TEXT/'fery'); the fork is replaced at
  // finish and not before. A locked file refuses.
  Result<std::unique_ptr<ForkWriting>> write_fork(const MacPath& path, Fork fork);
  // The root directory as an entry: its ID, entry count, Finder flags and dates, the
  // volume's name.
  Result<Entry> root();
  // The entry `path` names, as lookup finds it, by one search of the catalog for its key
  // (key_lookup.cpp): its name as given, not as the catalog spells it.
  Result<Entry> find_entry(const MacPath& path);
  // The 32 bytes of Finder information of file or directory `path` (the root too, as
  // the empty path) as macOS presents them: a file's FInfo then FXInfo, a directory's
  // DInfo then DXInfo.
  Result<std::array<std::uint8_t, 32>> finder_info(const MacPath& path);
  // Stores them. A locked file refuses.
  Status set_finder_info(const MacPath& path, const std::array<std::uint8_t, 32>& bytes);
  // Sets the modification date of file or directory `path` (the root too), found by its
  // catalog key: what set_attributes does with `modified` alone, in one search.
  Status set_modified(const MacPath& path, std::uint32_t modified);
  // The AppleDouble header file of file `path` (what `ferry get -d` writes as ._NAME):
  // its size, and its bytes.
  Result<std::uint64_t> apple_double_size(const MacPath& path);
  Result<std::vector<std::uint8_t>> apple_double(const MacPath& path);
  // An AppleDouble header file's bytes into file or directory `path`: a file takes its
  // resource fork, Finder information and dates (its data fork stays), a directory its
  // Finder information and dates. `usage` when the bytes are no AppleDouble header file.
  Status apply_apple_double(const MacPath& path, const std::vector<std::uint8_t>& bytes);
  // Inside a batch: writes what the operations so far changed back to the image, in the
  // crash-safe order, without waiting for the disk; the batch goes on. Outside one there
  // is nothing to write back.
  Status write_back();

  // ---- Copies in from the host into the working directory (import.cpp; the types
  // are engine/import.h's).

  // The Mac name host file name `name` (Mac Roman) takes in the working directory, made
  // without asking, an existing file of that name to be replaced; a name that looks like
  // a side file's is kept whole (it names a Mac file, not a part of one). nullopt when
  // the naming refused it and has shown why.
  Result<std::optional<std::string>> import_name_here(const std::string& name);
  // With `side_files`, the Mac name a host file of a full Mac copy goes back into:
  // NAME.m~, NAME.m~r and NAME.m~f all name Mac file NAME (the naming shows why it
  // refuses one, nullopt then, as without).
  Result<std::optional<std::string>> import_name_here(const std::string& name, bool side_files);
  // Fills fork `fork` (data or resource) of Mac file `mac_name` of the working directory
  // with `length` bytes read through `source`: an existing file has that fork replaced
  // once every byte is on the volume, a new one is made (TEXT/'fery'). On failure an
  // existing file keeps what it had and a new one is not left behind; the Error is the
  // copy's report ("File transfer error.").
  Status import_fork_here(const std::string& mac_name, Fork fork, std::uint32_t length,
                          const ByteSource& source);
  // Makes Mac file `mac_name` of the working directory (an existing one has both forks
  // replaced once both are written whole) from the parts of an AppleSingle or AppleDouble
  // file: the data fork (`data_length` bytes of `data`), the resource fork (read through
  // `resource` at the parts' offset), the Finder information and the dates they give.
  Status import_apple_here(const std::string& mac_name, const AppleFileParts& parts,
                           std::uint32_t data_length, const ByteSource& data,
                           const ByteSource& resource);
  // A Finder side file (NAME.m~f, `dos_path` as the host side names it, `length` bytes)
  // into the type and creator of Mac file `mac_name` of the working directory.
  Status import_finder_file_here(const std::string& mac_name, const std::string& dos_path,
                                 std::uint64_t length);
  // What a copy in gives Mac file `mac_name` of the working directory after its fork:
  // the host file's dates and the type and creator of its extension (an unset one is
  // kept).
  struct ImportedInfo {
    std::optional<std::uint32_t> created, modified;
    std::optional<FourCC> type, creator;
  };
  Status import_info_here(const std::string& mac_name, const ImportedInfo& info);
  // The default-Finder step (engine/full_copy.h) on Mac file `mac_name` of the working
  // directory; Done when it has nothing to do.
  Status finder_step_here(const std::string& mac_name, const FinderStep& step);
  // A host folder's modification date, and with `parts` (its AppleDouble header file)
  // its Finder information and dates, on directory `name` of directory `parent`.
  // not_found when there is no such directory.
  Status import_folder_info_here(std::uint32_t parent, const std::string& name,
                                 std::uint32_t modified, const AppleFileParts* parts);
  // Makes Mac file `mac_name` of the working directory (an existing one has both forks
  // replaced) from the MacBinary file described by `header`, read through `source`.
  Status import_macbinary_here(const std::string& mac_name, const MacBinaryHeader& header,
                               const MacBinarySource& source);
  // The room for `batch`, copied in its order into directory `dir_id` (or each item's
  // own directory), counted before anything changes.
  Result<CopyFit> import_room(std::uint32_t dir_id, const std::vector<FitItem>& batch);
  // The same for a batch handed over an item at a time (fill the item, true; false after
  // the last), never held whole.
  Result<CopyFit> import_room(std::uint32_t dir_id, const std::function<bool(FitItem&)>& next);
  // The ID of directory `name` of directory `parent`; nullopt when there is none.
  std::optional<std::uint32_t> directory_id(std::uint32_t parent, const std::string& name);

  struct State;  // the image, its lock and the volume layer's state

 private:
  explicit Volume(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// A fork open for reading at any offset (Volume::read_fork). Reads that follow each
// other carry on where the last ended; a read further back, or after the volume has
// changed, reads the fork afresh.
class ForkReading {
 public:
  ~ForkReading();
  ForkReading(const ForkReading&) = delete;
  ForkReading& operator=(const ForkReading&) = delete;
  // Up to `n` bytes from byte `offset` into `out`: the count, 0 at or past the end.
  Result<std::size_t> read(std::uint64_t offset, std::uint8_t* out, std::size_t n);

  struct Impl;
  explicit ForkReading(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> p_;
};

// A fork being written in order (Volume::write_fork). Dropped unfinished, the copy is
// given up: the file keeps the fork it had, and a file the write made goes again.
class ForkWriting {
 public:
  ~ForkWriting();
  ForkWriting(const ForkWriting&) = delete;
  ForkWriting& operator=(const ForkWriting&) = delete;
  // Takes the next `n` bytes: the count taken, fewer when the volume ran out of room
  // (the next append is then `no_room`).
  Result<std::size_t> append(const std::uint8_t* bytes, std::size_t n);
  // The bytes taken become the fork.
  Status finish();

  struct Impl;
  explicit ForkWriting(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> p_;
};

// The medium a format lays a volume on.
enum class Medium {
  image_size,    // the image as it is, at its size
  diskette,      // 1.44 MB (2,880 sectors)
  cartridge_44,  // 44 MB cartridge, with its partition map
  cartridge_88,  // 88 MB cartridge, with its partition map
};

struct FormatRequest {
  Medium medium = Medium::image_size;
  std::string name = "Untitled";  // the volume's name (at most 26 characters are kept)
  bool device = false;            // image_size: with a partition map, the volume from sector 96
};

// Lays a new empty volume on `image`, locked for the time: a missing image is made at
// the medium's size, a smaller one grown to it; one larger than a fixed medium is refused
// and left as it is.
Status format(const std::string& image, const FormatRequest& request);

// ---- Formatting at any size, for a front end that chooses the size and prepares the
// image file itself.

// The sizes of the fixed media, in 512-byte sectors, and a DiskCopy 4.2 header's bytes.
inline constexpr std::uint32_t kDisketteSectors = 2880;
inline constexpr std::uint32_t kCartridge44Sectors = 86700;
inline constexpr std::uint32_t kCartridge88Sectors = 173456;
inline constexpr std::uint64_t kDiskCopyHeaderBytes = 84;

// What a file holds now, before it is formatted.
struct ImageFacts {
  bool exists = false;
  bool device = false;         // a block or character device
  std::uint64_t bytes = 0;     // a device's as its drive tells them
  std::optional<std::uint32_t> diskcopy_sectors;  // a DiskCopy 4.2 image's data sectors
  bool partition_map = false;  // a driver descriptor map in sector 0, a map entry in sector 1
};
// The facts of `path` (a missing file does not exist); fails when it cannot be looked
// at or is a folder.
Result<ImageFacts> look_at_image(const std::string& path);

// The driver partitions of device image `path`, which a new device image gets before
// its volume, and the sector where the volume then starts.
struct DriverFacts {
  std::size_t partitions = 0;
  std::uint32_t volume_start = 0;
};
// Without a path: none, and where the volume of a device image without drivers starts.
Result<DriverFacts> read_drivers_of(const std::string& path);

// Whether a volume can be laid on `sectors` sectors (with a partition map when `device`,
// the volume from `device_start` then), and the sizes that can be.
enum class SizeFit { fits, too_small, too_large };
SizeFit volume_size_fit(std::uint64_t sectors, bool device, std::uint32_t device_start);
std::string volume_size_limits();

// The name a new volume gets from `name` (Mac Roman): its first 26 characters, a ':' as '_'.
std::string new_volume_name(const std::string& name);
// Makes `path` a new DiskCopy 4.2 file of `sectors` sectors for volume `name`; the
// Error's message is the host's reason.
Status create_diskcopy(const std::string& path, const std::string& name, std::uint32_t sectors);

struct SizedFormat {
  std::uint32_t sectors = kDisketteSectors;  // the whole medium, partition map included
  bool diskette = false;     // in a diskette drive: a physical format writes every track
  bool device = false;       // with a partition map, the volume from device_start
  std::uint32_t device_start = 0;
  std::string driver_from;   // device: the image whose driver partitions go before the volume
  std::string name = "Untitled";  // the volume's name (Mac Roman)
  std::function<void(const std::string&)> on_message;  // what the format shows
  std::function<void(int percent)> progress;
};
// Lays a new empty volume on image `path`, which the caller holds locked and has made at
// least as large as the medium. A failure the format has shown (through on_message) is
// an Error without a message.
Status format_sized(const std::string& path, const SizedFormat& request);

// The container a convert writes the volume into.
enum class ImageKind {
  bare_volume,  // the HFS volume alone, from a device image's partition or a DiskCopy image
  device,       // driver descriptor map, Apple partition map, the volume in partition 1
  diskcopy,     // a DiskCopy 4.2 image of a 400K, 800K or 1.44 MB diskette
  raw,          // the sectors of a DiskCopy image
};

struct ConvertRequest {
  ImageKind to = ImageKind::bare_volume;
  std::string out;          // the file written (replaced), whole or not at all
  std::string driver_from;  // device: a device image whose driver partitions are copied
  int partition = 1;        // which Apple_HFS partition of a device image, from 1
};

// Writes the HFS volume of `image` into request.out in another container; `image` stays
// as it is. Returns what was made, in words ("bare volume of 2880 sectors").
Result<std::string> convert(const std::string& image, const ConvertRequest& request);

}  // namespace ferry::engine

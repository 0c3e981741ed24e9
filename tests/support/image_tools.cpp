// Helpers for tests that work with real files, shell commands and hfsutils.
#include "support/image_tools.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace ferry::test {

namespace {

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like a missing one; otherwise the folder would be made directly
  // under the root directory.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ferry-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
  // zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // A failure gives an empty path, which remove_tree passes over.
  if (mkdtemp(buf.data()) == nullptr) return {};
  return std::string(buf.data());
}

void remove_tree(const std::string& path) {
  if (path.empty()) return;
  // The form with an error code does not throw, which matters because this runs inside
  // destructors.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

struct ProcessDir {
  std::string path = make_temp_dir();
  ~ProcessDir() { remove_tree(path); }
};

}  // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  if (!keep_) remove_tree(path_);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

const std::string& process_temp_dir() {
  // Made at the first call, shared by all later callers, and removed when the process ends
  // normally.
  static ProcessDir dir;
  return dir.path;
}

std::string shell_quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string opened again: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

CommandResult run_command(const std::string& command) {
  CommandResult result;
  // The parentheses apply 2>&1 to the whole command list and not just its last command. They also
  // confine an "exit" to the subshell.
  std::string line = "( " + command + " ) 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  int status = pclose(pipe);
  // Only a normal exit has an exit code; a command ended by a signal, or a failing pclose, gives
  // -1.
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool hfsutils_available() {
  // The shell is asked once per process and the answer kept. One missing tool is enough to make it
  // false.
  static const bool available =
      run_command("command -v hformat && command -v hmount && command -v hls && "
                  "command -v hcopy && command -v hmkdir && command -v hdel && "
                  "command -v humount")
          .ok();
  return available;
}

CommandResult run_hfs(const std::string& commands) {
  // hfsutils remember the mounted volume in a file in the home directory. A fresh home for every
  // call keeps tests that run side by side apart, and also means that no mount lasts from one call
  // to the next.
  TempDir home;
  return run_command("HOME=" + shell_quote(home.path()) + "; export HOME; " + commands);
}

CommandResult run_hfs_on(const std::string& image, const std::string& commands, int partition) {
  std::string mount = "hmount " + shell_quote(image);
  if (partition > 0) mount += " " + std::to_string(partition);
  // The exit code is saved before humount can overwrite it. If hmount fails, the commands are
  // skipped and its code is the one returned.
  return run_hfs(mount + " >/dev/null && { " + commands + "; }; rc=$?; humount >/dev/null 2>&1; exit $rc");
}

bool hformat_image(const std::string& path, const std::string& name, int partition,
                   std::string* error) {
  std::string cmd = "hformat -l " + shell_quote(name) + " " + shell_quote(path);
  if (partition > 0) cmd += " " + std::to_string(partition);
  // hformat leaves the new volume mounted, so it is released again here.
  CommandResult r = run_hfs(cmd + " && humount");
  if (!r.ok() && error != nullptr) *error = r.output;
  return r.ok();
}

bool make_hfs_image(const std::string& path, std::uint32_t sectors, const std::string& name,
                    std::string* error) {
  CommandResult r = run_command("dd if=/dev/zero of=" + shell_quote(path) + " bs=512 count=" +
                                std::to_string(sectors) + " status=none");
  if (!r.ok()) {
    if (error != nullptr) *error = r.output;
    return false;
  }
  return hformat_image(path, name, 0, error);
}

bool fragment_in_kilobyte_holes(const std::string& image, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(image, ec);
  if (ec) return fail(image + ": " + ec.message());
  TempDir dir;
  // More files than fit; each differs from the others.
  const std::uintmax_t count = bytes / 1024 + 64;
  for (std::uintmax_t i = 0; i < count; ++i) {
    std::string content(1024, static_cast<char>('a' + i % 26));
    // Adding ten million keeps the number at eight digits, so it replaces exactly eight characters
    // and the file stays 1024 bytes long.
    content.replace(0, 8, std::to_string(10000000 + i));
    if (!write_file(dir.file("k" + std::to_string(100000 + i)), content)) return fail("cannot write the files");
  }
  // hcopy stops at the full volume; the files that fit are the ones hls lists, and
  // every other one of them goes.
  CommandResult r = run_hfs_on(image, "hcopy -r " + shell_quote(dir.path()) + "/k* : >/dev/null 2>&1; hls -1");
  if (r.output.empty()) return fail("hls listed nothing: " + r.output);
  std::string del = "hdel";
  std::size_t listed = 0;
  for (std::size_t at = 0; at < r.output.size();) {
    std::size_t end = r.output.find('\n', at);
    if (end == std::string::npos) end = r.output.size();
    const std::string name = r.output.substr(at, end - at);
    // Entries 0, 2, 4 and so on are deleted, so each file that stays has lost its neighbours in
    // the listing.
    if (!name.empty() && listed++ % 2 == 0) del += " :" + name;
    at = end + 1;
  }
  r = run_hfs_on(image, del);
  return r.ok() ? true : fail(r.output);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened looks the same as an empty one to the caller.
  if (!in) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed opening is reported here too, since the stream stays in its failed state through the
  // write.
  return static_cast<bool>(out);
}

bool write_file(const std::string& path, const std::string& text) {
  return write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

namespace {

void put_be(std::uint8_t* at, std::uint32_t value, int bytes) {
  // The highest byte goes first: 512 in two bytes becomes 02 00.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

void write_partition_map(std::vector<std::uint8_t>& image, const std::vector<PartitionEntry>& entries) {
  constexpr std::size_t kSector = 512, kFieldLength = 32;
  // The map needs one sector for the disk's header and one per entry; an image too small for that
  // is left unchanged.
  if (image.size() < (entries.size() + 1) * kSector) return;
  // Clearing first also fills the unused ends of the text fields with zeros.
  std::fill(image.begin(), image.begin() + static_cast<std::ptrdiff_t>((entries.size() + 1) * kSector), 0);
  image[0] = 'E';
  image[1] = 'R';
  put_be(image.data() + 2, kSector, 2);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint8_t* s = image.data() + (i + 1) * kSector;
    s[0] = 'P';
    s[1] = 'M';
    // Each entry carries the total number of entries, so a reader can learn the map's size from
    // the first one.
    put_be(s + 4, static_cast<std::uint32_t>(entries.size()), 4);
    put_be(s + 8, entries[i].start, 4);
    put_be(s + 12, entries[i].size, 4);
    // Longer texts are cut at 32 bytes so that the name cannot run into the type field, nor the
    // type into what follows.
    const std::size_t n = std::min(entries[i].type.size(), kFieldLength);
    std::copy_n(entries[i].type.begin(), n, s + 16);  // the name
    std::copy_n(entries[i].type.begin(), n, s + 48);  // the type
  }
}

std::string fixture_path(const std::string& name) {
  std::string configured = std::string(FERRY_FIXTURES_DIR) + "/" + name;
  if (file_exists(configured)) return configured;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::weakly_canonical(FERRY_TEST_DATA_DIR, ec);
  // Climbs from the test data folder towards the root, looking for shared/fixtures at each level.
  // The root directory is its own parent, which ends the loop; the result is then empty.
  for (; !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
    std::filesystem::path candidate = dir / "shared" / "fixtures" / name;
    if (file_exists(candidate.string())) return candidate.string();
  }
  return {};
}

bool file_exists(const std::string& path) {
  struct stat st{};
  // True for folders as well as files.
  return stat(path.c_str(), &st) == 0;
}

std::string ferry_binary() {
  const char* dir = std::getenv("FERRY_BIN_DIR");
  // Without the variable the path is relative to the current directory.
  return std::string(dir != nullptr ? dir : ".") + "/cli/ferry";
}

}  // namespace ferry::test

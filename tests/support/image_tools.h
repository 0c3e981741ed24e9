// Helpers for tests that work with real files: temporary folders, shell commands,
// hfsutils images (each hfsutils run with a private HOME, so that parallel tests do
// not share the current volume hfsutils keeps in ~/.hcwd), whole-file reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferry::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object
// goes; `keep()` leaves it for a look after a failure.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// A folder for the whole test program, made on first use and removed at exit.
const std::string& process_temp_dir();

struct CommandResult {
  int status = -1;      // exit status; -1 when the command could not run or was killed
  std::string output;   // standard output and standard error, interleaved
  bool ok() const { return status == 0; }
};

// Runs `command` through /bin/sh -c and collects its output.
CommandResult run_command(const std::string& command);
// The argument quoted for the shell ('...').
std::string shell_quote(const std::string& arg);

// Whether hformat, hmount, hls, hcopy, hmkdir, hdel and humount are on the PATH.
bool hfsutils_available();
// Skips the test (GTEST_SKIP) when they are not.
#define REQUIRE_HFSUTILS() \
  if (!::ferry::test::hfsutils_available()) GTEST_SKIP() << "hfsutils is not installed"

// Runs a shell command line of hfsutils calls with HOME set to a private folder, made
// for this call and removed after it. Chain the commands that share a mounted volume in
// one call: "hmount IMG && hcopy ... && hls -la".
// The ferry built beside the tests: FERRY_BIN_DIR/cli/ferry (./cli/ferry without it).
std::string ferry_binary();

CommandResult run_hfs(const std::string& commands);
// Mounts `image` (partition `partition`, 0 for a bare volume), runs `commands` on it
// and unmounts it, all in one private HOME.
CommandResult run_hfs_on(const std::string& image, const std::string& commands,
                         int partition = 0);

// Makes a blank image of `sectors` sectors with dd and formats it with hformat -l NAME.
// hformat_image formats an existing image (partition `partition` of its map when above
// 0). Both return false, with the output in *error when given, if a step failed.
bool make_hfs_image(const std::string& path, std::uint32_t sectors, const std::string& name,
                    std::string* error = nullptr);
bool hformat_image(const std::string& path, const std::string& name, int partition = 0,
                   std::string* error = nullptr);

// One entry of an Apple partition map; its type is also its name.
struct PartitionEntry {
  std::string type;
  std::uint32_t start = 0;
  std::uint32_t size = 0;
};
// Writes a driver descriptor ("ER") into sector 0 of `image` and one "PM" entry per
// sector from sector 1, each with the entry count; the image must hold them.
void write_partition_map(std::vector<std::uint8_t>& image, const std::vector<PartitionEntry>& entries);

// Fills the HFS volume in `image` (a bare volume) with files of 1 KB by hcopy until it is
// full, then deletes every other one by hdel: its free space lies in holes of 1 KB, and
// hfsutils has grown the catalog while it filled. Returns false, with the output in
// *error when given, if a step failed.
bool fragment_in_kilobyte_holes(const std::string& image, std::string* error = nullptr);

// The path of a shared fixture image (see the fixtures' README): looked for in the
// configured fixtures folder, then in "shared/fixtures" beside each folder above the
// source tree (a worktree sits deeper than the main checkout). Empty when not found.
std::string fixture_path(const std::string& name);

// Whole-file reads and writes; read_file gives an empty vector for a missing file.
std::vector<std::uint8_t> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

}  // namespace ferry::test

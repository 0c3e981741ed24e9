// A seeded random run of ferry's write verbs (put in its forms, mkdir, rmdir, rm, get)
// on one image, checked after every step against a model of the tree kept in memory:
// ferry check and ferry ls after each step, hfsutils' hls and hcopy every few steps.
// FERRY_RANDOM_SEED and FERRY_RANDOM_STEPS replay or lengthen a run (FERRY_RANDOM_VERBOSE
// prints each step's operation); a failure names the medium, the seed and the step.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/tree_model.h"
#include "volume/bytes.h"

namespace ferry::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace model;

using test::ferry_binary;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

// ---- the run --------------------------------------------------------------------

enum class Medium { ferry_diskette, ferry_cartridge, hfsutils_diskette };

const char* medium_name(Medium m) {
  switch (m) {
    case Medium::ferry_diskette: return "ferry diskette";
    case Medium::ferry_cartridge: return "ferry 44 MB cartridge";
    case Medium::hfsutils_diskette: return "hformat diskette";
  }
  return "?";
}

void PrintTo(Medium m, std::ostream* os) { *os << medium_name(m); }

constexpr std::size_t kMaxName = 31;
constexpr std::uint64_t kSector = 512;

class RandomRun {
 public:
  RandomRun(Medium medium, std::uint64_t seed) : medium_(medium), seed_(seed), rng_(seed) {
    image_ = dir_.file("mac.img");
    host_ = dir_.file("host");
    ::mkdir(host_.c_str(), 0755);
    ::mkdir(dir_.file("config").c_str(), 0755);
    ::mkdir(dir_.file("in").c_str(), 0755);
  }
  ~RandomRun() {
    if (::testing::Test::HasFailure()) dir_.keep();
  }

  void run(int steps) {
    SCOPED_TRACE(std::string("medium ") + medium_name(medium_) + ", seed " +
                 std::to_string(seed_) + " (replay: FERRY_RANDOM_SEED=" + std::to_string(seed_) +
                 "), image " + image_);
    ASSERT_NO_FATAL_FAILURE(make_medium());
    ASSERT_NO_FATAL_FAILURE(snapshot_system_entries());
    if (medium_ == Medium::hfsutils_diskette) {
      ASSERT_NO_FATAL_FAILURE(hfsutils_content());
    }
    // The volume is filled once, after some files are there, with steps left to free
    // room again.
    fill_at_ = steps >= 20 ? 10 + static_cast<int>(pick(static_cast<std::size_t>(steps) - 15)) : -1;
    for (step_ = 1; step_ <= steps; ++step_) {
      SCOPED_TRACE("step " + std::to_string(step_));
      one_step();
      if (::testing::Test::HasFailure()) return;
      verify_ferry();
      if (::testing::Test::HasFailure()) return;
      if (step_ % 10 == 0 || step_ == steps) verify_hfsutils();
      if (::testing::Test::HasFailure()) return;
    }
  }

 private:
  // ---- tools ----
  CommandResult ferry(const std::string& args, bool with_stderr = true) {
    const std::string err = dir_.file("stderr");
    CommandResult r = run_command(
        "cd " + shell_quote(host_) + " && XDG_CONFIG_HOME=" + shell_quote(dir_.file("config")) +
        " " + shell_quote(ferry_binary()) + " " + shell_quote(image_) + " " + args + " 2>" +
        shell_quote(err));
    const Bytes err_bytes = read_file(err);
    last_stderr_.assign(err_bytes.begin(), err_bytes.end());
    if (with_stderr) r.output += last_stderr_;
    return r;
  }
  int partition() const { return medium_ == Medium::ferry_cartridge ? 1 : 0; }
  CommandResult hfs(const std::string& commands) {
    return run_hfs_on(image_, commands, partition());
  }

  void make_medium() {
    std::string error;
    switch (medium_) {
      case Medium::ferry_diskette: {
        CommandResult r = ferry("format --name " + shell_quote("Random Disk"));
        ASSERT_TRUE(r.ok()) << r.output;
        break;
      }
      case Medium::ferry_cartridge: {
        CommandResult r = ferry("format --medium 44mb");
        ASSERT_TRUE(r.ok()) << r.output;
        break;
      }
      case Medium::hfsutils_diskette:
        ASSERT_TRUE(make_hfs_image(image_, 2880, "Hfs Disk", &error)) << error;
        break;
    }
  }

  // Directories and files hfsutils makes, for ferry to change and remove.
  void hfsutils_content() {
    std::string commands = "hmkdir :Peer && hmkdir :Peer:Inner";
    const std::vector<std::pair<Path, std::string>> files = {
        {{}, "peer file"}, {{"Peer"}, "Data.bin"}, {{"Peer", "Inner"}, "x"}};
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string host = dir_.file("peer" + std::to_string(i));
      ModelFile f = named_file(files[i].second);
      f.data = random_bytes(i == 1 ? 70000 : 300 * i);
      f.type = "????";  // what hcopy -r gives a file
      f.creator = "UNIX";
      ASSERT_TRUE(write_file(host, f.data));
      commands += " && hcopy -r " + shell_quote(host) + " " +
                  shell_quote(":" + ferry_path(files[i].first, files[i].second));
      make_dirs(root_, files[i].first).files.emplace(fold(f.name), f);
    }
    CommandResult r = hfs(commands);
    ASSERT_TRUE(r.ok()) << commands << ": " << r.output;
  }

  // The Desktop files a fresh volume may hold are not the model's.
  void snapshot_system_entries() {
    CommandResult r = hfs("hls -la");
    ASSERT_TRUE(r.ok()) << r.output;
    auto parsed = parse_hls(r.output);
    ASSERT_TRUE(parsed) << r.output;
    system_entries_ = (*parsed)[""];
  }

  std::uint64_t free_bytes() {
    CommandResult r = ferry("info", false);
    EXPECT_TRUE(r.ok()) << r.output << last_stderr_;
    std::istringstream in(r.output);
    std::string name, size, free;
    std::getline(in, name, '\t');
    std::getline(in, size, '\t');
    std::getline(in, free);
    return free.empty() ? 0 : std::stoull(free) * kSector;
  }

  // The free space of the volume as the bitmap in the image shows it: what a copy can
  // use (every free block, whatever the holes they lie in) and the catalog's clump (a
  // tree that grows takes one, over as many holes as it needs).
  struct FreeSpace {
    std::uint64_t usable_bytes = 0;
    std::uint32_t block_size = 0;
    std::uint32_t catalog_clump = 0;  // allocation blocks
  };
  FreeSpace free_space() {
    FreeSpace out;
    std::ifstream in(image_, std::ios::binary);
    auto read_at = [&](std::uint64_t offset, std::size_t n) {
      Bytes b(n);
      in.clear();
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
      if (in.gcount() != static_cast<std::streamsize>(n)) b.clear();
      return b;
    };
    std::uint64_t start = 0;
    if (medium_ == Medium::ferry_cartridge) {
      // The first Apple_HFS entry of the partition map.
      for (std::uint64_t s = 1; s < 64; ++s) {
        const Bytes e = read_at(s * kSector, kSector);
        if (e.empty() || e[0] != 'P' || e[1] != 'M') break;
        if (std::string(reinterpret_cast<const char*>(e.data() + 48), 9) == "Apple_HFS") {
          start = std::uint64_t{be32(e.data() + 8)} * kSector;
          break;
        }
      }
    }
    const Bytes mdb = read_at(start + 2 * kSector, kSector);
    if (mdb.empty()) return out;
    const std::uint32_t blocks = be16(mdb.data() + 0x12), block_size = be32(mdb.data() + 0x14);
    const std::uint32_t catalog_clump = be32(mdb.data() + 0x4E);
    const Bytes bitmap = read_at(start + std::uint64_t{be16(mdb.data() + 0x0E)} * kSector,
                                 (blocks + 7) / 8);
    if (block_size == 0 || bitmap.empty()) return out;
    out.block_size = block_size;
    out.catalog_clump = (catalog_clump + block_size - 1) / block_size;
    for (std::uint32_t b = 0; b < blocks; ++b)
      if (((bitmap[b / 8] >> (7 - b % 8)) & 1) == 0) out.usable_bytes += block_size;
    return out;
  }
  // Whether a change that needs `bytes` of file data may fail for want of room: the
  // free space is short of them with a margin for the last partial clump, a growth of
  // the catalog and one of the extents tree.
  bool may_run_out(std::uint64_t bytes) {
    const FreeSpace f = free_space();
    return f.usable_bytes < bytes + 64 * 1024 + 2 * std::uint64_t{f.catalog_clump} * f.block_size;
  }

  // ---- random choices ----
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  Bytes random_bytes(std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng_());
    return out;
  }

  std::size_t random_size() {
    static constexpr std::size_t kSizes[] = {0,    1,    511,  512,  513,   1023,  1024,  1025,
                                             2047, 2048, 2049, 4095, 4096,  4097,  8191,  8192,
                                             8193, 16383, 16384, 16385, 32768, 65537};
    if (chance(12)) return 100000 + pick(200000);
    return kSizes[pick(std::size(kSizes))];
  }

  std::string random_glyphs(std::size_t n, bool ascii_only) {
    static const std::string kAscii =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ ";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ascii_only && chance(15)) {
        out += kAccented[pick(std::size(kAccented))].utf8;
      } else {
        char c = kAscii[pick(kAscii.size())];
        // No space at either end: a name is typed as it is written.
        if (c == ' ' && (i == 0 || i + 1 == n)) c = 'x';
        out += c;
      }
    }
    return out;
  }

  // A type or creator code: four letters or digits.
  std::string random_code() {
    static const std::string kCodes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 4; ++i) out += kCodes[pick(kCodes.size())];
    return out;
  }

  // A name for a new entry: mostly short, sometimes exactly 31 characters, sometimes
  // longer (a put of it is refused).
  std::string random_name() {
    std::size_t len = 1 + pick(12);
    if (chance(10)) len = kMaxName;
    if (chance(5)) len = kMaxName + 1 + pick(8);
    std::string n = random_glyphs(len, false);
    if (len < kMaxName - 4 && chance(30)) n += chance(50) ? ".txt" : ".bin";
    return n;
  }

  // The same name with the case of its letters changed at random.
  std::string case_variant(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c < 0x80) {
        out += static_cast<char>(chance(50) ? std::toupper(c) : std::tolower(c));
        ++i;
        continue;
      }
      std::size_t k = 0;
      while (k < std::size(kAccented) && name.compare(i, 2, kAccented[k].utf8) != 0) ++k;
      out += (k < std::size(kAccented) && chance(50)) ? kAccented[k ^ 1].utf8 : name.substr(i, 2);
      i += 2;
    }
    return out;
  }

  // Every directory of the model, the root first.
  std::vector<std::pair<Path, ModelDir*>> dirs() { return all_dirs(root_); }
  std::pair<Path, ModelDir*> random_dir() {
    auto all = dirs();
    return all[pick(all.size())];
  }
  // A random file of the model: its directory's path and the file.
  std::optional<std::pair<Path, ModelFile*>> random_file() {
    std::vector<std::pair<Path, ModelFile*>> files;
    for (auto& [path, d] : dirs())
      for (auto& [k, f] : d->files) files.push_back({path, &f});
    if (files.empty()) return std::nullopt;
    return files[pick(files.size())];
  }

  // A fresh host folder for the files of one step.
  std::string fresh_in() {
    const std::string in = dir_.file("in");
    run_command("rm -rf " + shell_quote(in) + " && mkdir " + shell_quote(in));
    return in;
  }

  // ---- steps ----
  void one_step() {
    if (step_ == fill_at_) return note("fill"), fill_volume();
    const std::size_t roll = pick(100);
    if (roll < 24) return note("put"), put_files();
    if (roll < 26) return note("put many"), put_many();
    if (roll < 28) return note("fragment"), fragment();
    if (roll < 36) return note("put over"), put_replacing();
    if (roll < 44) return note("put side files"), put_side_files();
    if (roll < 51) return note("put -t"), put_text();
    if (roll < 55) return note("put --type"), put_typed();
    if (roll < 66) return note("mkdir"), make_dir();
    if (roll < 73) return note("rmdir"), remove_dir();
    if (roll < 85) return note("rm"), remove_files();
    if (roll < 96) return note("get"), get_and_compare();
    if (roll < 98) return note("put onto a directory"), put_onto_directory();
    return note("put with a missing host file"), put_with_a_missing_host_file();
  }

  // With FERRY_RANDOM_VERBOSE set, each step's operation on standard output.
  void note(const char* what) {
    if (std::getenv("FERRY_RANDOM_VERBOSE") != nullptr)
      std::printf("%s seed %llu step %d: %s\n", medium_name(medium_),
                  static_cast<unsigned long long>(seed_), step_, what);
  }

  // One host file to put: its host name, and what the model does with it.
  struct HostFile {
    std::string host_name;  // the file's name in the host folder
    std::string mac_name;   // the Mac file it goes to (UTF-8)
    int part = 1;           // 1 data, 0 resource, 2 type and creator
    Bytes bytes;            // as written on the host
    Bytes stored;           // as the fork should hold it
    std::string codes;      // --type and --creator given (8 characters), or empty
    bool too_long = false;  // its Mac name would pass 31 characters: the put is refused
  };

  // Puts `files` (in the order ferry applies them) into `dir` with `flags`, checks the
  // outcome and updates the model. A failure is accepted only for lack of space, and
  // only when the volume is nearly full.
  void put(const Path& dir, ModelDir& d, std::vector<HostFile> files, const std::string& flags) {
    const std::string in = fresh_in();
    std::string args = "put -v " + flags;
    std::uint64_t needed = 0;
    for (const HostFile& f : files) {
      ASSERT_TRUE(write_file(in + "/" + f.host_name, f.bytes));
      args += " " + shell_quote(in + "/" + f.host_name);
      needed += f.bytes.size();
    }
    if (!dir.empty()) args += " --to " + shell_quote(ferry_path(dir));
    std::stable_partition(files.begin(), files.end(),
                          [](const HostFile& f) { return f.part != 2; });
    const bool may_fail = may_run_out(needed);
    CommandResult r = ferry(args, false);
    std::vector<std::string> copied = split_lines(r.output);
    std::string trace = args + "\n" + r.output + last_stderr_;
    // A name longer than a Mac name is refused before anything is written.
    if (std::any_of(files.begin(), files.end(), [](const HostFile& f) { return f.too_long; })) {
      note("  refused: a name longer than 31 characters");
      EXPECT_EQ(r.status, 2) << trace;
      EXPECT_TRUE(copied.empty()) << trace;
      EXPECT_NE(last_stderr_.find("31 characters"), std::string::npos) << trace;
      return;
    }
    ASSERT_TRUE(r.status == 0 || r.status == 1) << trace;
    ASSERT_LE(copied.size(), files.size()) << trace;
    if (r.status == 0) {
      EXPECT_EQ(copied.size(), files.size()) << trace;
      EXPECT_EQ(last_stderr_, "") << trace;
    } else {
      EXPECT_LT(copied.size(), files.size()) << trace;
      // Copies that fail for want of room; the margin covers catalog growth and clump
      // rounding.
      EXPECT_TRUE(may_fail) << "a put failed with room to spare\n" << trace;
      EXPECT_TRUE(last_stderr_.find("Insufficient disk space.") != std::string::npos ||
                  last_stderr_.find("File transfer error.") != std::string::npos)
          << trace;
    }
    for (std::size_t i = 0; i < copied.size(); ++i) {
      EXPECT_EQ(copied[i], "copied\t" + in + "/" + files[i].host_name + "\t" + files[i].mac_name)
          << trace;
      apply(d, files[i]);
    }
    if (r.status != 0 && copied.size() < files.size())
      absorb_partial(dir, d, files[copied.size()], trace);
  }

  void apply(ModelDir& d, const HostFile& f) {
    const std::string k = fold(f.mac_name);
    auto it = d.files.find(k);
    const bool made = it == d.files.end();
    if (made) it = d.files.emplace(k, named_file(f.mac_name)).first;
    ModelFile& m = it->second;
    if (made && f.part != 2) {
      // A new file's type and creator come from its extension.
      const auto ends_with = [&](const char* ext) {
        const std::string e = ext;
        if (f.mac_name.size() <= e.size()) return false;
        std::string tail = f.mac_name.substr(f.mac_name.size() - e.size());
        for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return tail == e;
      };
      if (ends_with(".txt")) m.type = "TEXT", m.creator = "ttxt";
      if (ends_with(".bin")) m.type = "BINA", m.creator = "hDmp";
    }
    if (f.part != 2) {
      (f.part == 1 ? m.data : m.rsrc) = f.stored;
      if (!f.codes.empty()) {
        m.type = f.codes.substr(0, 4);
        m.creator = f.codes.substr(4);
      }
    } else {
      m.type.assign(f.bytes.begin(), f.bytes.begin() + 4);
      m.creator.assign(f.bytes.begin() + 4, f.bytes.begin() + 8);
    }
  }

  // After a copy that failed for lack of room the fork holds what had been written of
  // it: a prefix of the new bytes (or, when nothing was written yet, no file or the old
  // fork). The model takes what the volume holds after checking it is one of those.
  void absorb_partial(const Path& dir, ModelDir& d, const HostFile& f, const std::string& trace) {
    note("  a copy ran out of room");
    const std::string k = fold(f.mac_name);
    CommandResult r = ferry("ls -- " + shell_quote(ferry_path(dir)), false);
    ASSERT_TRUE(r.ok()) << r.output << last_stderr_;
    auto listed = parse_ferry_ls(r.output);
    ASSERT_TRUE(listed) << r.output;
    const Entry* e = nullptr;
    for (const Entry& x : *listed)
      if (x.kind == 'f' && fold(x.name) == k) e = &x;
    if (e == nullptr) {
      EXPECT_EQ(d.files.count(k), 0u) << "the failed copy took the old file away\n" << trace;
      return;
    }
    auto it = d.files.find(k);
    if (it == d.files.end()) it = d.files.emplace(k, named_file(e->name)).first;
    ModelFile& m = it->second;
    EXPECT_EQ(e->name, m.name) << trace;
    const std::string base = dir_.file("partial");
    std::remove((base + ".m~").c_str());
    std::remove((base + ".m~r").c_str());
    CommandResult g = ferry("get -f -o " + shell_quote(base) + " -- " +
                            shell_quote(ferry_path(dir, m.name)));
    ASSERT_TRUE(g.ok()) << g.output;
    const Bytes data = read_file(base + ".m~");
    const Bytes rsrc = read_file(base + ".m~r");
    Bytes& fork = f.part == 1 ? m.data : m.rsrc;
    const Bytes& got = f.part == 1 ? data : rsrc;
    const Bytes& other = f.part == 1 ? rsrc : data;
    const Bytes& other_model = f.part == 1 ? m.rsrc : m.data;
    // A copy that fails leaves the fork as it was.
    EXPECT_TRUE(got == fork) << "the fork does not hold the old bytes (" << got.size()
                             << " bytes)\n" << trace;
    EXPECT_EQ(other, other_model) << "the other fork changed\n" << trace;
    fork = got;
  }

  HostFile plain_file(const std::string& name, Bytes bytes) {
    HostFile f;
    f.host_name = name;
    f.mac_name = truncate_mac(name, kMaxName);
    f.too_long = to_mac_roman(name).size() > kMaxName;
    f.stored = bytes;
    f.bytes = std::move(bytes);
    return f;
  }

  // A name for a new file in d: none of its entries is taken for it.
  std::string new_name(const ModelDir& d) {
    for (;;) {
      std::string n = random_name();
      if (!d.has(truncate_mac(n, kMaxName))) return n;
    }
  }

  // Up to n plain files for one put into d, of new names (a name that folds as one
  // before it in the batch is left out) and size() random bytes each.
  template <typename Size>
  std::vector<HostFile> new_plain_files(const ModelDir& d, std::size_t n, Size size) {
    std::vector<HostFile> files;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) {
      std::string name = new_name(d);
      const std::string k = fold(truncate_mac(name, kMaxName));
      if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
      keys.push_back(k);
      files.push_back(plain_file(name, random_bytes(size())));
    }
    return files;
  }

  void put_files() {
    auto [path, d] = random_dir();
    const std::size_t n = 1 + pick(3);
    put(path, *d, new_plain_files(*d, n, [this] { return random_size(); }), "");
  }

  // Many small files in one batch: the catalog grows by several nodes.
  void put_many() {
    auto [path, d] = random_dir();
    const std::size_t n = 10 + pick(30);
    put(path, *d, new_plain_files(*d, n, [this] { return pick(1200); }), "");
  }

  // Small files, every other one removed again, then a file that needs many of the
  // holes: its extents go beyond the three of its catalog record.
  void fragment() {
    auto [path, d] = random_dir();
    const std::vector<HostFile> files = new_plain_files(*d, 16, [this] { return 1 + pick(9000); });
    put(path, *d, files, "");
    if (::testing::Test::HasFailure()) return;
    std::string args = "rm --";
    std::vector<std::string> gone;
    for (std::size_t i = 0; i < files.size(); i += 2) {
      auto it = d->files.find(fold(files[i].mac_name));
      if (it == d->files.end() || it->second.data != files[i].stored) continue;
      args += " " + shell_quote(ferry_path(path, files[i].mac_name));
      gone.push_back(it->first);
    }
    if (!gone.empty()) {
      CommandResult r = ferry(args);
      ASSERT_TRUE(r.ok()) << args << ": " << r.output;
      for (const std::string& k : gone) d->files.erase(k);
    }
    put(path, *d, {plain_file(new_name(*d), random_bytes(40000 + pick(60000)))}, "");
  }

  // A put onto an existing file, often under the name in another case.
  void put_replacing() {
    auto f = random_file();
    if (!f) return put_files();
    auto [path, file] = *f;
    ModelDir* d = find_dir(root_, path);
    std::string name = chance(60) ? case_variant(file->name) : file->name;
    // A longer host name whose first 31 characters are the file's: refused.
    if (to_mac_roman(name).size() == kMaxName && chance(50)) name += random_glyphs(1 + pick(5), false);
    HostFile h = plain_file(name, random_bytes(random_size()));
    h.mac_name = file->name;  // the file keeps the name it has
    put(path, *d, {h}, "");
  }

  // Side files of a full Mac copy: data, resource and Finder info of a short name,
  // new or that of an existing file.
  void put_side_files() {
    auto [path, d] = random_dir();
    std::string base;
    std::string mac;
    std::vector<std::string> shorts;
    for (auto& [k, f] : d->files)
      if (f.name.size() <= 8 && f.name.find_first_of(". ") == std::string::npos &&
          to_mac_roman(f.name) == f.name)
        shorts.push_back(f.name);
    if (!shorts.empty() && chance(50)) {
      mac = shorts[pick(shorts.size())];
      base = chance(50) ? case_variant(mac) : mac;
    } else {
      do base = random_glyphs(1 + pick(8), true);
      while (base.find(' ') != std::string::npos || d->dirs.count(fold(base)) != 0);
      auto it = d->files.find(fold(base));
      mac = it != d->files.end() ? it->second.name : base;
    }
    std::vector<HostFile> files;
    const int parts = 1 + static_cast<int>(pick(7));  // a non-empty subset of the three
    if (parts & 1) {
      HostFile h = plain_file(base + ".m~", random_bytes(random_size()));
      files.push_back(h);
    }
    if (parts & 2) {
      HostFile h = plain_file(base + ".m~r", random_bytes(random_size()));
      h.part = 0;
      files.push_back(h);
    }
    if (parts & 4) {
      const std::string codes = random_code() + random_code();
      const Bytes info(codes.begin(), codes.end());
      HostFile h = plain_file(base + ".m~f", info);
      h.part = 2;
      files.push_back(h);
    }
    // The Finder side file is named first at times: ferry applies it last anyway.
    if (chance(50)) std::reverse(files.begin(), files.end());
    // With --type and --creator as well: they follow each fork copy, the Finder side file
    // comes after them.
    const std::string codes = chance(25) ? random_code() + random_code() : "";
    for (HostFile& h : files) {
      h.mac_name = mac;
      h.codes = codes;
    }
    put(path, *d, files, codes.empty() ? "" : typed_flags(codes));
  }

  // Text mode: CR LF and a bare LF each become CR; an end-of-file mark goes only when it
  // is the file's last byte.
  void put_text() {
    auto [path, d] = random_dir();
    const std::size_t n = random_size();
    Bytes text(n);
    for (auto& b : text) {
      const std::size_t r = pick(20);
      b = r == 0 ? 0x0D : r == 1 ? 0x0A : r == 2 ? 0x1A : static_cast<std::uint8_t>(0x20 + pick(0x5F));
    }
    HostFile h = plain_file(chance(70) ? new_name(*d) : new_name(*d) + ".txt", text);
    // The window's text (--dos-text) drops an end-of-file mark that ends the file; host
    // text (-t) keeps it as a character like any other. Both make CR LF and LF a CR.
    const bool dos = chance(50);
    h.stored.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::uint8_t b = text[i];
      if (b == 0x0A && i > 0 && text[i - 1] == 0x0D) continue;
      if (dos && b == 0x1A && i + 1 == text.size()) continue;
      h.stored.push_back(b == 0x0A ? 0x0D : b);
    }
    // Sometimes onto an existing file.
    if (!d->files.empty() && chance(30)) {
      auto it = d->files.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(pick(d->files.size())));
      h.host_name = case_variant(it->second.name);
      h.mac_name = it->second.name;
    }
    put(path, *d, {h}, dos ? "--dos-text" : "-t");
  }

  // --type and --creator: the codes the copied files get, new or replaced.
  void put_typed() {
    auto [path, d] = random_dir();
    HostFile h = plain_file(new_name(*d), random_bytes(random_size()));
    h.codes = random_code() + random_code();
    put(path, *d, {h}, typed_flags(h.codes));
  }

  static std::string typed_flags(const std::string& codes) {
    return "--type " + shell_quote(codes.substr(0, 4)) + " --creator " +
           shell_quote(codes.substr(4));
  }

  void make_dir() {
    auto [path, d] = random_dir();
    if (path.size() >= 4) return remove_dir();
    std::string args;
    if (chance(15) && d->valence() > 0) {
      // A name in use, by a file or a directory, in any case: refused.
      std::string taken = !d->dirs.empty() && (d->files.empty() || chance(50))
                              ? d->dirs.begin()->second.name
                              : d->files.begin()->second.name;
      CommandResult r = ferry("mkdir -- " + shell_quote(ferry_path(path, case_variant(taken))));
      EXPECT_EQ(r.status, 1) << "mkdir over " << taken << ": " << r.output;
      return;
    }
    if (chance(10)) {
      Path missing = path;
      missing.push_back(new_name(*d));
      CommandResult r = ferry("mkdir -- " + shell_quote(ferry_path(missing, "x")));
      EXPECT_EQ(r.status, 1) << "mkdir in a missing directory: " << r.output;
      return;
    }
    if (chance(5)) {
      // A name longer than 31 characters: refused, nothing made.
      const std::string longer = random_glyphs(kMaxName + 1 + pick(8), false);
      CommandResult r = ferry("mkdir -- " + shell_quote(ferry_path(path, longer)));
      EXPECT_EQ(r.status, 2) << "mkdir " << longer << ": " << r.output;
      return;
    }
    const std::string name = truncate_mac(new_name(*d), kMaxName);
    const bool may_fail = may_run_out(0);
    CommandResult r = ferry("mkdir -- " + shell_quote(ferry_path(path, name)));
    if (r.status == 1 && may_fail) return;  // the catalog is full and cannot grow
    ASSERT_TRUE(r.ok()) << "mkdir " << ferry_path(path, name) << ": " << r.output;
    EXPECT_EQ(r.output, "");
    ModelDir sub;
    sub.name = name;
    d->dirs.emplace(fold(name), std::move(sub));
  }

  void remove_dir() {
    auto all = dirs();
    if (all.size() == 1 || chance(10)) {
      auto [path, d] = all[pick(all.size())];
      const std::string missing = new_name(*d);
      CommandResult r = ferry("rmdir -- " + shell_quote(ferry_path(path, missing)));
      if (to_mac_roman(missing).size() > kMaxName) {
        // A name no Mac directory can have is refused as such.
        EXPECT_EQ(r.status, 2) << "rmdir " << missing << ": " << r.output;
        return;
      }
      EXPECT_EQ(r.status, 1) << "rmdir of a missing directory: " << r.output;
      EXPECT_NE(r.output.find("no such directory on the volume"), std::string::npos) << r.output;
      return;
    }
    auto [path, d] = all[1 + pick(all.size() - 1)];
    Path parent_path(path.begin(), path.end() - 1);
    ModelDir* parent = find_dir(root_, parent_path);
    const std::string typed = chance(40) ? case_variant(d->name) : d->name;
    CommandResult r = ferry("rmdir -- " + shell_quote(ferry_path(parent_path, typed)));
    if (d->valence() == 0) {
      ASSERT_TRUE(r.ok()) << "rmdir " << ferry_path(path) << ": " << r.output;
      parent->dirs.erase(fold(d->name));
    } else {
      EXPECT_EQ(r.status, 1) << "rmdir of a non-empty directory: " << r.output;
      EXPECT_NE(r.output.find("Can not delete non-empty directory."), std::string::npos)
          << r.output;
    }
  }

  void remove_files() {
    if (chance(15)) {
      auto [path, d] = random_dir();
      const std::string missing = new_name(*d);
      CommandResult r = ferry("rm -- " + shell_quote(ferry_path(path, missing)));
      if (to_mac_roman(missing).size() > kMaxName) {
        // A name no Mac file can have is refused as such.
        EXPECT_EQ(r.status, 2) << "rm " << missing << ": " << r.output;
        return;
      }
      EXPECT_EQ(r.status, 1) << "rm of a missing file: " << r.output;
      return;
    }
    if (chance(10)) {
      auto all = dirs();
      if (all.size() > 1) {
        auto [path, d] = all[1 + pick(all.size() - 1)];
        CommandResult r = ferry("rm -- " + shell_quote(ferry_path(path)));
        EXPECT_EQ(r.status, 1) << "rm of a directory: " << r.output;
        return;
      }
    }
    if (chance(10)) return remove_with_a_missing_file();
    std::string args = "rm --";
    std::vector<std::pair<ModelDir*, std::string>> gone;
    std::vector<const ModelFile*> chosen;
    const std::size_t n = 1 + pick(3);
    for (std::size_t i = 0; i < n; ++i) {
      auto f = random_file();
      if (!f) break;
      auto [path, file] = *f;
      if (std::find(chosen.begin(), chosen.end(), file) != chosen.end()) continue;
      chosen.push_back(file);
      ModelDir* d = find_dir(root_, path);
      args += " " + shell_quote(ferry_path(path, chance(30) ? case_variant(file->name) : file->name));
      gone.push_back({d, fold(file->name)});
    }
    if (gone.empty()) return put_files();
    CommandResult r = ferry(args);
    ASSERT_TRUE(r.ok()) << args << ": " << r.output;
    EXPECT_EQ(r.output, "");
    for (auto& [d, k] : gone) d->files.erase(k);
  }

  // rm of an existing file, a missing one and another existing one: the batch stops at
  // the missing file, the first is gone and the last stays.
  void remove_with_a_missing_file() {
    auto first = random_file();
    if (!first) return put_files();
    auto last = random_file();
    if (last->second == first->second) return;
    auto [missing_path, missing_dir] = random_dir();
    const std::string args =
        "rm -- " + shell_quote(ferry_path(first->first, first->second->name)) + " " +
        shell_quote(ferry_path(missing_path, truncate_mac(new_name(*missing_dir), kMaxName))) + " " +
        shell_quote(ferry_path(last->first, last->second->name));
    CommandResult r = ferry(args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.output;
    for (auto& [p, d] : dirs())
      if (p == first->first) d->files.erase(fold(first->second->name));
  }

  // A batch naming a host file that is not there: refused before anything is copied.
  void put_with_a_missing_host_file() {
    auto [path, d] = random_dir();
    const std::string in = fresh_in();
    const std::string present = in + "/" + new_name(*d);
    ASSERT_TRUE(write_file(present, random_bytes(10)));
    std::string args = "put " + shell_quote(present) + " " + shell_quote(in + "/not-there");
    if (!path.empty()) args += " --to " + shell_quote(ferry_path(path));
    CommandResult r = ferry(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.output;
  }

  // ferry get of a file, data fork alone or the full copy, compared with the model.
  void get_and_compare() {
    auto f = random_file();
    if (!f) return put_files();
    auto [path, file] = *f;
    const std::string typed = ferry_path(path, chance(30) ? case_variant(file->name) : file->name);
    const std::string base = dir_.file("got");
    for (const char* s : {"", ".m~", ".m~r", ".m~f"}) std::remove((base + s).c_str());
    if (chance(50)) {
      CommandResult r = ferry("get -o " + shell_quote(base) + " -- " + shell_quote(typed));
      ASSERT_TRUE(r.ok()) << "get " << typed << ": " << r.output;
      EXPECT_EQ(read_file(base), file->data) << "data fork of " << typed;
      return;
    }
    CommandResult r = ferry("get -f -o " + shell_quote(base) + " -- " + shell_quote(typed));
    ASSERT_TRUE(r.ok()) << "get -f " << typed << ": " << r.output;
    EXPECT_EQ(read_file(base + ".m~"), file->data) << "data fork of " << typed;
    EXPECT_EQ(read_file(base + ".m~r"), file->rsrc) << "resource fork of " << typed;
    const Bytes info = read_file(base + ".m~f");
    EXPECT_EQ(std::string(info.begin(), info.end()), file->type + file->creator) << typed;
  }

  // A file put under the name of a directory: refused, nothing changes.
  void put_onto_directory() {
    auto all = dirs();
    if (all.size() == 1) return make_dir();
    auto [path, d] = all[1 + pick(all.size() - 1)];
    const std::string in = fresh_in();
    const std::string host = in + "/" + case_variant(d->name);
    ASSERT_TRUE(write_file(host, random_bytes(100)));
    Path parent(path.begin(), path.end() - 1);
    std::string args = "put " + shell_quote(host);
    if (!parent.empty()) args += " --to " + shell_quote(ferry_path(parent));
    CommandResult r = ferry(args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.output;
  }

  // Once per run: big files until the volume is full. What was there before
  // stays intact (the checks after the step read it all back).
  void fill_volume() {
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t free = free_bytes();
      auto [path, d] = random_dir();
      const std::size_t n =
          free > 1024 * 1024 ? free - 256 * 1024 - pick(64 * 1024) : 50000 + pick(250000);
      HostFile h = plain_file(new_name(*d), random_bytes(n));
      const std::string mac_name = h.mac_name;
      put(path, *d, {h}, "");
      if (::testing::Test::HasFailure()) return;
      // A copy that did not fit (put checked it was for want of room) ends the filling;
      // the checks after the step read back everything that was there before.
      auto it = d->files.find(fold(mac_name));
      if (it == d->files.end() || it->second.data.size() != n) return;
    }
    ADD_FAILURE() << "the volume never filled up";
  }

  // ---- checks ----
  // ferry check after every step; ferry ls of each directory whose model changed, of one
  // more at random (a change where none was due shows up), and of all every fifth step.
  void verify_ferry() {
    CommandResult c = ferry("check");
    EXPECT_TRUE(c.ok()) << c.output;
    auto all = dirs();
    const std::size_t extra = pick(all.size());
    std::map<Path, std::string> listed_now;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto& [path, d] = all[i];
      const std::vector<Entry> want = expected_entries(*d, false, false);
      const std::string expected = describe(want);
      listed_now[path] = expected;
      auto before = last_listed_.find(path);
      const bool changed = before == last_listed_.end() || before->second != expected;
      if (!changed && i != extra && step_ % 5 != 0) continue;
      CommandResult r = ferry("ls -- " + shell_quote(ferry_path(path)), false);
      ASSERT_TRUE(r.ok()) << "ls " << ferry_path(path) << ": " << r.output << last_stderr_;
      auto listed = parse_ferry_ls(r.output);
      ASSERT_TRUE(listed) << r.output;
      EXPECT_EQ(*listed, want) << "ls " << ferry_path(path) << "\nlisted:\n"
                               << describe(*listed) << "model:\n" << expected;
    }
    last_listed_ = std::move(listed_now);
  }

  void verify_hfsutils() {
    CommandResult r = hfs("hls -laR");
    ASSERT_TRUE(r.ok()) << r.output;
    auto parsed = parse_hls(r.output);
    ASSERT_TRUE(parsed) << r.output;
    std::vector<Entry>& root = (*parsed)[""];
    for (const Entry& s : system_entries_) {
      auto it = std::find_if(root.begin(), root.end(),
                             [&](const Entry& e) { return e.name == s.name; });
      if (it != root.end()) root.erase(it);
    }
    std::map<std::string, std::vector<Entry>> want;
    for (auto& [path, d] : dirs()) {
      std::string header;
      if (!path.empty()) header = ":" + to_mac_roman(ferry_path(path)) + ":";
      want[header] = expected_entries(*d, true, true);
    }
    EXPECT_EQ(parsed->size(), want.size()) << r.output;
    for (auto& [header, entries] : want) {
      EXPECT_EQ((*parsed)[header], entries)
          << "hls of \"" << header << "\"\nlisted:\n" << describe((*parsed)[header])
          << "model:\n" << describe(entries);
    }
    // A few files read back whole by hcopy -m: both forks, type and creator.
    for (int i = 0; i < 3; ++i) {
      auto f = random_file();
      if (!f) return;
      auto [path, file] = *f;
      const std::string out = dir_.file("hcopy.bin");
      std::remove(out.c_str());
      const std::string mac = ":" + to_mac_roman(ferry_path(path, file->name));
      CommandResult c = hfs("hcopy -m " + shell_quote(mac) + " " + shell_quote(out));
      ASSERT_TRUE(c.ok()) << "hcopy -m " << mac << ": " << c.output;
      auto got = macbinary_decode(read_file(out));
      ASSERT_TRUE(got) << mac;
      EXPECT_EQ(got->data, file->data) << "hcopy data fork of " << file->name;
      EXPECT_EQ(got->resource, file->rsrc) << "hcopy resource fork of " << file->name;
      EXPECT_EQ(got->type, file->type) << file->name;
      EXPECT_EQ(got->creator, file->creator) << file->name;
    }
  }

  Medium medium_;
  std::uint64_t seed_;
  std::mt19937_64 rng_;
  TempDir dir_;
  std::string image_;
  std::string host_;
  std::string last_stderr_;
  ModelDir root_;
  std::vector<Entry> system_entries_;
  std::map<Path, std::string> last_listed_;  // each directory's listing when last checked
  int step_ = 0;
  int fill_at_ = -1;
};

class RandomOps : public ::testing::TestWithParam<Medium> {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  }
};

#if defined(__SANITIZE_ADDRESS__)
// Every ferry run starts slowly under the sanitizers: one shorter run there.
constexpr std::uint64_t kDefaultSteps = 30;
constexpr std::uint64_t kDefaultRuns = 1;
#else
constexpr std::uint64_t kDefaultSteps = 60;
constexpr std::uint64_t kDefaultRuns = 2;
#endif

TEST_P(RandomOps, SeededRunsAgreeWithTheModelAndHfsutils) {
  const std::uint64_t steps = env_number("FERRY_RANDOM_STEPS", kDefaultSteps);
  if (std::getenv("FERRY_RANDOM_SEED") != nullptr) {
    RandomRun(GetParam(), env_number("FERRY_RANDOM_SEED", 0)).run(static_cast<int>(steps));
    return;
  }
  for (std::uint64_t run = 1; run <= kDefaultRuns; ++run) {
    RandomRun(GetParam(), run * 7919 + static_cast<std::uint64_t>(GetParam()))
        .run(static_cast<int>(steps));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Media, RandomOps,
                         ::testing::Values(Medium::ferry_diskette, Medium::ferry_cartridge,
                                           Medium::hfsutils_diskette),
                         [](const ::testing::TestParamInfo<Medium>& info) {
                           switch (info.param) {
                             case Medium::ferry_diskette: return std::string("FerryDiskette");
                             case Medium::ferry_cartridge: return std::string("FerryCartridge");
                             case Medium::hfsutils_diskette: return std::string("HformatDiskette");
                           }
                           return std::string("Other");
                         });

}  // namespace
}  // namespace ferry::test

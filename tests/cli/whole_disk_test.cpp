// ferry on whole disks: full host names, host text, folder trees both ways, AppleDouble
// and AppleSingle, dates and the extension table, with hfsutils as the peer that makes
// the volumes taken out and reads the volumes built.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "btree/check.h"
#include "support/image_tools.h"
#include "support/macbinary.h"
#include "support/test_volume.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at)) << 24 | static_cast<std::uint32_t>(b.at(at + 1)) << 16 |
         static_cast<std::uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}
std::uint16_t be16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1));
}
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

constexpr std::uint32_t kMacEpochToUnix = 2082844800u;

using test::ferry_binary;

class WholeDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    host_ = dir_.file("host");
    fs::create_directories(host_);
    fs::create_directories(dir_.file("config"));
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }

  // ferry IMAGE ARGS, run in the host folder.
  CommandResult ferry(const std::string& image, const std::string& args) {
    return run_command("cd " + shell_quote(host_) + " && TZ=UTC XDG_CONFIG_HOME=" +
                       shell_quote(dir_.file("config")) + " " + shell_quote(ferry_binary()) +
                       " " + shell_quote(image) + " " + args);
  }
  std::string fresh_image(const std::string& name, std::uint32_t sectors = 2880) {
    const std::string image = dir_.file(name);
    std::string error;
    EXPECT_TRUE(make_hfs_image(image, sectors, "Built", &error)) << error;
    return image;
  }
  // hls -laR of the whole volume (TZ=UTC, as ferry's dates are taken).
  std::string listing(const std::string& image, int partition = 0) {
    CommandResult r = run_hfs_on(image, "TZ=UTC hls -laR", partition);
    EXPECT_TRUE(r.ok()) << r.output;
    return r.output;
  }
  // Every file of the volume (by Mac path) as hcopy -m gives it.
  std::map<std::string, Bytes> macbinaries(const std::string& image, int partition = 0) {
    std::map<std::string, Bytes> out;
    collect(image, partition, ":", out);
    return out;
  }
  void collect(const std::string& image, int partition, const std::string& dir,
               std::map<std::string, Bytes>& out) {
    // hls -1a: one name a line; -F marks folders with ':'.
    CommandResult r = run_hfs_on(image, "hls -1aF " + shell_quote(dir), partition);
    ASSERT_TRUE(r.ok()) << r.output;
    std::size_t from = 0;
    while (from < r.output.size()) {
      std::size_t end = r.output.find('\n', from);
      if (end == std::string::npos) end = r.output.size();
      std::string name = r.output.substr(from, end - from);
      from = end + 1;
      if (name.empty()) continue;
      if (name.back() == ':') {
        collect(image, partition, dir + name, out);
        continue;
      }
      if (name.back() == '*') name.pop_back();  // hls -F marks applications
      const std::string bin = dir_.file("one.bin");
      std::remove(bin.c_str());
      CommandResult c = run_hfs_on(image, "hcopy -m " + shell_quote(dir + name) + " " + shell_quote(bin),
                                   partition);
      ASSERT_TRUE(c.ok()) << dir + name << ": " << c.output;
      out[dir + name] = read_file(bin);
    }
  }
  void expect_clean(const std::string& image) {
    TestVolume v(read_file(image));
    ASSERT_EQ(v.command('f'), 0);
    const std::vector<std::string> problems = volume_check(v.vs);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }
  std::string host(const std::string& name) const { return host_ + "/" + name; }

  // A diskette made by hfsutils with folders (one empty, one nested), resource forks,
  // types and creators, dates, Finder flags, an accented name (Mac Roman 0x8E), a name of
  // 31 characters and one with a '/'.
  std::string peer_volume() {
    const std::string image = dir_.file("peer.img");
    std::string error;
    EXPECT_TRUE(make_hfs_image(image, 2880, "Peer", &error)) << error;
    struct Put {
      std::string path;  // Mac path, Mac Roman
      MacFile file;
      std::uint32_t created, modified;
      std::uint16_t flags;
    };
    const std::vector<Put> files = {
        {":Read Me", {"Read Me", "TEXT", "ttxt", bytes("Hello\rMac\r"), {}}, 3000000000u, 3100000000u, 0},
        {":Docs:Caf\x8e", {"Caf\x8e", "APPL", "CAFE", pattern_bytes(70000, 1), pattern_bytes(31920, 2)},
         2900000000u, 3200000000u, 0x2000},
        {":Docs:Deep:A name of exactly thirty-one ch",
         {"A name of exactly thirty-one ch", "PICT", "ttxt", pattern_bytes(513, 3), {}}, 2800000000u,
         2800000100u, 0x4000},
        {":Docs:Deep:either/or", {"either/or", "rsrc", "RSED", {}, pattern_bytes(600, 4)}, 3300000000u,
         3300000000u, 0},
    };
    std::string commands = "hmkdir :Docs && hmkdir :Docs:Deep && hmkdir ':Empty Folder'";
    int n = 0;
    for (const Put& p : files) {
      const std::string in = dir_.file("in" + std::to_string(n++) + ".bin");
      MacFile dated = p.file;
      dated.created = p.created;
      dated.modified = p.modified;
      dated.finder_flags = p.flags;
      EXPECT_TRUE(write_file(in, macbinary_encode(dated)));
      commands += " && hcopy -m " + shell_quote(in) + " " + shell_quote(p.path);
    }
    CommandResult r = run_hfs_on(image, commands);
    EXPECT_TRUE(r.ok()) << r.output;
    return image;
  }

  TempDir dir_;
  std::string host_;
};

// A tree taken out with get -r -d (or -s, or -m) and built again with put -r lists alike in
// hls -laR (names, types, creators, flags, sizes, dates) and every file reads back from
// hcopy -m byte for byte: forks, Finder information and dates.
TEST_F(WholeDisk, TreesRoundTripThroughAppleDoubleAndAppleSingle) {
  struct Source {
    std::string image;
    int partition;
  };
  const std::vector<Source> sources = {
      {peer_volume(), 0},
      {fixture_path("cp2-simple-gsos.po"), 0},
      {fixture_path("cp2-simple-linux.po"), 0},
      {fixture_path("opf-JW_disk9_hfstest_9.img"), 0},
      {fixture_path("cp2-apm-prodos-hfs.iso"), 1},  // the HFS partition of a partition map
  };
  for (const Source& src : sources) {
    // hmount rewrites the volume's date: the fixtures are read from a copy.
    const std::string original = dir_.file("original.img");
    fs::copy_file(src.image, original, fs::copy_options::overwrite_existing);
    const std::string expected_listing = listing(original, src.partition);
    const std::map<std::string, Bytes> expected_files = macbinaries(original, src.partition);
    ASSERT_FALSE(expected_files.empty()) << src.image;
    for (const char* mode : {"-d", "-s", "-m", "-f"}) {
      SCOPED_TRACE(src.image + " " + mode);
      // MacBinary files are put as such only when asked; the others are known by their
      // magic numbers or their names.
      const std::string put_mode = std::string(mode) == "-m" ? "-m " : "";
      // AppleDouble and AppleSingle carry everything; MacBinary no folder's information
      // and its files come in with the Finder's desktop flags cleared; side files only
      // the forks, type and creator.
      const bool whole = std::string(mode) == "-d" || std::string(mode) == "-s";
      fs::remove_all(dir_.file("out"));
      fs::create_directories(dir_.file("out"));
      CommandResult r = ferry(original, std::string("get -r ") + mode + " : " + shell_quote(dir_.file("out")));
      ASSERT_TRUE(r.ok()) << r.output;
      const std::string built = fresh_image("built.img", 2880);
      r = ferry(built, "put -r " + put_mode + shell_quote(dir_.file("out") + "/"));
      ASSERT_TRUE(r.ok()) << r.output;
      expect_clean(built);
      if (whole) {
        EXPECT_EQ(listing(built), expected_listing);
      }
      const std::map<std::string, Bytes> files = macbinaries(built);
      EXPECT_EQ(files.size(), expected_files.size());
      for (const auto& [path, mb] : expected_files) {
        auto it = files.find(path);
        ASSERT_NE(it, files.end()) << path;
        if (whole) {
          EXPECT_EQ(it->second, mb) << path;
          continue;
        }
        const std::optional<MacFile> want = macbinary_decode(mb), got = macbinary_decode(it->second);
        ASSERT_TRUE(want && got) << path;
        EXPECT_EQ(got->name, want->name) << path;
        EXPECT_EQ(got->type + got->creator, want->type + want->creator) << path;
        EXPECT_EQ(got->data, want->data) << path;
        EXPECT_EQ(got->resource, want->resource) << path;
      }
    }
  }
}

// The ._NAME file of get -d in the format's published layout, checked against what
// hcopy -m's MacBinary says of the same file.
TEST_F(WholeDisk, AppleDoubleFilesFollowThePublishedLayout) {
  const std::string image = peer_volume();
  CommandResult r = ferry(image, "get -d Docs:Café .");
  ASSERT_TRUE(r.ok()) << r.output;
  const std::map<std::string, Bytes> mb = macbinaries(image);
  const Bytes& bin = mb.at(":Docs:Caf\x8e");
  const std::uint32_t data_length = be32(bin, 83), resource_length = be32(bin, 87);
  const Bytes data(bin.begin() + 128, bin.begin() + 128 + data_length);
  const std::size_t resource_at = 128 + (data_length + 127) / 128 * 128;
  const Bytes resource(bin.begin() + static_cast<std::ptrdiff_t>(resource_at),
                       bin.begin() + static_cast<std::ptrdiff_t>(resource_at + resource_length));

  EXPECT_EQ(read_file(host("Café")), data);
  const Bytes ad = read_file(host("._Café"));
  ASSERT_GE(ad.size(), 26u);
  EXPECT_EQ(be32(ad, 0), 0x00051607u);
  EXPECT_EQ(be32(ad, 4), 0x00020000u);
  const std::size_t count = be16(ad, 24);
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> entries;
  std::uint32_t last_id = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t id = be32(ad, 26 + 12 * i);
    entries[id] = {be32(ad, 30 + 12 * i), be32(ad, 34 + 12 * i)};
    last_id = id;
  }
  EXPECT_EQ(entries.count(1), 0u) << "AppleDouble keeps the data fork in the file beside it";
  ASSERT_EQ(entries.count(2), 1u);
  ASSERT_EQ(entries.count(3), 1u);
  ASSERT_EQ(entries.count(8), 1u);
  ASSERT_EQ(entries.count(9), 1u);
  EXPECT_EQ(last_id, 2u) << "the resource fork comes last";
  auto entry = [&](std::uint32_t id) {
    const auto [offset, length] = entries[id];
    EXPECT_LE(std::size_t{offset} + length, ad.size());
    return Bytes(ad.begin() + offset, ad.begin() + offset + length);
  };
  EXPECT_EQ(entry(2), resource);
  EXPECT_EQ(entry(3), bytes("Caf\x8e"));
  const Bytes finder = entry(9);
  ASSERT_EQ(finder.size(), 32u);
  EXPECT_EQ(Bytes(finder.begin(), finder.begin() + 8), Bytes(bin.begin() + 65, bin.begin() + 73));  // type, creator
  EXPECT_EQ(finder[8], bin[73]);                                                                // flags
  EXPECT_EQ(Bytes(finder.begin() + 10, finder.begin() + 16), Bytes(bin.begin() + 75, bin.begin() + 81));
  const Bytes dates = entry(8);
  ASSERT_EQ(dates.size(), 16u);
  constexpr std::int64_t k1904To2000 = 3029529600;
  EXPECT_EQ(static_cast<std::int32_t>(be32(dates, 0)), static_cast<std::int64_t>(be32(bin, 91)) - k1904To2000);
  EXPECT_EQ(static_cast<std::int32_t>(be32(dates, 4)), static_cast<std::int64_t>(be32(bin, 95)) - k1904To2000);
  // The host file is dated as the Mac file.
  struct stat st {};
  ASSERT_EQ(::stat(host("Café").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(st.st_mtime) + kMacEpochToUnix, be32(bin, 95));

  // AppleSingle holds the data fork as entry 1.
  r = ferry(image, "get -s Docs:Café .");
  ASSERT_TRUE(r.ok()) << r.output;
  const Bytes as = read_file(host("Café.as"));
  ASSERT_GE(as.size(), 26u);
  EXPECT_EQ(be32(as, 0), 0x00051600u);
  bool found_data = false;
  for (std::size_t i = 0; i < be16(as, 24); ++i) {
    if (be32(as, 26 + 12 * i) != 1) continue;
    const std::uint32_t offset = be32(as, 30 + 12 * i), length = be32(as, 34 + 12 * i);
    EXPECT_EQ(Bytes(as.begin() + offset, as.begin() + offset + length), data);
    found_data = true;
  }
  EXPECT_TRUE(found_data);
}

// get -r --dos-names takes a tree out under the window's 8.3 names, folders included,
// and a second run into the same folder replaces what the first wrote.
TEST_F(WholeDisk, DosNamesForWholeTrees) {
  const std::string image = peer_volume();
  for (int run = 0; run < 2; ++run) {
    CommandResult r = ferry(image, "get -r --dos-names Docs .");
    ASSERT_TRUE(r.ok()) << r.output;
  }
  EXPECT_TRUE(fs::is_regular_file(host("Docs/Café")));
  EXPECT_TRUE(fs::is_regular_file(host("Docs/Deep/Anameofe.xac")));
  EXPECT_TRUE(fs::is_regular_file(host("Docs/Deep/eitheror")));
  CommandResult r = ferry(image, "get -r -f --dos-names Docs .");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_TRUE(fs::is_regular_file(host("Docs/Café.m~r")));
}

// Full names both ways: accents in UTF-8, 31 characters, '/' on the Mac as ':' on the
// host and back; a host name longer than a Mac name is refused with nothing written.
TEST_F(WholeDisk, FullNamesTravelBothWays) {
  const std::string image = peer_volume();
  CommandResult r = ferry(image, "get -r Docs .");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_TRUE(fs::is_regular_file(host("Docs/Café")));
  EXPECT_TRUE(fs::is_regular_file(host("Docs/Deep/A name of exactly thirty-one ch")));
  EXPECT_TRUE(fs::is_regular_file(host("Docs/Deep/either:or")));
  const std::string built = fresh_image("names.img");
  r = ferry(built, "put -v Docs/Deep/either:or Docs/Café");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "copied\tDocs/Deep/either:or\teither/or\ncopied\tDocs/Café\tCafé\n");
  const std::string hls = listing(built);
  EXPECT_NE(hls.find(" either/or\n"), std::string::npos) << hls;
  EXPECT_NE(hls.find(" Caf\x8e\n"), std::string::npos) << hls;

  ASSERT_TRUE(write_file(host("A name of exactly thirty-two ch!"), bytes("x")));
  const Bytes before = read_file(built);
  r = ferry(built, "put 'A name of exactly thirty-two ch!'");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("31 characters"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(built), before);
}

// put -t makes UTF-8 Mac Roman and every host line end a CR; get -t gives LF lines in
// UTF-8 again. A character Mac Roman lacks names its file and line, and nothing is
// written.
TEST_F(WholeDisk, TextTravelsAsUtf8WithHostLineEnds) {
  const std::string image = fresh_image("text.img");
  const struct {
    const char* name;
    std::string host;
    std::string mac;
    std::string back;
  } cases[] = {
      {"lf.txt", "one\ntwo\n", "one\rtwo\r", "one\ntwo\n"},
      {"crlf.txt", "one\r\ntwo\r\n", "one\rtwo\r", "one\ntwo\n"},
      {"cr.txt", "one\rtwo", "one\rtwo", "one\ntwo"},
      {"accents.txt", "caf\xc3\xa9 \xe2\x82\xac\n\xc3\x85ngstr\xc3\xb6m e\xcc\x81\n",
       "caf\x8e \xdb\r\x81ngstr\x9am \x8e\r", "caf\xc3\xa9 \xe2\x82\xac\n\xc3\x85ngstr\xc3\xb6m \xc3\xa9\n"},
      {"mark.txt", "end\x1a", "end\x1a", "end\x1a"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(host(c.name), bytes(c.host)));
    CommandResult r = ferry(image, std::string("put -t ") + c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.output;
    const std::string out = dir_.file("hcopy.out");
    std::remove(out.c_str());
    r = run_hfs_on(image, std::string("hcopy -r :") + c.name + " " + shell_quote(out));
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(read_file(out), bytes(c.mac)) << c.name;
    fs::remove(host(c.name));
    r = ferry(image, std::string("get -t ") + c.name);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.output;
    EXPECT_EQ(read_file(host(c.name)), bytes(c.back)) << c.name;
  }
  ASSERT_TRUE(write_file(host("kanji.txt"), bytes("fine\nnot \xe6\x97\xa5\xe6\x9c\xac here\n")));
  const Bytes before = read_file(image);
  CommandResult r = ferry(image, "put -t lf.txt kanji.txt");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("kanji.txt: line 2"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image), before);
}

// put dates the Mac file as the host file; a new file takes the type and creator of its
// extension, an existing one keeps its own.
TEST_F(WholeDisk, PutTakesHostDatesAndTypesByExtension) {
  const std::string image = fresh_image("types.img");
  const struct {
    const char* name;
    const char* codes;
  } cases[] = {{"notes.txt", "TEXT/ttxt"}, {"pic.pict", "PICT/"}, {"arch.sit", "SIT!/SITx"},
               {"enc.hqx", "TEXT/BnHq"},  {"photo.JPG", "JPEG/"}, {"anim.gif", "GIFf/"},
               {"other.xyz", "TEXT/fery"}, {"plain", "TEXT/fery"}};
  std::string args = "put";
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file(host(c.name), bytes(c.name)));
    ASSERT_EQ(run_command("touch -d '2001-02-03 04:05:06 UTC' " + shell_quote(host(c.name))).status, 0);
    args += std::string(" ") + c.name;
  }
  CommandResult r = ferry(image, args);
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean(image);
  const std::string hls = listing(image);
  for (const auto& c : cases) {
    const std::size_t line = hls.find(std::string(" ") + c.name + "\n");
    ASSERT_NE(line, std::string::npos) << hls;
    const std::size_t start = hls.rfind('\n', line) + 1;
    const std::string text = hls.substr(start, line - start);
    EXPECT_NE(text.find(c.codes), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find("Feb  3  2001"), std::string::npos) << c.name << ": " << text;
  }
  // Replacing keeps the type; --type still sets it.
  ASSERT_TRUE(write_file(host("plain.txt"), bytes("new")));
  ASSERT_TRUE(ferry(image, "put --type ABCD --creator efgh plain.txt").ok());
  ASSERT_TRUE(ferry(image, "put plain.txt").ok());
  EXPECT_NE(listing(image).find("ABCD/efgh"), std::string::npos);
  // The help says where the codes come from.
  r = ferry(image, "put --help");
  EXPECT_NE(r.output.find("extension"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("--options"), std::string::npos) << r.output;
}

// A host path that is a symbolic link copies the file it names, dated as that file, not
// as the link.
TEST_F(WholeDisk, PutThroughALinkTakesTheDatesOfTheFileItNames) {
  const std::string image = fresh_image("link.img");
  ASSERT_TRUE(write_file(host("target.txt"), bytes("through the link")));
  ASSERT_EQ(run_command("touch -d '2001-02-03 04:05:06 UTC' " + shell_quote(host("target.txt"))).status, 0);
  ASSERT_EQ(run_command("ln -s target.txt " + shell_quote(host("link.txt"))).status, 0);
  ASSERT_EQ(run_command("touch -h -d '2011-07-08 09:10:11 UTC' " + shell_quote(host("link.txt"))).status, 0);
  CommandResult r = ferry(image, "put link.txt");
  ASSERT_TRUE(r.ok()) << r.output;
  const std::string hls = listing(image);
  const std::size_t line = hls.find(" link.txt\n");
  ASSERT_NE(line, std::string::npos) << hls;
  const std::size_t start = hls.rfind('\n', line) + 1;
  const std::string text = hls.substr(start, line - start);
  EXPECT_NE(text.find("Feb  3  2001"), std::string::npos) << text;
  EXPECT_NE(text.find(" 16 "), std::string::npos) << text;  // the bytes of the file named
}

// A ._NAME as macOS writes it (two entries; the Finder information running on into
// extended attributes) goes with NAME into one Mac file; a ._NAME alone makes a file
// without data fork; neither is copied as a file of its own.
TEST_F(WholeDisk, PutPairsMacOsAppleDoubleFilesWithTheirData) {
  const std::string image = fresh_image("macos.img");
  Bytes ad(3810 + 4, 0);
  put_be32(ad, 0, 0x00051607);
  put_be32(ad, 4, 0x00020000);
  const std::string filler = "Mac OS X        ";
  std::copy(filler.begin(), filler.end(), ad.begin() + 8);
  ad[25] = 2;
  put_be32(ad, 26, 9);
  put_be32(ad, 30, 50);
  put_be32(ad, 34, 3760);
  put_be32(ad, 38, 2);
  put_be32(ad, 42, 3810);
  put_be32(ad, 46, 4);
  const std::string codes = "APPLabcd";
  std::copy(codes.begin(), codes.end(), ad.begin() + 50);
  const std::string attr = "ATTR";
  std::copy(attr.begin(), attr.end(), ad.begin() + 84);
  std::copy(attr.begin(), attr.end(), ad.begin() + 3810);  // the resource fork: "ATTR"
  fs::create_directories(host("tree"));
  ASSERT_TRUE(write_file(host("tree/Tool"), bytes("data fork")));
  ASSERT_TRUE(write_file(host("tree/._Tool"), ad));
  ASSERT_TRUE(write_file(host("tree/._Lone"), ad));
  CommandResult r = ferry(image, "put -r -v tree/");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "copied\ttree/._Lone\tLone\ncopied\ttree/Tool\tTool\n");
  expect_clean(image);
  const std::map<std::string, Bytes> files = macbinaries(image);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& [path, data] : {std::pair<std::string, std::string>{":Tool", "data fork"}, {":Lone", ""}}) {
    const std::optional<MacFile> f = macbinary_decode(files.at(path));
    ASSERT_TRUE(f) << path;
    EXPECT_EQ(f->type + f->creator, codes) << path;
    EXPECT_EQ(f->data, bytes(data)) << path;
    EXPECT_EQ(f->resource, bytes("ATTR")) << path;
  }
}

// A host file longer than a fork's 32-bit length is refused before the volume changes,
// rather than copied as its length modulo 4 GiB.
TEST_F(WholeDisk, PutRefusesAFileLongerThanAForkCanBe) {
  const std::string image = fresh_image("big.img");
  ASSERT_EQ(run_command("truncate -s 4294967297 " + shell_quote(host("huge"))).status, 0);
  const Bytes before = read_file(image);
  CommandResult r = ferry(image, "put huge");
  fs::remove(host("huge"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("longer than a Mac fork"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image), before);
}

// put -r merges into the Mac folders already there: a file of the same name is
// replaced, the others stay; the Mac folders take the host folders' dates.
TEST_F(WholeDisk, PutRecursiveMergesIntoExistingFolders) {
  const std::string image = fresh_image("merge.img");
  fs::create_directories(host("Proj/Sub"));
  ASSERT_TRUE(write_file(host("Proj/a.txt"), bytes("first")));
  ASSERT_TRUE(write_file(host("Proj/Sub/b"), bytes("bee")));
  ASSERT_TRUE(ferry(image, "put -r Proj").ok());
  ASSERT_TRUE(write_file(host("Proj/a.txt"), bytes("second, longer")));
  fs::remove(host("Proj/Sub/b"));
  ASSERT_TRUE(write_file(host("Proj/Sub/c"), bytes("sea")));
  ASSERT_EQ(run_command("touch -d '1999-12-31 23:59:00 UTC' " + shell_quote(host("Proj/Sub"))).status, 0);
  CommandResult r = ferry(image, "put -r -v Proj");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "copied\tProj/Sub/c\tc\ncopied\tProj/a.txt\ta.txt\n");  // in name order
  expect_clean(image);
  const std::map<std::string, Bytes> files = macbinaries(image);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(macbinary_decode(files.at(":Proj:a.txt"))->data, bytes("second, longer"));
  EXPECT_EQ(macbinary_decode(files.at(":Proj:Sub:b"))->data, bytes("bee"));
  EXPECT_EQ(macbinary_decode(files.at(":Proj:Sub:c"))->data, bytes("sea"));
  const std::string hls = listing(image);
  EXPECT_NE(hls.find("Dec 31  1999 Sub\n"), std::string::npos) << hls;
  // And out again: the host folder takes the Mac folder's date.
  fs::remove_all(host("Proj"));
  ASSERT_TRUE(ferry(image, "get -r Proj .").ok());
  struct stat st {};
  ASSERT_EQ(::stat(host("Proj/Sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 946684740);
}

// Without --options, put reads no options file: a new file's type comes from its
// extension; with --options the window's default Finder applies.
TEST_F(WholeDisk, PutReadsTheOptionsFileOnlyWhenAsked) {
  const std::string image = fresh_image("options.img");
  fs::create_directories(dir_.file("config/ferrydisk"));
  // Finder-array mode, row 1 (TEXT/GEOL), stored as 3 x 1 + 2; the check sum adds the
  // eight numbers and the length of the empty path.
  ASSERT_TRUE(write_file(dir_.file("config/ferrydisk/ZUVEZ.OPT"),
                         std::string("DefaultFinder = \r\nConfirmDelete = 1\r\nConfirmReplace = 1\r\n"
                                     "CopyFinder = 2\r\nFullMacCopy = 1\r\nAutoNaming = 1\r\n"
                                     "AutoReset = 0\r\nBreakOnErr = 1\r\nnIndex = 5\r\nCheckSum = 12\r\n")));
  ASSERT_TRUE(write_file(host("one.sit"), bytes("1")));
  ASSERT_TRUE(write_file(host("two.sit"), bytes("2")));
  ASSERT_TRUE(ferry(image, "put one.sit").ok());
  ASSERT_TRUE(ferry(image, "put --options two.sit").ok());
  const std::string hls = listing(image);
  EXPECT_NE(hls.find("SIT!/SITx         0         1 "), std::string::npos) << hls;
  EXPECT_NE(hls.find("TEXT/GEOL"), std::string::npos) << hls;
}

// put -m -v prints a line per copied file as put -v does.
TEST_F(WholeDisk, PutMacBinaryVerbosePrintsCopiedLines) {
  const std::string image = fresh_image("mb.img");
  ASSERT_TRUE(write_file(host("a.bin"), macbinary_encode({"Alpha", "APPL", "abcd", bytes("data"), bytes("rsrc")})));
  CommandResult r = ferry(image, "put -m -v a.bin");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, "copied\ta.bin\tAlpha\n");
}

// rm -r deletes a folder with everything below it; the rest stays.
TEST_F(WholeDisk, RmRecursiveDeletesAFolderTree) {
  const std::string image = peer_volume();
  CommandResult r = ferry(image, "rm -r Docs");
  ASSERT_TRUE(r.ok()) << r.output;
  expect_clean(image);
  const std::string hls = listing(image);
  EXPECT_EQ(hls.find("Docs"), std::string::npos) << hls;
  EXPECT_NE(hls.find("Read Me"), std::string::npos) << hls;
  EXPECT_NE(hls.find("Empty Folder"), std::string::npos) << hls;
  EXPECT_EQ(ferry(image, "rm -r Docs").status, 1);
}

// get -m (as every get) never replaces what is no file of its own: a FIFO or a symbolic
// link at the destination stays, and the copy fails.
TEST_F(WholeDisk, GetMacBinaryLeavesAFifoOrLinkInTheWayAlone) {
  const std::string image = peer_volume();
  ASSERT_EQ(::mkfifo(host("fifo.bin").c_str(), 0644), 0);
  fs::create_symlink(dir_.file("victim"), host("link.bin"));
  for (const char* target : {"fifo.bin", "link.bin"}) {
    CommandResult r = ferry(image, std::string("get -m -o ") + target + " 'Read Me'");
    EXPECT_EQ(r.status, 1) << target << ": " << r.output;
  }
  EXPECT_TRUE(fs::is_fifo(host("fifo.bin")));
  EXPECT_TRUE(fs::is_symlink(host("link.bin")));
  EXPECT_FALSE(fs::exists(dir_.file("victim")));
}

}  // namespace
}  // namespace ferry::test

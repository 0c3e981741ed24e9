// ferry on DiskCopy 4.2 images (made here from hfsutils volumes, alone, with tag bytes and
// inside a MacBinary file) and the MFS fixture; ferry get -m and put -m against hcopy -m.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_tools.h"
#include "support/test_volume.h"
#include "support/macbinary.h"

namespace ferry::test {
namespace {

// The data starts right after this header, and the tag bytes, if there are some, follow the data.
constexpr std::size_t kDcHeader = 84;
constexpr std::uint32_t kSector = 512;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

using test::ferry_binary;

// The names in a folder, sorted by their bytes, separated by blanks.
std::string entries(const std::string& folder) {
  // directory_iterator gives the names in no fixed order, so they are sorted to be compared with a
  // fixed string. It leaves out "." and "..".
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Big-endian, with no check of the length: the four bytes from `at` must exist.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The DiskCopy checksum, written out here apart from the program's: each big-endian
// word added, then the sum rotated right by one bit.
std::uint32_t dc_sum(const std::uint8_t* p, std::size_t n) {
  std::uint32_t sum = 0;
  // Takes whole words only, so an odd last byte would be left out. Example: 00 01 00 02 adds 1 and
  // rotates to 80000000, then adds 2 and rotates to 40000001.
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    // The bit shifted out on the right comes back at the top. This makes the sum depend on the
    // order of the words, which plain addition would not.
    sum = sum >> 1 | sum << 31;
  }
  return sum;
}

// A DiskCopy 4.2 file of the raw sectors `raw`, with 12 tag bytes per sector when `tags`.
std::vector<std::uint8_t> diskcopy_of(const std::vector<std::uint8_t>& raw, const std::string& name,
                                      bool tags = false) {
  std::vector<std::uint8_t> f(kDcHeader, 0);
  // The name is stored as a length byte and its characters. It must be at most 63 bytes long,
  // because the data size follows at offset 64.
  f[0] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), f.begin() + 1);
  const std::uint32_t sectors = static_cast<std::uint32_t>(raw.size() / kSector);
  std::vector<std::uint8_t> tag_bytes =
      tags ? pattern_bytes(sectors * 12, 7) : std::vector<std::uint8_t>{};
  put32(f, 64, static_cast<std::uint32_t>(raw.size()));
  put32(f, 68, static_cast<std::uint32_t>(tag_bytes.size()));
  put32(f, 72, dc_sum(raw.data(), raw.size()));
  // The tag checksum leaves out the first sector's 12 bytes, and is 0 when there are no tags.
  put32(f, 76, tag_bytes.size() > 12 ? dc_sum(tag_bytes.data() + 12, tag_bytes.size() - 12) : 0);
  // Sizes other than 1.44 MB and 800 KB get 0, among them the 600-sector image made in the format
  // test.
  f[80] = sectors == 2880 ? 3 : sectors == 1600 ? 1 : 0;
  f[81] = 0x22;
  f[82] = 0x01;
  // Data before tags: parts_of finds both by adding up the sizes in this order.
  f.insert(f.end(), raw.begin(), raw.end());
  f.insert(f.end(), tag_bytes.begin(), tag_bytes.end());
  return f;
}

// What a DiskCopy file (at `offset` in its file) holds, checked independently.
struct DiskCopyParts {
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> tags;
  // Both flags start as false, so a file that parts_of gives up on fails the checksum tests.
  bool data_sum_ok = false;
  bool tag_sum_ok = false;
};

// offset is 128 for an image inside a MacBinary file. A file too short for the header returns with
// all parts empty; one too short for the sizes in its header returns with the header alone.
DiskCopyParts parts_of(const std::vector<std::uint8_t>& file, std::size_t offset = 0) {
  DiskCopyParts p;
  if (file.size() < offset + kDcHeader) return p;
  p.header.assign(file.begin() + offset, file.begin() + offset + kDcHeader);
  const std::uint32_t data = get32(p.header, 64), tags = get32(p.header, 68);
  // offset comes first and is a size_t, so where that has 64 bits two large sizes from the header
  // cannot wrap around in the sum.
  if (file.size() < offset + kDcHeader + data + tags) return p;
  auto at = file.begin() + static_cast<std::ptrdiff_t>(offset + kDcHeader);
  p.data.assign(at, at + data);
  p.tags.assign(at + data, at + data + tags);
  p.data_sum_ok = dc_sum(p.data.data(), p.data.size()) == get32(p.header, 72);
  // The test for more than 12 keeps tags - 12, which is unsigned, from wrapping when there are no
  // tags.
  p.tag_sum_ok = (tags > 12 ? dc_sum(p.tags.data() + 12, tags - 12) : 0) == get32(p.header, 76);
  return p;
}

// The header without its data checksum: what a write must leave alone.
std::vector<std::uint8_t> header_but_checksum(std::vector<std::uint8_t> header) {
  // Works on the copy passed by value. The tag checksum at offset 76 stays in, so a write that
  // changed it is noticed.
  put32(header, 72, 0);
  return header;
}

class FerryImages : public ::testing::Test {
 protected:
  // host_ is the folder ferry runs in. Images and helper files stay outside it in dir_, so a test
  // can list exactly what ferry wrote there.
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    host_ = dir_.file("host");
    ::mkdir(host_.c_str(), 0755);
    ::mkdir(dir_.file("config").c_str(), 0755);
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }

  CommandResult ferry(const std::string& image, const std::string& args) {
    // Relative names in args are looked up in host_. XDG_CONFIG_HOME points to an empty folder, so
    // the settings of whoever runs the tests do not change the results.
    return run_command("cd " + shell_quote(host_) +
                       " && XDG_CONFIG_HOME=" + shell_quote(dir_.file("config")) + " " +
                       shell_quote(ferry_binary()) + " " + shell_quote(image) + " " + args);
  }
  std::string host(const std::string& name) const { return host_ + "/" + name; }

  // A raw hfsutils volume of `sectors` holding "note" (data only) and "Both" (both forks).
  std::vector<std::uint8_t> raw_volume(std::uint32_t sectors) {
    // Each call makes this file anew and returns its bytes, so callers keep the vector and not the
    // path.
    const std::string raw = dir_.file("raw.img");
    std::string error;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns nothing.
    EXPECT_TRUE(make_hfs_image(raw, sectors, "Disk", &error)) << error;
    EXPECT_TRUE(write_file(dir_.file("note"), bytes("a note\r")));
    // A plain host file has no resource fork, so "Both" goes in as MacBinary: 5000 data bytes and
    // 3000 resource bytes, the sizes ls shows later.
    EXPECT_TRUE(write_file(dir_.file("both.bin"),
                           macbinary_encode({"Both", "APPL", "abcd", pattern_bytes(5000, 1),
                                             pattern_bytes(3000, 2)})));
    CommandResult r =
        run_hfs_on(raw, "hcopy -r " + shell_quote(dir_.file("note")) + " :note && hcopy -m " +
                            shell_quote(dir_.file("both.bin")) + " :Both");
    EXPECT_TRUE(r.ok()) << r.output;
    return read_file(raw);
  }
  // The volume of DiskCopy data as hfsutils sees it: `commands` run on a raw copy.
  CommandResult hfs_on_data(const std::vector<std::uint8_t>& data, const std::string& commands) {
    // A scratch copy: what the commands change here does not reach the DiskCopy image the data
    // came from.
    const std::string raw = dir_.file("readback.img");
    EXPECT_TRUE(write_file(raw, data));
    return run_hfs_on(raw, "cd " + shell_quote(dir_.path()) + " && " + commands);
  }

  TempDir dir_;
  std::string host_;
};

TEST_F(FerryImages, DiskCopyImagesListCopyOutAndTakeCopiesIn) {
  struct Case {
    const char* what;
    std::uint32_t sectors;
    bool tags;
    bool wrapped;  // inside a MacBinary file
  };
  const std::vector<Case> cases = {
      {"1.44 MB diskette", 2880, false, false},
      {"800 KB diskette with tags", 1600, true, false},
      {"1.44 MB diskette in MacBinary", 2880, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> dc = diskcopy_of(raw_volume(c.sectors), "Disk", c.tags);
    // A MacBinary header takes 128 bytes and the data fork follows at once, so the DiskCopy header
    // begins there.
    const std::size_t offset = c.wrapped ? 128 : 0;
    const std::vector<std::uint8_t> file =
        c.wrapped ? macbinary_encode({"Disk.image", "dImg", "dCpy", dc, {}}) : dc;
    // Recognised by its header, not its name.
    const std::string image = dir_.file(c.wrapped ? "disk.bin" : "disk.whatever");
    ASSERT_TRUE(write_file(image, file));

    CommandResult r = ferry(image, "ls");
    ASSERT_TRUE(r.ok()) << r.output;
    // The columns are the kind, the data fork's size, the resource fork's size and the name.
    EXPECT_EQ(r.output, "f\t5000\t3000\tBoth\nf\t7\t0\tnote\n");
    r = ferry(image, "info");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(r.output.substr(0, 5), "Disk\t");
    r = ferry(image, "get note -o note.txt");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(read_file(host("note.txt")), bytes("a note\r"));
    EXPECT_EQ(read_file(image), file) << "a read changes nothing";

    ASSERT_TRUE(write_file(host("new.dat"), pattern_bytes(20000, 3)));
    r = ferry(image, "put new.dat");
    ASSERT_TRUE(r.ok()) << r.output;
    const std::vector<std::uint8_t> after = read_file(image);
    // The new file goes into free sectors of the volume, so the image must not grow.
    ASSERT_EQ(after.size(), file.size());
    if (c.wrapped) {
      EXPECT_TRUE(std::equal(file.begin(), file.begin() + 128, after.begin()))
          << "the MacBinary header is left alone";
    }
    DiskCopyParts before_parts = parts_of(file, offset), parts = parts_of(after, offset);
    EXPECT_TRUE(parts.data_sum_ok) << "the data checksum is stored after the write";
    EXPECT_TRUE(parts.tag_sum_ok);
    EXPECT_EQ(parts.tags, before_parts.tags);
    EXPECT_EQ(header_but_checksum(parts.header), header_but_checksum(before_parts.header));
    // Without this, a put that wrote nothing would pass the comparisons above.
    EXPECT_NE(parts.data, before_parts.data);

    const std::string out = dir_.file("new.out");
    // The file is read back by hfsutils, so an error that ferry made alike in writing and reading
    // would still show.
    r = hfs_on_data(parts.data, "hcopy -r :new.dat " + shell_quote(out) + " && hls");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(read_file(out), pattern_bytes(20000, 3));
    r = ferry(image, "check");
    EXPECT_TRUE(r.ok()) << r.output;
  }
}

TEST_F(FerryImages, ADamagedChecksumIsAWarningAndAWriteMendsIt) {
  std::vector<std::uint8_t> dc = diskcopy_of(raw_volume(2880), "Disk");
  // Changes one bit in the top byte of the stored data checksum. The sectors stay right, so the
  // volume can still be listed.
  dc[72] ^= 0x40;
  const std::string image = dir_.file("damaged.dc42");
  ASSERT_TRUE(write_file(image, dc));
  CommandResult r = ferry(image, "ls");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_NE(r.output.find("wrong data checksum"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("f\t7\t0\tnote"), std::string::npos) << r.output;
  // The first and the last match are at the same place, so the text occurs once.
  EXPECT_EQ(r.output.find("wrong data checksum"), r.output.rfind("wrong data checksum"))
      << "one warning, however often the image is looked at";
  EXPECT_EQ(read_file(image), dc);

  // One byte is enough, since storing a file changes the volume and the checksum must then be
  // computed afresh.
  ASSERT_TRUE(write_file(host("x"), bytes("x")));
  r = ferry(image, "put x");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_TRUE(parts_of(read_file(image)).data_sum_ok);
  r = ferry(image, "ls");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output.find("checksum"), std::string::npos) << r.output;
}

TEST_F(FerryImages, CheckCountsADamagedChecksumAsAProblem) {
  std::vector<std::uint8_t> dc = diskcopy_of(raw_volume(2880), "Disk");
  const std::string image = dir_.file("checked.dc42");
  ASSERT_TRUE(write_file(image, dc));
  CommandResult r = ferry(image, "check");
  // The untouched image passes first, so the exit 1 below comes from the changed checksum alone.
  EXPECT_EQ(r.status, 0) << r.output;

  // Read before the bit is changed: this is the sum check should compute, while the header
  // afterwards holds a value that differs by 40000000.
  const std::uint32_t right = get32(dc, 72);
  dc[72] ^= 0x40;
  ASSERT_TRUE(write_file(image, dc));
  r = ferry(image, "check");
  EXPECT_EQ(r.status, 1) << r.output;
  char line[80];
  std::snprintf(line, sizeof line, "DiskCopy image: data checksum %08X, the header holds %08X\n",
                right, get32(dc, 72));
  EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
  // The newline in front pins the counts to the start of a line. The count of 1 shows that the
  // volume itself has no problems.
  EXPECT_NE(r.output.find("\n1 problems, 2 files, "), std::string::npos) << r.output;
  EXPECT_EQ(read_file(image), dc) << "check only reads";
}

TEST_F(FerryImages, TheMfsDiskCopyFixtureIsRefusedCleanly) {
  const std::string fixture = fixture_path("cp2-MCUS-mfs-dc42.img.bin");
  if (fixture.empty()) GTEST_SKIP() << "fixture not found";
  const std::string image = dir_.file("mfs.img.bin");
  const std::vector<std::uint8_t> original = read_file(fixture);
  // Works on a copy, because put and the other verbs could otherwise change the fixture.
  ASSERT_TRUE(write_file(image, original));
  ASSERT_TRUE(write_file(host("x"), bytes("x")));
  // Reading and writing verbs must give the same message and nothing else. "Anything" need not
  // exist, as the refusal comes before names are looked up.
  for (const char* args : {"ls", "info", "put x", "get -m Anything"}) {
    CommandResult r = ferry(image, args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.output;
    EXPECT_EQ(r.output,
              "This is an MFS volume (the flat Macintosh File System of the first Macs' 400K "
              "diskettes), not HFS; ferry reads HFS volumes only\n")
        << args;
  }
  EXPECT_EQ(read_file(image), original);
}

TEST_F(FerryImages, FormatWritesAndReformatsDiskCopyImages) {
  const std::string image = dir_.file("fresh.image");
  CommandResult r = ferry(image, "format --medium floppy --diskcopy --name Fresh");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(r.output, image + ": new 1.44 MB diskette (DiskCopy 4.2 image) \"Fresh\"\n");
  std::vector<std::uint8_t> file = read_file(image);
  ASSERT_EQ(file.size(), kDcHeader + 2880 * kSector);
  DiskCopyParts p = parts_of(file);
  EXPECT_EQ(std::string(p.header.begin() + 1, p.header.begin() + 1 + p.header[0]), "Fresh");
  // 2880 sectors are 1474560 bytes. With no tag bytes, the header and this size make up the whole
  // file checked above.
  EXPECT_EQ(get32(p.header, 64), 2880 * kSector);
  EXPECT_EQ(get32(p.header, 68), 0u);
  EXPECT_EQ(p.header[80], 3);  // 1440K
  EXPECT_EQ(p.header[81], 0x22);
  EXPECT_EQ(p.header[82], 0x01);
  EXPECT_EQ(p.header[83], 0x00);
  EXPECT_TRUE(p.data_sum_ok);
  r = hfs_on_data(p.data, "hls -a");
  EXPECT_TRUE(r.ok()) << r.output;
  EXPECT_TRUE(ferry(image, "check").ok());

  // Formatted again, it stays a DiskCopy image of its size.
  r = ferry(image, "format --name Again");
  ASSERT_TRUE(r.ok()) << r.output;
  file = read_file(image);
  ASSERT_EQ(file.size(), kDcHeader + 2880 * kSector);
  EXPECT_TRUE(parts_of(file).data_sum_ok);
  r = ferry(image, "info");
  EXPECT_EQ(r.output.substr(0, 6), "Again\t") << r.output;

  // Media it cannot be, and --diskcopy for other media, are refused without a change.
  r = ferry(image, "format --medium 44mb");
  EXPECT_EQ(r.status, 1) << r.output;
  // 44mb is a medium ferry knows, so the refusal with exit 1 is about this image; --diskcopy with
  // 88mb below contradicts itself and exits with 2.
  EXPECT_NE(r.output.find("keeps its size"), std::string::npos) << r.output;
  EXPECT_EQ(ferry(image, "format --medium 88mb --diskcopy").status, 2);
  const std::string tiny = dir_.file("tiny.image");
  std::vector<std::uint8_t> tiny_data = raw_volume(1600);
  // 600 sectors are 307200 bytes. The DiskCopy file is built after the cut, so its sizes and
  // checksum agree with the data and only the size stands against it.
  tiny_data.resize(600 * kSector);
  ASSERT_TRUE(write_file(tiny, diskcopy_of(tiny_data, "Disk")));
  const std::vector<std::uint8_t> tiny_before = read_file(tiny);
  r = ferry(tiny, "format");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("too small"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(tiny), tiny_before);
  // file holds the image as "Again" left it, so this covers both refused formats.
  EXPECT_EQ(read_file(image), file);

  // An 800K DiskCopy image is formatted at its size and stays one.
  const std::string eight = dir_.file("800k.image");
  ASSERT_TRUE(write_file(eight, diskcopy_of(raw_volume(1600), "Disk")));
  // No medium is named, so the 1600 sectors of the image itself decide the size.
  r = ferry(eight, "format --name Eight");
  ASSERT_TRUE(r.ok()) << r.output;
  ASSERT_EQ(read_file(eight).size(), kDcHeader + 1600 * kSector);
  EXPECT_TRUE(parts_of(read_file(eight)).data_sum_ok);
  EXPECT_EQ(ferry(eight, "info").output.substr(0, 6), "Eight\t");
  EXPECT_TRUE(ferry(eight, "check").ok());

  // A raw image becomes a DiskCopy image when asked.
  const std::string raw = dir_.file("raw.image");
  ASSERT_TRUE(write_file(raw, raw_volume(2880)));
  r = ferry(raw, "format --diskcopy");
  ASSERT_TRUE(r.ok()) << r.output;
  EXPECT_TRUE(parts_of(read_file(raw)).data_sum_ok);
  // The file grows by the 84 bytes of the header, while the volume keeps its 2880 sectors.
  EXPECT_EQ(read_file(raw).size(), kDcHeader + 2880 * kSector);
}

// MacBinary on the command line, with hfsutils' hcopy -m as the peer both ways.
class FerryMacBinary : public FerryImages {
 protected:
  void SetUp() override {
    FerryImages::SetUp();
    // GTEST_SKIP leaves only the base SetUp. Without this test the setup would go on and call
    // hfsutils that are not there.
    if (IsSkipped()) return;
    image_ = dir_.file("mac.img");
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
  }
  // Hides the two-argument form of the base class, and fixes the image to the one the hfs helpers
  // use.
  CommandResult ferry(const std::string& args) { return FerryImages::ferry(image_, args); }
  CommandResult hfs(const std::string& commands) {
    return run_hfs_on(image_, "cd " + shell_quote(dir_.path()) + " && " + commands);
  }
  // hcopy -m of Mac file `mac_path` to host file `out` (in the test folder).
  std::vector<std::uint8_t> hcopy_out(const std::string& mac_path, const std::string& out) {
    // Removes the output of an earlier call, so that a failed hcopy cannot pass off an old file as
    // its result.
    std::remove(dir_.file(out).c_str());
    CommandResult r = hfs("hcopy -m " + shell_quote(":" + mac_path) + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return read_file(dir_.file(out));
  }
  void hcopy_in(const std::string& file, const std::string& mac_path) {
    CommandResult r = hfs("hcopy -m " + shell_quote(file) + " " + shell_quote(":" + mac_path));
    // A failed ASSERT leaves this helper only; the test that called it runs on.
    ASSERT_TRUE(r.ok()) << r.output;
  }
  // Makes the image anew with the same size and name, so a file found afterwards must have come
  // from the step that follows.
  void fresh_volume() {
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, "Ferry", &error)) << error;
  }

  std::string image_;
};

TEST_F(FerryMacBinary, HcopyFilesRoundTripThroughFerryByteForByte) {
  // Sizes off the 128-byte blocks of MacBinary: 129 is one byte into a second block, and the empty
  // forks must add nothing.
  const std::vector<MacFile> files = {
      {"Both Forks", "APPL", "abcd", pattern_bytes(70000, 1), pattern_bytes(31920, 2)},
      {"empty", "TEXT", "ttxt", {}, {}},
      {"rsrc only", "rsrc", "RSED", {}, pattern_bytes(129, 3)},
  };
  for (const MacFile& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(write_file(dir_.file("in.bin"), macbinary_encode(f)));
    hcopy_in("in.bin", f.name);
    // The reference is hcopy's own output and not in.bin, so it holds the dates and flags that
    // hcopy gives the file.
    const std::vector<std::uint8_t> theirs = hcopy_out(f.name, "theirs.bin");

    // hcopy -m out, ferry put -m onto a fresh volume, hcopy -m out again: the same file,
    // dates and all.
    fresh_volume();
    ASSERT_TRUE(write_file(host("theirs.bin"), theirs));
    CommandResult r = ferry("put -m theirs.bin");
    ASSERT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(hcopy_out(f.name, "again.bin"), theirs);

    // ferry get -m writes what hcopy -m writes; hcopy -m takes it back in unchanged.
    r = ferry("get -m " + shell_quote(f.name));
    ASSERT_TRUE(r.ok()) << r.output;
    // Without -o the host file gets the Mac name and ".bin", blanks included: "Both Forks.bin".
    const std::vector<std::uint8_t> ours = read_file(host(f.name + ".bin"));
    EXPECT_EQ(ours, theirs);
    fresh_volume();
    hcopy_in(host(f.name + ".bin"), f.name);
    std::optional<MacFile> back = macbinary_decode(hcopy_out(f.name, "back.bin"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, f.data);
    EXPECT_EQ(back->resource, f.resource);
    EXPECT_EQ(back->type, f.type);
    EXPECT_EQ(back->creator, f.creator);
    EXPECT_TRUE(ferry("check").ok());
  }
}

TEST_F(FerryMacBinary, PutNamesFromTheHeaderIntoADirectoryAndReplaces) {
  ASSERT_TRUE(ferry("mkdir Docs").ok());
  // The colon separates names in a Mac path and cannot be part of one, so "Letter: draft" is
  // stored as "Letter_ draft".
  ASSERT_TRUE(write_file(host("any-name.bin"),
                         macbinary_encode({"Letter: draft", "TEXT", "ttxt", bytes("v1"), {}})));
  CommandResult r = ferry("put -m any-name.bin --to Docs");
  ASSERT_TRUE(r.ok()) << r.output;
  ASSERT_TRUE(write_file(host("v2.bin"), macbinary_encode({"Letter: draft", "TEXT", "ttxt",
                                                           bytes("v2"), bytes("r")})));
  r = ferry("put -m v2.bin --to Docs");
  ASSERT_TRUE(r.ok()) << r.output;
  r = ferry("ls Docs");
  // One line only: the second put replaced the first. The resource size of 1 belongs to v2, as v1
  // had no resource fork.
  EXPECT_EQ(r.output, "f\t2\t1\tLetter_ draft\n");
  std::optional<MacFile> back = macbinary_decode(hcopy_out("Docs:Letter_ draft", "l.bin"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, bytes("v2"));
  // A header name that looks like a side file's names a file of its own.
  ASSERT_TRUE(write_file(host("side.bin"),
                         macbinary_encode({"notes.m~r", "TEXT", "ttxt", bytes("n"), {}})));
  r = ferry("put -m side.bin");
  ASSERT_TRUE(r.ok()) << r.output;
  // The tab and the newline enclose the whole name, so a longer name that merely contains it does
  // not match.
  EXPECT_NE(ferry("ls").output.find("\tnotes.m~r\n"), std::string::npos);
  // A directory of the header's name is not replaced.
  ASSERT_TRUE(
      write_file(host("docs.bin"), macbinary_encode({"Docs", "TEXT", "ttxt", bytes("d"), {}})));
  r = ferry("put -m docs.bin");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Can not overwrite a directory!"), std::string::npos) << r.output;
}

TEST_F(FerryMacBinary, BadFilesAreRefusedBeforeAnythingIsWritten) {
  // The cases below are changed copies of this file, so that each has one thing wrong.
  const std::vector<std::uint8_t> good =
      macbinary_encode({"Good", "TEXT", "ttxt", pattern_bytes(1000), pattern_bytes(300)});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    const char* message;
  };
  std::vector<Case> cases;
  // At most 84 bytes of padding can follow the 300-byte resource fork up to 384, so taking 200
  // away cuts into the fork itself.
  cases.push_back(
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 200), "cut short"});
  cases.push_back({"shorter than a header",
                   std::vector<std::uint8_t>(good.begin(), good.begin() + 100), "cut short"});
  {
    std::vector<std::uint8_t> lying =
        macbinary_encode({"Lie", "TEXT", "ttxt", pattern_bytes(5000000), {}});
    lying.resize(128 + 256);  // the header claims 5 MB, the file holds 256 bytes
    cases.push_back({"lying length", lying, "cut short"});
  }
  {
    std::vector<std::uint8_t> crc = good;
    crc[70] ^= 1;  // the creator changed under the CRC
    cases.push_back({"bad CRC", crc, "CRC"});
  }
  {
    // A MacBinary I header (no version, no CRC) without a name.
    std::vector<std::uint8_t> unnamed = good;
    // Clearing these bytes takes away the version and the CRC. With them, the changed name length
    // would be refused for its CRC and the name test not reached.
    std::fill(unnamed.begin() + 99, unnamed.begin() + 128, 0);
    unnamed[1] = 0;
    cases.push_back({"empty name", unnamed, "name"});
  }
  // 300 characters are more than a 128-byte header, so the file is refused for what it holds and
  // not as cut short.
  cases.push_back({"plain text", bytes(std::string(300, 'x')), "not a MacBinary file"});
  // A name the volume cannot hold whole is refused, not cut.
  cases.push_back({"name of 32 characters",
                   macbinary_encode({std::string(32, 'L'), "TEXT", "ttxt", pattern_bytes(10), {}}),
                   "31 characters"});
  cases.push_back({"NUL in the name",
                   macbinary_encode({std::string("nul\0name", 8), "TEXT", "ttxt", pattern_bytes(10), {}}),
                   "name"});

  // Contents and time are taken once before the loop and compared once after it, so they cover
  // every refused put.
  const std::vector<std::uint8_t> before = read_file(image_);
  struct stat st_before {};
  ::stat(image_.c_str(), &st_before);
  ASSERT_TRUE(write_file(host("good.bin"), good));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_file(host("bad.bin"), c.file));
    // The good file first: it is not put either.
    CommandResult r = ferry("put -m good.bin bad.bin");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The message must name the file at fault, since two are given.
    EXPECT_NE(r.output.find("bad.bin"), std::string::npos) << r.output;
  }
  struct stat st_after {};
  ::stat(image_.c_str(), &st_after);
  EXPECT_EQ(read_file(image_), before);
  EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
  EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
  // A host file that does not exist, and --type or --creator beside -m, whose header already
  // carries both, end with exit 2 and not 1.
  EXPECT_EQ(ferry("put -m missing.bin").status, 2);
  EXPECT_EQ(ferry("put -m --type TEXT --creator ttxt good.bin").status, 2);
  // 31 characters fit.
  const std::string longest(31, 'L');
  ASSERT_TRUE(write_file(host("longest.bin"),
                         macbinary_encode({longest, "TEXT", "ttxt", pattern_bytes(10), {}})));
  CommandResult r = ferry("put -m longest.bin");
  ASSERT_TRUE(r.ok()) << r.output;
  // The whole listing is compared, so it also shows that good.bin never reached the volume.
  EXPECT_EQ(ferry("ls").output, "f\t10\t0\t" + longest + "\n");
}

TEST_F(FerryMacBinary, GetNamesStayInTheFolderAndFailuresLeaveNoFile) {
  // Names that are legal on a Mac but awkward on the host: a slash, the parent folder, a carriage
  // return and a leading dash.
  const std::vector<std::string> names = {"a/b", "..", "Icon\r", "-dash"};
  for (const std::string& n : names) {
    ASSERT_TRUE(
        write_file(dir_.file("f.bin"), macbinary_encode({n, "TEXT", "ttxt", bytes(n), {}})));
    hcopy_in("f.bin", n);
  }
  ::mkdir(host("out").c_str(), 0755);
  // The "--" makes -dash a name and not an option. In C++ the two backslashes are one, so ferry
  // gets Icon, a backslash and an r, and has to take that as the carriage return.
  CommandResult r = ferry("get -m -- a/b .. 'Icon\\r' -dash out");
  ASSERT_TRUE(r.ok()) << r.output;
  // The slash and the carriage return become "_", and ".." with ".bin" becomes "...bin", an
  // ordinary name. In byte order "-" comes before ".", then capitals, then small letters.
  EXPECT_EQ(entries(host("out")), "-dash.bin ...bin Icon_.bin a_b.bin");
  EXPECT_EQ(entries(host_), "out") << "nothing beside the folder";
  std::optional<MacFile> f = macbinary_decode(read_file(host("out/a_b.bin")));
  ASSERT_TRUE(f);
  // Only the host name was changed; the header keeps the Mac name, so putting the file back
  // restores it.
  EXPECT_EQ(f->name, "a/b");

  r = ferry("get -m a/b -o exact.name");
  ASSERT_TRUE(r.ok()) << r.output;
  // With -o the name is taken as given, without ".bin".
  EXPECT_TRUE(file_exists(host("exact.name")));
  EXPECT_EQ(ferry("get -m a/b -o ..").status, 2);
  EXPECT_EQ(ferry("get -m -f a/b").status, 2);

  // A folder where the file would go: refused, and no temporary file stays behind.
  ::mkdir(host("blocked").c_str(), 0755);
  ::mkdir(host("blocked/a_b.bin").c_str(), 0755);
  r = ferry("get -m a/b blocked");
  EXPECT_EQ(r.status, 1) << r.output;
  // The folder that stood in the way is still the single entry.
  EXPECT_EQ(entries(host("blocked")), "a_b.bin");
  r = ferry("get -m nothing-here out");
  EXPECT_EQ(r.status, 1) << r.output;
  // The same four names as before: a file missing on the volume leaves nothing in the target
  // folder.
  EXPECT_EQ(entries(host("out")), "-dash.bin ...bin Icon_.bin a_b.bin");
}

}  // namespace
}  // namespace ferry::test

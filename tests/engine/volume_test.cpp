// The engine's typed interface on images hformat makes, its changes read back with hls
// and hcopy: opening with the image lock, listing and lookup, directories, deletion,
// renames and moves, attributes, copies both ways, batches, the check and the format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/volume.h"
#include "support/image_tools.h"
#include "support/macbinary.h"

namespace ferry::engine {
namespace {

using test::read_file;
using test::run_hfs_on;
using test::shell_quote;
using test::write_file;

// Runs a Volume against scratch images and compares what it reports with what hfsutils reads from
// the same image. A typical test has hfsutils lay out the image, opens a handle in an inner scope,
// makes changes and checks their faults, then leaves the scope and reads the result back with hls
// or hcopy. The scope matters: a handle open for writing holds the image lock, which keeps
// hfsutils out, and its end also writes an open batch. Images and host files share one temporary
// directory per test, so a name used twice in a test refers to the same file.
FourCC code(const char (&text)[5]) { return {std::uint8_t(text[0]), std::uint8_t(text[1]), std::uint8_t(text[2]), std::uint8_t(text[3])}; }

// Options other than the access keep their defaults.
OpenOptions access_of(Access access) {
  OpenOptions o;
  o.access = access;
  return o;
}

// A literal reaches this through std::string, so it ends at its first zero byte; content holding
// zeros has to be built as a vector instead. Control characters pass unchanged: "a\r\nb\r\nc\x1a"
// gives 8 bytes.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The helpers that return a value check with EXPECT, because gtest's ASSERT macros work only in
// functions returning void. A helper that fails therefore still returns, and the test goes on with
// what it got.
class EngineVolumeTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so a machine without hfsutils
  // reports skipped tests rather than failed ones.
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  }

  // A diskette hformat makes, with what `commands` (hfsutils, on it mounted) put there.
  std::string make_image(const std::string& file, const std::string& name,
                         const std::string& commands = "") {
    const std::string path = dir_.file(file);
    std::string why;
    // 2880 sectors of 512 bytes make 1,474,560 bytes, the size that the tests about room and about
    // formatting count on.
    EXPECT_TRUE(test::make_hfs_image(path, 2880, name, &why)) << why;
    if (!commands.empty()) {
      // The commands are one shell line, so a caller joins them with && to stop at the first that
      // fails and quotes host paths with shell_quote.
      const test::CommandResult r = run_hfs_on(path, commands);
      EXPECT_TRUE(r.ok()) << r.output;
    }
    return path;
  }

  std::string host_file(const std::string& name, const std::vector<std::uint8_t>& content) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(write_file(path, content));
    return path;
  }

  // The data fork of Mac file `mac_path` (":Dir:File") as hcopy -r reads it.
  std::vector<std::uint8_t> hfs_data(const std::string& image, const std::string& mac_path) {
    // The output file is reused by later calls in the same test; its content is returned by value,
    // so an earlier result stays valid.
    const std::string out = dir_.file("hcopy.out");
    const test::CommandResult r =
        run_hfs_on(image, "hcopy -r " + shell_quote(mac_path) + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return read_file(out);
  }

  std::string hls(const std::string& image, const std::string& args) {
    const test::CommandResult r = run_hfs_on(image, "hls " + args);
    EXPECT_TRUE(r.ok()) << r.output;
    return r.output;
  }

  // A failed open is recorded here but doesn't end the test, so the caller has to assert the
  // returned pointer before using it.
  static std::unique_ptr<Volume> open_ok(const std::string& image, Access access = Access::read_write) {
    Result<std::unique_ptr<Volume>> v = Volume::open(image, access_of(access));
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message);
    return v.ok() ? std::move(*v) : nullptr;
  }

  test::TempDir dir_;
};

// Besides the values read, this checks that a read-only session leaves the image's modification
// time alone.
TEST_F(EngineVolumeTest, InfoListAndLookupShowWhatHfsutilsWrote) {
  const std::string text = dir_.file("a.txt");
  ASSERT_TRUE(write_file(text, std::string("hello\n")));
  const std::string image = make_image("v.img", "Engine",
      "hmkdir :Docs && hcopy -r " + shell_quote(text) + " :Docs:a.txt && "
      "hattrib -t TEXT -c ttxt :Docs:a.txt");
  // Taken after hfsutils has finished with the image and before the handle opens it, so a later
  // difference can come only from the session in between.
  struct stat before {};
  ASSERT_EQ(::stat(image.c_str(), &before), 0);
  {
    auto v = open_ok(image, Access::read_only);
    ASSERT_TRUE(v);
    Result<VolumeInfo> info = v->info();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->name, "Engine");
    EXPECT_GT(info->total_sectors, info->free_sectors);
    EXPECT_GT(info->free_sectors, 0u);
    EXPECT_EQ(info->block_size, 512u);
    // With blocks of 512 bytes a block is one sector, so the two counts have to agree.
    EXPECT_EQ(info->allocation_blocks, info->total_sectors);
    EXPECT_FALSE(info->wraps_hfs_plus);
    // The image was opened with read_only access, and the volume reports that as write protection.
    EXPECT_TRUE(info->write_protected);

    Result<std::vector<Entry>> root = v->list({});
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(root->size(), 1u);
    EXPECT_EQ((*root)[0].name, "Docs");
    EXPECT_EQ((*root)[0].kind, Kind::directory);
    EXPECT_EQ((*root)[0].data_size, 1u);  // its entries

    Result<std::vector<Entry>> docs = v->list({"Docs"});
    ASSERT_TRUE(docs.ok());
    ASSERT_EQ(docs->size(), 1u);
    const Entry& a = (*docs)[0];
    EXPECT_EQ(a.kind, Kind::file);
    EXPECT_EQ(a.name, "a.txt");
    // "hello\n" is 6 bytes, and hcopy -r stores them unconverted in the data fork, leaving the
    // resource fork empty.
    EXPECT_EQ(a.data_size, 6u);
    EXPECT_EQ(a.resource_size, 0u);
    EXPECT_EQ(a.type, code("TEXT"));
    EXPECT_EQ(a.creator, code("ttxt"));
    // Links the two listings: the parent ID held by the file is the ID the root listing gave for
    // Docs.
    EXPECT_EQ(a.parent, (*root)[0].id);
    EXPECT_NE(a.id, 0u);
    EXPECT_NE(a.modified, 0u);

    // The catalog's case folding finds the entry whatever its case.
    Result<Entry> found = v->lookup({"docs", "A.TXT"});
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found->name, "a.txt");
    EXPECT_EQ(found->id, a.id);
  }
  // The handle is gone by now, so a write made while closing would show here as well.
  struct stat after {};
  ASSERT_EQ(::stat(image.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  // Seconds alone would miss a write made within the same second as the first stat.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(EngineVolumeTest, LookupFailuresSayWhatIsWrong) {
  const std::string text = host_file("f", bytes("x"));
  const std::string image = make_image("v.img", "Look", "hcopy -r " + shell_quote(text) + " :f");
  auto v = open_ok(image, Access::read_only);
  ASSERT_TRUE(v);
  // In order: a name not in the root; a path that goes on below a file; an empty path, which names
  // no entry; and a name of 32 characters, one over the 31 that HFS allows.
  const struct {
    MacPath path;
    Fault fault;
  } cases[] = {
      {{"missing"}, Fault::not_found},
      {{"f", "inside"}, Fault::not_directory},
      {{}, Fault::usage},
      {{std::string(32, 'n')}, Fault::usage},
  };
  for (const auto& c : cases) {
    Result<Entry> r = v->lookup(c.path);
    // Has to be an ASSERT, since the lines below read the error, which a successful result doesn't
    // have.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().fault, c.fault) << r.error().message;
    EXPECT_FALSE(r.error().message.empty());
  }
}

// The steps build on one another. A:one becomes A:two, moves to B:two, and then B itself moves
// into A:New under the name Inner, so the file ends at A:New:Inner:two. The refused calls in
// between must leave that tree as it is, which the check and the hls listings confirm.
TEST_F(EngineVolumeTest, DirectoriesRenamesMovesAndDeletionsReadBackWithHls) {
  const std::string text = host_file("t", bytes("text"));
  const std::string image = make_image("v.img", "Tree",
      "hmkdir :A && hmkdir :B && hcopy -r " + shell_quote(text) + " :A:one && hcopy -r " +
      shell_quote(text) + " :gone");
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->make_directory({"A", "New"}).ok());
    // The same call a second time: an existing directory is a fault, not a success.
    EXPECT_EQ(v->make_directory({"A", "New"}).error().fault, Fault::name_taken);
    EXPECT_EQ(v->make_directory({"Nowhere", "New"}).error().fault, Fault::not_found);
    EXPECT_EQ(v->make_directory({std::string(32, 'd')}).error().fault, Fault::usage);
    EXPECT_TRUE(v->rename({"A", "one"}, "two").ok());
    EXPECT_TRUE(v->move({"A", "two"}, {"B"}).ok());
    // The last argument gives the directory its new name during the move; its content goes with
    // it.
    EXPECT_TRUE(v->move({"B"}, {"A", "New"}, "Inner").ok());
    // New lies inside A, so this move would cut the branch off from the root.
    EXPECT_EQ(v->move({"A"}, {"A", "New"}).error().fault, Fault::into_itself);
    EXPECT_EQ(v->remove_directory({"A"}).error().fault, Fault::not_empty);
    EXPECT_EQ(v->remove_directory({"gone"}).error().fault, Fault::not_directory);
    EXPECT_EQ(v->remove_file({"A"}).error().fault, Fault::is_directory);
    EXPECT_TRUE(v->remove_file({"gone"}).ok());
    EXPECT_EQ(v->remove_file({"gone"}).error().fault, Fault::not_found);
    EXPECT_TRUE(v->make_directory({"Empty"}).ok());
    EXPECT_TRUE(v->remove_directory({"Empty"}).ok());
    Result<CheckReport> check = v->check();
    ASSERT_TRUE(check.ok());
    // The message after << is evaluated only when the expectation fails, so front() isn't called
    // on an empty list.
    EXPECT_TRUE(check->problems.empty()) << check->problems.front();
    // Of the two files hfsutils put there, the one named gone was deleted and the other only
    // moved.
    EXPECT_EQ(check->files, 1u);
    EXPECT_EQ(check->directories, 4u);  // the root, A, New, Inner
  }
  EXPECT_EQ(hls(image, "-1"), "A\n");
  EXPECT_EQ(hls(image, "-1 :A"), "New\n");
  EXPECT_EQ(hls(image, "-1 :A:New"), "Inner\n");
  EXPECT_EQ(hls(image, "-1 :A:New:Inner"), "two\n");
  EXPECT_EQ(hfs_data(image, ":A:New:Inner:two"), bytes("text"));
}

TEST_F(EngineVolumeTest, MoveOverAFileReplacesItOnlyWhenAsked) {
  const std::string one = host_file("one", bytes("one"));
  const std::string two = host_file("two", bytes("two"));
  const std::string image = make_image("v.img", "Mv",
      "hcopy -r " + shell_quote(one) + " :one && hcopy -r " + shell_quote(two) + " :two");
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    // rename has no way to ask for replacement here, so a name in use is refused and both files
    // stay for the move below.
    EXPECT_EQ(v->rename({"one"}, "two").error().fault, Fault::name_taken);
    // The empty path is the root as destination, "two" the new name, and true asks for the file
    // already there to be replaced.
    EXPECT_TRUE(v->move({"one"}, {}, "two", true).ok());
  }
  EXPECT_EQ(hls(image, "-1"), "two\n");
  // The name is the old target's but the content is the moved file's, which tells a real
  // replacement from a move that merely dropped its source.
  EXPECT_EQ(hfs_data(image, ":two"), bytes("one"));
}

TEST_F(EngineVolumeTest, AttributesAndTheLockOfAFile) {
  const std::string text = host_file("t", bytes("x"));
  const std::string image = make_image("v.img", "Attr", "hmkdir :D && hcopy -r " + shell_quote(text) + " :f");
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    AttributeChanges c;
    c.type = code("APPL");
    c.creator = code("abcd");
    c.set_flags = 0x4000;  // invisible
    c.locked = true;
    // Above 2,147,483,647, the largest signed 32-bit value, so a date passed through a signed type
    // on its way to the catalog or back would come out wrong.
    c.modified = 3'000'000'000u;
    ASSERT_TRUE(v->set_attributes({"f"}, c).ok());
    Result<Entry> f = v->lookup({"f"});
    ASSERT_TRUE(f.ok());
    // Compares the one bit that was set, so other Finder flags don't affect the result.
    EXPECT_EQ(f->finder_flags & 0x4000, 0x4000);
    EXPECT_TRUE(f->locked);
    EXPECT_EQ(f->modified, 3'000'000'000u);
    // The lock is tried in three ways: deleting the file, renaming it and copying over it. Each
    // has to fail with the same fault, so that a front end can treat them alike.
    EXPECT_EQ(v->remove_file({"f"}).error().fault, Fault::locked);
    EXPECT_EQ(v->rename({"f"}, "g").error().fault, Fault::locked);
    CopyRequest over;
    over.mac_name = "f";
    over.host_path = text;
    EXPECT_EQ(v->copy_from_host(over).error().fault, Fault::locked);

    AttributeChanges dir_changes;
    dir_changes.type = code("TEXT");
    // Type and creator belong to files, so giving a type to a directory is a wrong request rather
    // than a failure of the volume.
    EXPECT_EQ(v->set_attributes({"D"}, dir_changes).error().fault, Fault::usage);
  }
  // The file was made invisible above, and hls needs -a to show invisible files.
  EXPECT_NE(hls(image, "-la").find("APPL/abcd"), std::string::npos) << hls(image, "-la");
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    // The second argument overrides the lock; without it the same call was refused in the first
    // session.
    EXPECT_TRUE(v->remove_file({"f"}, true).ok());
  }
  EXPECT_EQ(hls(image, "-1"), "D\n");
}

TEST_F(EngineVolumeTest, CopiesBothWaysInEachModeAndFork) {
  const std::vector<std::uint8_t> data = test::pattern_bytes(100'000, 3);
  const std::string host = host_file("big.bin", data);
  // Mixes both host line endings, CR LF and a bare LF, and leaves the last line without one, so
  // that the text conversion has to handle all three cases.
  const std::string lines = host_file("lines.txt", bytes("a\r\nb\nc"));
  const std::string image = make_image("v.img", "Copy", "hmkdir :In");
  // Declared outside the handle's scope because the progress callback fills it by reference and it
  // is examined after the volume has closed.
  std::vector<int> percents;
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    CopyRequest put;
    put.mac_dir = {"In"};
    put.mac_name = "big";
    put.host_path = host;
    put.type = code("BINA");
    put.creator = code("fery");
    put.progress = [&percents](int p) { percents.push_back(p); };
    ASSERT_TRUE(v->copy_from_host(put).ok());
    CopyRequest text;
    text.mode = CopyMode::text;
    text.mac_name = "lines";
    text.host_path = lines;
    ASSERT_TRUE(v->copy_from_host(text).ok());

    Result<Entry> big = v->lookup({"In", "big"});
    ASSERT_TRUE(big.ok());
    // The default mode copies bytes as they are, so the size on the volume equals the host file's
    // 100,000.
    EXPECT_EQ(big->data_size, data.size());
    EXPECT_EQ(big->type, code("BINA"));

    CopyRequest get;
    get.mac_dir = {"In"};
    get.mac_name = "big";
    get.host_path = dir_.file("back.bin");
    ASSERT_TRUE(v->copy_to_host(get).ok());
    EXPECT_EQ(read_file(get.host_path), data);
    // The request is reused, so each field that differs has to be set again: clearing mac_dir goes
    // back to the root, where the text file was put.
    get.mode = CopyMode::text;
    get.mac_dir = {};
    get.mac_name = "lines";
    get.host_path = dir_.file("lines.back");
    ASSERT_TRUE(v->copy_to_host(get).ok());
    // Text mode adds the end-of-file mark.
    EXPECT_EQ(read_file(get.host_path), bytes("a\r\nb\r\nc\x1a"));
  }
  EXPECT_EQ(hfs_data(image, ":In:big"), data);
  // What the volume holds between the two text copies: CR LF and LF have both become a single CR,
  // and no end-of-file mark is stored. The mark is added on the way out.
  EXPECT_EQ(hfs_data(image, ":lines"), bytes("a\rb\rc"));
  EXPECT_NE(hls(image, "-l :In").find("BINA/fery"), std::string::npos);
  ASSERT_FALSE(percents.empty());
  // is_sorted accepts equal neighbours, so a percentage may be reported twice but may not go back.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << ::testing::PrintToString(percents);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
}

// Takes a file with two forks out to side files and back in under another name, then has hcopy
// pack the copy as MacBinary. Whatever was lost on the way, data, resource, type or creator, shows
// in that last decoding.
TEST_F(EngineVolumeTest, FullMacCopyGoesThroughTheThreeSideFiles) {
  test::MacFile file;
  file.name = "App";
  file.type = "APPL";
  file.creator = "Wxyz";
  // The forks differ in length and pattern, so swapping them anywhere on the way would be noticed.
  file.data = test::pattern_bytes(3000, 1);
  file.resource = test::pattern_bytes(5000, 2);
  const std::string bin = host_file("app.bin", test::macbinary_encode(file));
  const std::string image = make_image("v.img", "Full", "hcopy -m " + shell_quote(bin) + " :App");
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    CopyRequest get;
    get.fork = Fork::full;
    get.mac_name = "App";
    get.host_path = dir_.file("APP");
    ASSERT_TRUE(v->copy_to_host(get).ok());
    EXPECT_EQ(read_file(dir_.file("APP.m~")), file.data);
    EXPECT_EQ(read_file(dir_.file("APP.m~r")), file.resource);
    // The Finder side file is the type followed by the creator, 4 bytes each, with nothing around
    // them.
    EXPECT_EQ(read_file(dir_.file("APP.m~f")), bytes("APPLWxyz"));

    // Keeps the fork and the host path, so the copy in reads the side files that the copy out has
    // just written.
    CopyRequest put = get;
    put.mac_name = "Copy";
    ASSERT_TRUE(v->copy_from_host(put).ok());
  }
  const std::string out = dir_.file("copy.bin");
  const test::CommandResult r = run_hfs_on(image, "hcopy -m :Copy " + shell_quote(out));
  ASSERT_TRUE(r.ok()) << r.output;
  std::optional<test::MacFile> back = test::macbinary_decode(read_file(out));
  // Decoding yields an empty optional for data it can't read, so this has to hold before back is
  // used.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, file.data);
  EXPECT_EQ(back->resource, file.resource);
  EXPECT_EQ(back->type, "APPL");
  EXPECT_EQ(back->creator, "Wxyz");
}

// The full Mac copy for a front end that writes its host files itself: the side files
// in their order, named from the base, with their lengths and bytes; every one handed
// over whatever became of the one before; the Finder side file of a file without type
// and creator written as its 8 zero bytes, or left out when asked.
TEST_F(EngineVolumeTest, FullMacCopyOutHandsEverySideFileToItsWriter) {
  test::MacFile file;
  file.name = "App";
  file.type = "APPL";
  file.creator = "Wxyz";
  file.data = test::pattern_bytes(20000, 1);  // more than one piece
  file.resource = test::pattern_bytes(5000, 2);
  const std::string bin = host_file("app.bin", test::macbinary_encode(file));
  const std::string image = make_image("v.img", "Full", "hcopy -m " + shell_quote(bin) + " :App");
  auto v = open_ok(image, Access::read_write);
  ASSERT_TRUE(v);
  // export_full_copy takes the directory by its ID; a handle just opened stands in the root.
  const Result<std::uint32_t> root = v->working_directory();
  ASSERT_TRUE(root.ok());

  // One side file as the writer saw it. The defaulted comparison covers fork, name, length and
  // bytes, so comparing two lists also checks the order.
  struct Handed {
    Fork fork;
    std::string host_name;
    std::uint32_t length;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Handed&) const = default;
  };
  // Collects what each side file gets; `refuse` names the one the writer fails, after
  // taking its first piece.
  const auto export_all = [&](bool blank_finder_file, std::optional<Fork> refuse,
                              std::vector<Handed>& handed) {
    // Cleared on each run, so the counts below belong to that run alone.
    handed.clear();
    return v->export_full_copy(*root, "App", "Sub/APP",
        [&](const Volume::SideFile& side, const Volume::SideFill& fill) {
          Handed h{side.fork, side.host_name, side.length, {}};
          // An empty optional equals no fork, so passing nullopt means that nothing is refused.
          const bool stop = refuse == side.fork;
          // The sink gathers the pieces, which is why the 20,000-byte fork still compares whole.
          // Returning false ends the filling after the piece just taken.
          const Status sent = fill([&](const std::uint8_t* b, std::size_t n) {
            h.bytes.insert(h.bytes.end(), b, b + n);
            return !stop;
          });
          // A sink that stops early isn't an error of the fill itself; the refusal reaches the
          // copy through the false returned below.
          EXPECT_TRUE(sent.ok());
          // Recorded even when refused, so a run with a failing side file still counts three.
          handed.push_back(std::move(h));
          return !stop;
        },
        blank_finder_file);
  };
  std::vector<Handed> handed;
  ASSERT_TRUE(export_all(true, std::nullopt, handed).ok());
  const std::vector<Handed> whole = {
      {Fork::data, "Sub/APP.m~", 20000, file.data},
      {Fork::resource, "Sub/APP.m~r", 5000, file.resource},
      {Fork::finder_info, "Sub/APP.m~f", 8, bytes("APPLWxyz")},
  };
  EXPECT_EQ(handed, whole);

  // A side file the writer fails: the others are still handed over, and the copy
  // answers with the first that failed.
  for (Fork refused : {Fork::data, Fork::resource}) {
    const Status failed = export_all(true, refused, handed);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().fault, Fault::host);
    // The colon matters: "Sub/APP.m~" begins the names of the other side files too, and only with
    // the colon does it identify the data fork's.
    EXPECT_NE(failed.error().message.find(refused == Fork::data ? "Sub/APP.m~:" : "Sub/APP.m~r:"),
              std::string::npos) << failed.error().message;
    ASSERT_EQ(handed.size(), 3u);
    // The Finder side file comes last, so finding it complete shows that the copy went on past the
    // failed one.
    EXPECT_EQ(handed[2], whole[2]);
  }

  // Without type and creator: 8 zero bytes, or no Finder side file.
  AttributeChanges blank;
  // A FourCC of four zero bytes is a change to blank, unlike an attribute left unset.
  blank.type = FourCC{};
  blank.creator = FourCC{};
  ASSERT_TRUE(v->set_attributes({"App"}, blank).ok());
  ASSERT_TRUE(export_all(true, std::nullopt, handed).ok());
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[2].bytes, std::vector<std::uint8_t>(8, 0));
  // With false the Finder side file is left out altogether, while the two forks are handed over as
  // before.
  ASSERT_TRUE(export_all(false, std::nullopt, handed).ok());
  EXPECT_EQ(handed, (std::vector<Handed>{whole[0], whole[1]}));

  // A file the directory does not hold: the volume's failure, nothing handed over.
  handed.clear();
  bool called = false;
  // The assignment inside the return records the call and answers success at once, so the writer
  // itself can't be the reason for the failure.
  const Status missing = v->export_full_copy(*root, "Missing", "MISSING",
      [&](const Volume::SideFile&, const Volume::SideFill&) { return called = true; });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "File transfer error.");
  EXPECT_FALSE(called);
}

TEST_F(EngineVolumeTest, ACopyThatDoesNotFitChangesNothing) {
  // 2,000,000 bytes against the 1,474,560 of the whole diskette image.
  const std::string host = host_file("huge", test::pattern_bytes(2'000'000));
  const std::string image = make_image("v.img", "Full");
  const std::string before = hls(image, "-la");
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    CopyRequest put;
    put.mac_name = "huge";
    put.host_path = host;
    Status s = v->copy_from_host(put);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().fault, Fault::no_room);
    // The refused copy must not leave an entry behind, not even an empty one.
    EXPECT_EQ(v->lookup({"huge"}).error().fault, Fault::not_found);
  }
  EXPECT_EQ(hls(image, "-la"), before);
}

TEST_F(EngineVolumeTest, TwoHandlesOnTwoImagesKeepTheirOwnState) {
  const std::string first = make_image("first.img", "First", "hmkdir :Only1");
  const std::string second = make_image("second.img", "Second", "hmkdir :Only2");
  const std::string host = host_file("note", bytes("from the first volume"));
  {
    auto a = open_ok(first);
    auto b = open_ok(second);
    ASSERT_TRUE(a && b);
    // Each handle stands in a directory of its own volume between the calls.
    ASSERT_TRUE(a->list({"Only1"}).ok());
    ASSERT_TRUE(b->list({"Only2"}).ok());
    EXPECT_EQ(a->info()->name, "First");
    EXPECT_EQ(b->info()->name, "Second");
    // A name that exists only on the other volume must not be found here, although the handle for
    // that volume was used in between.
    EXPECT_EQ(a->lookup({"Only2"}).error().fault, Fault::not_found);

    CopyRequest put;
    put.mac_dir = {"Only1"};
    put.mac_name = "note";
    put.host_path = host;
    ASSERT_TRUE(a->copy_from_host(put).ok());
    CopyRequest get = put;
    get.host_path = dir_.file("between");
    ASSERT_TRUE(a->copy_to_host(get).ok());
    // Keeps the host path of the copy out, so the second volume takes in the file that the first
    // has just written.
    CopyRequest put2 = get;
    put2.mac_dir = {"Only2"};
    put2.mac_name = "moved over";
    ASSERT_TRUE(b->copy_from_host(put2).ok());
    // Deletes the original once its content is on the second volume; the copy read back at the end
    // has to be independent of it.
    ASSERT_TRUE(a->remove_file({"Only1", "note"}).ok());
    ASSERT_TRUE(b->make_directory({"Made2"}).ok());
  }
  EXPECT_EQ(hls(first, "-1 :Only1"), "");
  EXPECT_EQ(hls(first, "-1"), "Only1\n");
  EXPECT_EQ(hls(second, "-1"), "Made2\nOnly2\n");
  EXPECT_EQ(hfs_data(second, ":Only2:moved over"), bytes("from the first volume"));
}

TEST_F(EngineVolumeTest, ABatchIsWrittenWholeAtCommit) {
  const std::string image = make_image("v.img", "Batch");
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->begin().ok());
    // Batches don't nest: a second begin is refused, and the open batch goes on and is still
    // committed below.
    EXPECT_EQ(v->begin().error().fault, Fault::usage);
    for (const char* name : {"one", "two", "three"}) ASSERT_TRUE(v->make_directory({name}).ok());
    ASSERT_TRUE(v->commit().ok());
    // The commit above closed the batch, so there is nothing left to commit.
    EXPECT_EQ(v->commit().error().fault, Fault::usage);
    ASSERT_TRUE(v->begin().ok());
    ASSERT_TRUE(v->remove_directory({"two"}).ok());
    // The handle commits the open batch when it goes.
  }
  // "two" is gone although its removal was never committed by a call, so the handle must have done
  // it.
  EXPECT_EQ(hls(image, "-1"), "one\nthree\n");
}

TEST_F(EngineVolumeTest, TheLockKeepsWritersApartAndReadOnlyRefusesChanges) {
  const std::string image = make_image("v.img", "Lock");
  auto writer = open_ok(image);
  ASSERT_TRUE(writer);
  // A writer excludes readers as well as other writers.
  for (Access access : {Access::read_only, Access::read_write}) {
    Result<std::unique_ptr<Volume>> other = Volume::open(image, access_of(access));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().fault, Fault::busy);
    EXPECT_NE(other.error().message.find("in use by another program"), std::string::npos);
  }
  // The writer has to go before the reader opens, or that open would be refused as busy too.
  writer.reset();
  auto reader = open_ok(image, Access::read_only);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->make_directory({"No"}).error().fault, Fault::write_protected);
  // The second reader is a temporary and lets go at the end of the statement.
  EXPECT_TRUE(Volume::open(image, access_of(Access::read_only)).ok());  // readers share

  EXPECT_EQ(Volume::open(dir_.file("missing.img")).error().fault, Fault::unavailable);
  // As large as a diskette but all zeros, so the open fails for want of a volume and not because
  // of the size.
  const std::string junk = host_file("junk.img", std::vector<std::uint8_t>(2880 * 512, 0));
  EXPECT_EQ(Volume::open(junk).error().fault, Fault::unavailable);
}

TEST_F(EngineVolumeTest, AnImageReplacedUnderTheHandleGetsNothingMoreWritten) {
  const std::string image = make_image("v.img", "Mine");
  const std::string other = make_image("other.img", "Theirs");
  // Read before the rename, as the reference for the comparison at the end.
  const std::vector<std::uint8_t> theirs = read_file(other);
  auto v = open_ok(image);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->make_directory({"Before"}).ok());
  // Another program puts another image under the name.
  ASSERT_EQ(std::rename(other.c_str(), image.c_str()), 0);
  // The handle still refers to the file it opened, while the name now leads to another; the change
  // has to notice that and write to neither under the new name.
  Status s = v->make_directory({"After"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().fault, Fault::replaced) << s.error().message;
  // Reading is refused as well, not just changes.
  EXPECT_FALSE(v->info().ok());
  // Closing comes before the comparison, so that anything written on the way out would be caught.
  v.reset();
  EXPECT_EQ(read_file(image), theirs);
}

// The data of one copy is written as one group, the image looked at before its first
// write: an image replaced before that write, or while the copy runs, still gets
// nothing of the copy, and the copy fails as replaced.
TEST_F(EngineVolumeTest, AnImageReplacedDuringACopyGetsNothingOfIt) {
  // Large enough to take many reads, yet small enough for the diskette, so a lack of room can't be
  // the failure seen.
  const std::vector<std::uint8_t> data = test::pattern_bytes(1'200'000, 7);
  // At 0 the image is replaced during the first read; at 1,100,000 it happens late, with most of
  // the 1,200,000 bytes already handed over.
  for (const std::uint64_t replace_at : {std::uint64_t{0}, std::uint64_t{1'100'000}}) {
    SCOPED_TRACE(replace_at);
    const std::string image = make_image("v.img", "Mine");
    const std::string other = make_image("other.img", "Theirs");
    const std::vector<std::uint8_t> theirs = read_file(other);
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    bool replaced = false;
    const ByteSource source = [&](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
      // The flag keeps the rename to one time. A read of n bytes at offset at covers the bytes up
      // to at + n - 1, so the test is true first for the read that contains replace_at.
      if (!replaced && at + n > replace_at) {  // before the read that reaches the byte
        replaced = std::rename(other.c_str(), image.c_str()) == 0;
        EXPECT_TRUE(replaced);
      }
      // Shortens the last read: with 1,000 bytes left and 4,096 asked for, 1,000 are copied and
      // 1,000 returned.
      const std::size_t count = std::min<std::size_t>(n, data.size() - static_cast<std::size_t>(at));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), count, bytes);
      return static_cast<std::int64_t>(count);
    };
    const Status s = v->import_fork_here("big", Fork::data, static_cast<std::uint32_t>(data.size()), source);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().fault, Fault::replaced) << s.error().message;
    v.reset();
    EXPECT_EQ(read_file(image), theirs);
  }
}

TEST_F(EngineVolumeTest, FormatLaysAVolumeHfsutilsMounts) {
  const std::string fresh = dir_.file("fresh.img");
  // The file doesn't exist yet; for the diskette medium the format creates it at full size.
  ASSERT_TRUE(format(fresh, FormatRequest{Medium::diskette, "Fresh"}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 2880 * 512);
  const test::CommandResult vol = run_hfs_on(fresh, "hvol");
  ASSERT_TRUE(vol.ok()) << vol.output;
  EXPECT_NE(vol.output.find("Fresh"), std::string::npos);
  {
    // The new volume's desktop file is the root's: left out of the listing unless all
    // entries are asked for, and kept.
    auto v = open_ok(fresh);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->list({})->empty());
    Result<std::vector<Entry>> all = v->list({}, true);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].name, "Desktop");
    // The override that deletes a locked file has no effect on the desktop file.
    EXPECT_EQ(v->remove_file({"Desktop"}, true).error().fault, Fault::desktop_file);
    EXPECT_EQ(v->rename({"Desktop"}, "Other").error().fault, Fault::desktop_file);
  }
  EXPECT_NE(hls(fresh, "-a1").find("Desktop"), std::string::npos);

  // An hformat volume formatted again at its own size.
  const std::string image = make_image("old.img", "Old", "hmkdir :Stuff");
  // image_size keeps the size the file already has; the directory made before is there so that the
  // empty listing proves something.
  ASSERT_TRUE(format(image, FormatRequest{Medium::image_size, "Again"}).ok());
  auto v = open_ok(image, Access::read_only);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->info()->name, "Again");
  EXPECT_TRUE(v->list({})->empty());
  EXPECT_TRUE(v->check()->problems.empty());
  v.reset();
  EXPECT_EQ(hls(image, "-1"), "");

  // A medium smaller than the image is refused, the image left as it was.
  const std::string big = host_file("big.img", std::vector<std::uint8_t>(4000 * 512, 0));
  Status larger = format(big, FormatRequest{Medium::diskette, "X"});
  ASSERT_FALSE(larger.ok());
  EXPECT_EQ(larger.error().fault, Fault::usage);
  EXPECT_EQ(read_file(big), std::vector<std::uint8_t>(4000 * 512, 0));
}

// The sized format hands what it shows to the request's callbacks: the per cent done, in
// order up to the whole, and the message of a failure, which its Error then leaves out.
TEST_F(EngineVolumeTest, TheSizedFormatShowsItsProgressAndItsFailureThroughTheRequest) {
  const std::string image = host_file("sized.img", std::vector<std::uint8_t>(kDisketteSectors * 512, 0));
  SizedFormat request;
  request.name = "Sized";
  request.diskette = true;
  std::vector<int> percents;
  std::vector<std::string> messages;
  // Both callbacks hold references to the vectors above, so these have to live as long as the
  // request is in use.
  request.progress = [&percents](int percent) { percents.push_back(percent); };
  request.on_message = [&messages](const std::string& text) { messages.push_back(text); };
  ASSERT_TRUE(format_sized(image, request).ok()) << ::testing::PrintToString(messages);
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << ::testing::PrintToString(percents);
  EXPECT_GE(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_NE(hls(image, "-a1").find("Desktop"), std::string::npos);

  // An image that cannot be written: the format's message goes to the callback.
  const std::string cut = host_file("cut.img", std::vector<std::uint8_t>(8 * 512, 0));
  Status failed = format_sized(cut, request);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "");
  // The list was empty after the first format, so what it holds now comes from this failure.
  EXPECT_FALSE(messages.empty());
}

// In a folder of thousands, each path operation reaches its own entry: case and accents
// folded as the catalog folds them, the catalog's spelling given back.
TEST_F(EngineVolumeTest, PathOperationsInALargeFolderFindTheirEntry) {
  const std::string image = dir_.file("big.img");
  std::string why;
  // Calls the tool directly because make_image is fixed at diskette size; 32,768 sectors are 16
  // MiB.
  ASSERT_TRUE(test::make_hfs_image(image, 32768, "Big", &why)) << why;
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->make_directory({"Big"}).ok());
    for (int i = 0; i < 3000; ++i) {
      char name[16];
      // Four digits with leading zeros give names from Item0000 to Item2999, 8 characters and the
      // terminator in a buffer of 16.
      std::snprintf(name, sizeof name, "Item%04d", i);
      ASSERT_TRUE(v->make_directory({"Big", name}).ok()) << name;
    }
    ASSERT_TRUE(v->make_directory({"Big", "Caf\x8E"}).ok());  // "Café" in Mac Roman

    Result<Entry> folded = v->lookup({"Big", "iTEM1234"});
    ASSERT_TRUE(folded.ok()) << folded.error().message;
    EXPECT_EQ(folded->name, "Item1234");
    EXPECT_EQ(folded->kind, Kind::directory);
    Result<Entry> accented = v->lookup({"Big", "CAF\x83"});  // "CAFÉ"
    ASSERT_TRUE(accented.ok()) << accented.error().message;
    EXPECT_EQ(accented->name, "Caf\x8E");
    // One past the last number made, so its neighbours in the folder are very close to it in
    // spelling.
    Result<Entry> missing = v->lookup({"Big", "Item3000"});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().fault, Fault::not_found);
    EXPECT_EQ(missing.error().message, "\"Item3000\": no such file or directory");

    // Changes go through the same folding as lookups: the entry is named in another case here, and
    // in another case and accent form in the removal below.
    EXPECT_TRUE(v->rename({"Big", "ITEM2999"}, "Last").ok());
    EXPECT_EQ(v->lookup({"Big", "Item2999"}).error().fault, Fault::not_found);
    EXPECT_TRUE(v->remove_directory({"Big", "caf\x83"}).ok());
    EXPECT_EQ(v->lookup({"Big", "Caf\x8E"}).error().fault, Fault::not_found);
    // Without a new name the entry keeps the catalog's spelling, not the caller's, so the root
    // lists it as Item0000.
    EXPECT_TRUE(v->move({"Big", "item0000"}, {}).ok());
  }
  const std::string big = hls(image, "-1 :Big");
  // 3000 items and the accented one make 3001; one was removed and one moved to the root, which
  // leaves 2999. The rename changes no count.
  EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 2999);
  EXPECT_NE(big.find("Item1234\n"), std::string::npos);
  EXPECT_NE(big.find("Last\n"), std::string::npos);
  EXPECT_EQ(big.find("Item2999\n"), std::string::npos);
  EXPECT_EQ(big.find("Item0000\n"), std::string::npos);
  EXPECT_EQ(hls(image, "-1"), "Big\nItem0000\n");
}

}  // namespace
}  // namespace ferry::engine

// The engine's working-directory operations and copies out on images hformat makes, their
// changes read back with hls: a directory entered once and named by its ID, one catalog
// search per name, removals, moves with their faults, attributes, forks streamed out, the
// volume's name and the full check, and the copies in: their names, room and MacBinary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/import.h"
#include "engine/names.h"
#include "engine/volume.h"
#include "support/image_tools.h"

namespace ferry::engine {
namespace {

using test::run_hfs_on;
using test::shell_quote;
using test::write_file;

class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  }

  // A diskette hformat makes, with :Docs:a.txt ("hello\n", TEXT/ttxt), :Docs:Sub and
  // :b.bin in it.
  std::string make_image() {
    const std::string path = dir_.file("v.img");
    const std::string text = dir_.file("a.txt");
    EXPECT_TRUE(write_file(text, std::string("hello\n")));
    std::string why;
    EXPECT_TRUE(test::make_hfs_image(path, 2880, "Working", &why)) << why;
    const test::CommandResult r = run_hfs_on(
        path, "hmkdir :Docs && hmkdir :Docs:Sub && hcopy -r " + shell_quote(text) +
                  " :Docs:a.txt && hattrib -t TEXT -c ttxt :Docs:a.txt && hcopy -r " +
                  shell_quote(text) + " :b.bin");
    EXPECT_TRUE(r.ok()) << r.output;
    return path;
  }

  std::string hls(const std::string& image, const std::string& args) {
    const test::CommandResult r = run_hfs_on(image, "hls " + args);
    EXPECT_TRUE(r.ok()) << r.output;
    return r.output;
  }

  static std::unique_ptr<Volume> open_ok(const std::string& image, Access access = Access::read_write) {
    OpenOptions o;
    o.access = access;
    Result<std::unique_ptr<Volume>> v = Volume::open(image, o);
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message);
    return v.ok() ? std::move(*v) : nullptr;
  }

  test::TempDir dir_;
};

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.name);
  return out;
}

TEST_F(WorkingDirectoryTest, ADirectoryEnteredOnceListsFindsAndDetailsItsEntries) {
  const std::string image = make_image();
  auto v = open_ok(image, Access::read_only);
  ASSERT_TRUE(v);
  Result<std::uint32_t> docs = v->change_directory({"Docs"});
  ASSERT_TRUE(docs.ok()) << docs.error().message;
  EXPECT_EQ(v->working_directory().value(), *docs);

  Result<std::vector<Entry>> here = v->list_here();
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(names_of(*here), (std::vector<std::string>{"a.txt", "Sub"}));
  std::vector<std::string> streamed;
  ASSERT_TRUE(v->each_here(true, [&streamed](const Entry& e) {
    streamed.push_back(e.name);
    return false;  // the first is enough
  }));
  EXPECT_EQ(streamed, (std::vector<std::string>{"a.txt"}));

  // One catalog search, case folded; nothing for a name that is not there.
  Result<std::optional<Entry>> found = v->find_here("A.TXT");
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->name, "a.txt");
  EXPECT_EQ((*found)->parent, *docs);
  EXPECT_EQ((*found)->data_size, 6u);
  Result<std::optional<Entry>> missing = v->find_here("nothing");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  Result<Entry> a = v->details(*docs, "a.txt", Kind::file);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->type, (FourCC{'T', 'E', 'X', 'T'}));
  EXPECT_EQ(a->creator, (FourCC{'t', 't', 'x', 't'}));
  EXPECT_NE(a->id, 0u);
  EXPECT_FALSE(v->details(*docs, "Sub", Kind::file).ok());  // a directory, not a file

  Result<std::uint32_t> sub = v->enter_subdirectory(*docs, "Sub");
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(*sub, v->details(*docs, "Sub", Kind::directory)->id);
  EXPECT_TRUE(v->list_here()->empty());

  // Without `all` the root's desktop files are left out.
  ASSERT_TRUE(v->change_directory({}).ok());
  Result<std::vector<Entry>> all = v->list_here(true);
  Result<std::vector<Entry>> shown = v->list_here(false);
  ASSERT_TRUE(all.ok() && shown.ok());
  EXPECT_EQ(names_of(*shown), (std::vector<std::string>{"b.bin", "Docs"}));
  EXPECT_GE(all->size(), shown->size());

  std::string data;
  ASSERT_TRUE(v->stream_fork(*docs, "a.txt", Fork::data, [&data](const std::uint8_t* b, std::size_t n) {
    data.append(reinterpret_cast<const char*>(b), n);
    return true;
  }));
  EXPECT_EQ(data, "hello\n");
  Status none = v->stream_fork(*docs, "zzz", Fork::data, [](const std::uint8_t*, std::size_t) { return true; });
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().fault, Fault::not_found);
}

TEST_F(WorkingDirectoryTest, ChangesInTheWorkingDirectoryReadBackWithHls) {
  const std::string image = make_image();
  {
    auto v = open_ok(image);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->writable());
    ASSERT_TRUE(v->begin());
    const std::uint32_t docs = v->change_directory({"Docs"}).value();
    ASSERT_TRUE(v->make_directory_here("New"));
    ASSERT_TRUE(v->remove_directory_here(docs, "Sub"));
    AttributeChanges c;
    c.type = FourCC{'A', 'B', 'C', 'D'};
    c.locked = true;
    ASSERT_TRUE(v->change_attributes(docs, "a.txt", Kind::file, c));
    AttributeChanges dir_type;
    dir_type.type = FourCC{'A', 'B', 'C', 'D'};
    Status refused = v->change_attributes(docs, "New", Kind::directory, dir_type);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().fault, Fault::usage);

    // A locked file is not moved; an unlocked one is, into another directory.
    Status locked = v->move_entry(docs, "a.txt", 2, "a.txt");
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().fault, Fault::locked);
    AttributeChanges unlock;
    unlock.locked = false;
    ASSERT_TRUE(v->change_attributes(docs, "a.txt", Kind::file, unlock));
    Status taken = v->move_entry(2, "b.bin", docs, "a.txt");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().fault, Fault::name_taken);
    ASSERT_TRUE(v->move_entry(docs, "a.txt", 2, "moved.txt"));
    Status itself = v->move_entry(2, "Docs", docs, "Docs");
    ASSERT_FALSE(itself.ok());
    EXPECT_EQ(itself.error().fault, Fault::into_itself);

    ASSERT_TRUE(v->change_directory({}).ok());
    ASSERT_TRUE(v->remove_file_here(2, "b.bin"));
    ASSERT_TRUE(v->set_volume_name("Renamed"));
    ASSERT_TRUE(v->commit());
  }
  EXPECT_EQ(hls(image, "-1 :"), "Docs\nmoved.txt\n");
  EXPECT_EQ(hls(image, "-1 :Docs"), "New\n");
  EXPECT_NE(hls(image, "-l :moved.txt").find("ABCD"), std::string::npos);
  const test::CommandResult vol = run_hfs_on(image, "hvol");
  EXPECT_NE(vol.output.find("Renamed"), std::string::npos) << vol.output;

  auto v = open_ok(image, Access::read_only);
  ASSERT_TRUE(v);
  Result<Volume::FullCheck> check = v->check_all();
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check->count, 0u) << (check->problems.empty() ? "" : check->problems[0]);
  EXPECT_EQ(check->directories, 3u);  // the root, Docs and Docs:New
  EXPECT_EQ(check->files, 1u);
  EXPECT_EQ(v->container(), Volume::Container::raw);
  // Read-only, the volume refuses changes with the reason a user is shown.
  Status w = v->writable();
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().fault, Fault::write_protected);
  EXPECT_FALSE(w.error().message.empty());
}

TEST_F(WorkingDirectoryTest, CopiesInTakeTheirNamesRoomAndMacBinaryFilesInTheWorkingDirectory) {
  const std::string image = make_image();
  // b.bin as hcopy -m writes it, to come back in as "Again".
  const std::string bin = dir_.file("b.macbin");
  const test::CommandResult made = run_hfs_on(
      image, "hmkdir :Docs:Sub.m~r && hattrib -t APPL -c Zzzz :b.bin && hcopy -m :b.bin " +
                 shell_quote(bin));
  ASSERT_TRUE(made.ok()) << made.output;
  const std::vector<std::uint8_t> bytes = test::read_file(bin);
  MacBinaryHeader header;
  ASSERT_EQ(macbinary_read_header(std::span<const std::uint8_t>(bytes.data(), bytes.size()),
                                  bytes.size(), header),
            MacBinaryError::none);
  EXPECT_EQ(header.name, "b.bin");

  auto v = open_ok(image);
  ASSERT_TRUE(v);
  Result<std::uint32_t> docs = v->change_directory({"Docs"});
  ASSERT_TRUE(docs.ok()) << docs.error().message;
  EXPECT_EQ(v->directory_id(*docs, "Sub"), v->details(*docs, "Sub", Kind::directory)->id);
  EXPECT_FALSE(v->directory_id(*docs, "a.txt").has_value());  // a file
  EXPECT_FALSE(v->directory_id(*docs, "nothing").has_value());

  // A plain name is taken as it is, and so is one that looks like a side file's.
  EXPECT_EQ(v->import_name_here("Again").value(), std::optional<std::string>("Again"));
  const std::string side = "a.txt" + std::string(kSideResourceSuffix);
  EXPECT_EQ(v->import_name_here(side).value(), std::optional<std::string>(side));
  // Such a name held by a directory is refused (the message shown), not renamed.
  Result<std::optional<std::string>> over = v->import_name_here("Sub.m~r");
  ASSERT_TRUE(over.ok());
  EXPECT_FALSE(over->has_value());

  // The room: six bytes fit on a diskette; four megabytes do not, from the first item.
  Result<CopyFit> small = v->import_room(*docs, {{"Again", ForkSelector::data, 6}});
  ASSERT_TRUE(small.ok());
  EXPECT_TRUE(small->fits());
  Result<CopyFit> large = v->import_room(*docs, {{"Big", ForkSelector::data, 4u << 20}});
  ASSERT_TRUE(large.ok());
  EXPECT_FALSE(large->fits());
  EXPECT_EQ(large->first_unfit, 0u);

  const MacBinarySource source = [&bytes](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset >= bytes.size()) return std::int64_t{0};
    const std::size_t got = std::min<std::size_t>(n, bytes.size() - offset);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), got, out);
    return static_cast<std::int64_t>(got);
  };
  ASSERT_TRUE(v->import_macbinary_here("Again", header, source).ok());
  v.reset();
  const std::string listed = hls(image, "-l :Docs");
  EXPECT_NE(listed.find("APPL/Zzzz"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Again"), std::string::npos) << listed;
  const test::CommandResult back = run_hfs_on(image, "hcopy -r :Docs:Again -");
  ASSERT_TRUE(back.ok()) << back.output;
  EXPECT_EQ(back.output, "hello\n");
}

TEST(EngineNames, MacRomanNamesAndTheirLimits) {
  EXPECT_EQ(utf8_to_mac("caf\xC3\xA9").value(), "caf\x8E");
  EXPECT_EQ(mac_to_utf8("caf\x8E"), "caf\xC3\xA9");
  EXPECT_FALSE(utf8_to_mac("\xE2\x98\x83").has_value());  // a snowman has no Mac Roman form
  EXPECT_EQ(name_fault(std::string(kMaxNameLength, 'a')), NameFault::none);
  EXPECT_EQ(name_fault(std::string(kMaxNameLength + 1, 'a')), NameFault::too_long);
  EXPECT_EQ(name_fault(std::string("a\0b", 3)), NameFault::nul);
  EXPECT_TRUE(same_catalog_name("Caf\x8E", "CAF\x83"));  // the accented letters fold too
  EXPECT_FALSE(same_catalog_name("cafe", "caf\x8E"));    // accents count
}

}  // namespace
}  // namespace ferry::engine

// The engine's fork access for a host file system front end, on images hformat makes:
// forks read at any offset and written in order, Finder information of 32 bytes, the
// AppleDouble header file made and applied, the write-back of a batch part way; read
// back with hcopy and hls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// Each test gets its own image. The engine and hfsutils take turns on it, so a test that calls
// read_back or runs another tool on the image must first let its Volume handle go.
class EngineForkAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    image_ = dir_.file("v.img");
    std::string why;
    ASSERT_TRUE(test::make_hfs_image(image_, 2880, "Forks", &why)) << why;
  }
  // `file` put with hcopy -m as :Name (both forks, type and creator).
  void put_macbinary(const test::MacFile& file) {
    const std::string bin = dir_.file("in.bin");
    // A fatal assertion in this helper ends only the helper; the calling test runs on with the
    // failure recorded.
    ASSERT_TRUE(write_file(bin, test::macbinary_encode(file)));
    const test::CommandResult r = run_hfs_on(image_, "hcopy -m " + shell_quote(bin) + " :" + file.name);
    ASSERT_TRUE(r.ok()) << r.output;
  }
  std::optional<test::MacFile> read_back(const std::string& name) {
    const std::string out = dir_.file("out.bin");
    // The output name is the same for each call. Without the removal, a failed hcopy could leave
    // the previous file's bytes to be decoded as this one's.
    std::remove(out.c_str());
    const test::CommandResult r = run_hfs_on(image_, "hcopy -m :" + name + " " + shell_quote(out));
    EXPECT_TRUE(r.ok()) << r.output;
    return test::macbinary_decode(read_file(out));
  }
  // Returns null after recording the failure, since ASSERT cannot be used in a function with a
  // return value. Callers therefore assert the pointer before they use it.
  std::unique_ptr<Volume> open() {
    OpenOptions o;
    o.access = Access::read_write;
    Result<std::unique_ptr<Volume>> v = Volume::open(image_, o);
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message);
    return v.ok() ? std::move(*v) : nullptr;
  }

  test::TempDir dir_;
  std::string image_;
};

TEST_F(EngineForkAccess, ForksReadAtAnyOffsetAndWrittenInOrder) {
  const std::vector<std::uint8_t> data = test::pattern_bytes(200000, 1);
  const std::vector<std::uint8_t> rsrc = test::pattern_bytes(5000, 2);
  put_macbinary({"F", "APPL", "moss", data, rsrc});
  {
    // The handle lives in this inner block so that it is gone before read_back runs hcopy on the
    // same image.
    auto v = open();
    ASSERT_TRUE(v);
    Result<std::unique_ptr<ForkReading>> r = v->read_fork({"F"}, Fork::data);
    ASSERT_TRUE(r.ok()) << r.error().message;
    // With 200000 bytes in the fork and room for 70000, the four offsets give 50000, 70000, 10 and
    // 0 bytes: a read cut short by the end, a full one, a short tail, and nothing past the end
    // without an error.
    std::vector<std::uint8_t> buf(70000);
    // Forward, back, past the end.
    for (std::uint64_t at : {150000u, 10u, 199990u, 250000u}) {
      SCOPED_TRACE(at);
      Result<std::size_t> got = (*r)->read(at, buf.data(), buf.size());
      ASSERT_TRUE(got.ok()) << got.error().message;
      // The comparison comes first because the sizes are unsigned: 200000 - 250000 would wrap to a
      // huge number instead of giving 0.
      const std::size_t want = at >= data.size() ? 0 : std::min<std::size_t>(buf.size(), data.size() - at);
      ASSERT_EQ(*got, want);
      EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<long>(want), data.begin() + static_cast<long>(at)));
    }
    Result<std::unique_ptr<ForkReading>> res = v->read_fork({"F"}, Fork::resource);
    ASSERT_TRUE(res.ok());
    Result<std::size_t> got = (*res)->read(0, buf.data(), buf.size());
    ASSERT_TRUE(got.ok());
    // The buffer is larger than the 5000-byte fork, so a single read must return all of it, and
    // comparing whole vectors checks the length too.
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<long>(*got)), rsrc);
    EXPECT_EQ(v->read_fork({"None"}, Fork::data).error().fault, Fault::not_found);

    // Written in order: a new file, and the data fork of F replaced (its resource fork
    // and Finder information kept).
    const std::vector<std::uint8_t> fresh = test::pattern_bytes(90000, 3);
    for (const char* name : {"New", "F"}) {
      Result<std::unique_ptr<ForkWriting>> w = v->write_fork({name}, Fork::data);
      ASSERT_TRUE(w.ok()) << w.error().message;
      // 90000 bytes go in as three appends of 30000, each of which must be taken whole.
      for (std::size_t at = 0; at < fresh.size(); at += 30000) {
        Result<std::size_t> took = (*w)->append(fresh.data() + at, 30000);
        ASSERT_TRUE(took.ok());
        EXPECT_EQ(*took, 30000u);
      }
      ASSERT_TRUE((*w)->finish().ok());
    }
    // Given up unfinished, a new file goes again.
    {
      // The writer is destroyed at the end of this block without finish, after it has already
      // taken 1000 bytes, and the lookup that follows must not find the name.
      Result<std::unique_ptr<ForkWriting>> w = v->write_fork({"Dropped"}, Fork::data);
      ASSERT_TRUE(w.ok());
      ASSERT_TRUE((*w)->append(fresh.data(), 1000).ok());
    }
    EXPECT_EQ(v->lookup({"Dropped"}).error().fault, Fault::not_found);
  }
  std::optional<test::MacFile> f = read_back("F");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->data, test::pattern_bytes(90000, 3));
  EXPECT_EQ(f->resource, rsrc);
  EXPECT_EQ(f->type + f->creator, "APPLmoss");
  std::optional<test::MacFile> n = read_back("New");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->data, test::pattern_bytes(90000, 3));
  // Nothing gave New a type or creator, so these are the codes write_fork sets on a file it
  // creates.
  EXPECT_EQ(n->type + n->creator, "TEXTfery");
}

TEST_F(EngineForkAccess, AFullVolumeSaysNoRoomAtTheAppend) {
  auto v = open();
  ASSERT_TRUE(v);
  Result<std::unique_ptr<ForkWriting>> w = v->write_fork({"Big"}, Fork::data);
  ASSERT_TRUE(w.ok());
  // Six chunks make 1,572,864 bytes, more than the 1,474,560 of a whole 2880-sector image, so the
  // ten rounds below are enough to run out of room.
  const std::vector<std::uint8_t> chunk = test::pattern_bytes(256 * 1024, 4);
  std::optional<Error> failure;
  for (int i = 0; i < 10 && !failure; ++i) {
    Result<std::size_t> took = (*w)->append(chunk.data(), chunk.size());
    if (!took) failure = took.error();
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->fault, Fault::no_room);
  // The writer stays usable after the failed append: finish must still succeed, and the check then
  // shows that the catalog and allocation were left consistent.
  ASSERT_TRUE((*w)->finish().ok());  // what fitted
  Result<CheckReport> check = v->check();
  ASSERT_TRUE(check.ok());
  // gtest evaluates the streamed part only when the expectation fails, so front is not called on
  // an empty list.
  EXPECT_TRUE(check->problems.empty()) << check->problems.front();
}

TEST_F(EngineForkAccess, FinderInfoOf32BytesAndAppleDoubleHeaders) {
  const std::vector<std::uint8_t> rsrc = test::pattern_bytes(3000, 5);
  put_macbinary({"App", "APPL", "moss", test::pattern_bytes(700, 6), rsrc});
  // Copying /dev/null gives Plain an empty data fork, which the end of the test expects to find
  // still empty.
  ASSERT_TRUE(run_hfs_on(image_, "hmkdir :Dir && hcopy -r /dev/null :Plain").ok());
  std::array<std::uint8_t, 32> file_info{}, folder_info{};
  for (std::size_t i = 0; i < 32; ++i) {
    // The eight letters repeat four times, raised by one each time: byte 0 is W and byte 8 would
    // be X. A block of eight that is lost or swapped therefore shows up in the comparison. The
    // folder's bytes run 0, 3, 6 up to 93.
    file_info[i] = static_cast<std::uint8_t>("WDBNMSWD"[i % 8] + (i / 8));
    folder_info[i] = static_cast<std::uint8_t>(i * 3);
  }
  file_info[8] = 0;  // Finder flags without on-desk, which a header file drops
  file_info[9] = 0;
  std::vector<std::uint8_t> header;
  {
    auto v = open();
    ASSERT_TRUE(v);
    Result<std::array<std::uint8_t, 32>> app = v->finder_info({"App"});
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(std::string(app->begin(), app->begin() + 8), "APPLmoss");
    ASSERT_TRUE(v->set_finder_info({"Plain"}, file_info).ok());
    ASSERT_TRUE(v->set_finder_info({"Dir"}, folder_info).ok());
    ASSERT_TRUE(v->set_finder_info({}, folder_info).ok());  // the root
    EXPECT_EQ(*v->finder_info({"Plain"}), file_info);
    EXPECT_EQ(*v->finder_info({"Dir"}), folder_info);
    EXPECT_EQ(*v->finder_info({}), folder_info);
    ASSERT_TRUE(v->set_modified({}, 3000000000u).ok());
    ASSERT_TRUE(v->set_modified({"Dir"}, 3000000001u).ok());
    ASSERT_TRUE(v->set_modified({"plain"}, 3000000002u).ok());  // case as the catalog ignores it
    EXPECT_EQ(v->lookup({"Dir"})->modified, 3000000001u);
    EXPECT_EQ(v->lookup({"Plain"})->modified, 3000000002u);
    EXPECT_EQ(v->set_modified({"None"}, 1).error().fault, Fault::not_found);
    Result<Entry> root = v->root();
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root->modified, 3000000000u);
    EXPECT_EQ(root->name, "Forks");
    EXPECT_EQ(root->id, 2u);
    // For the root, data_size holds the number of entries directly in it, not a byte count.
    EXPECT_EQ(root->data_size, 3u);  // App, Dir, Plain

    Result<std::vector<std::uint8_t>> made = v->apple_double({"App"});
    ASSERT_TRUE(made.ok());
    header = *made;
    EXPECT_EQ(*v->apple_double_size({"App"}), header.size());
    // Guards the next line, where stepping back 3000 bytes from the end of a shorter header would
    // leave the vector. The resource fork must be the last part of the header.
    ASSERT_GT(header.size(), rsrc.size());
    EXPECT_TRUE(std::equal(rsrc.begin(), rsrc.end(), header.end() - static_cast<long>(rsrc.size())));
    // Applied to Plain: its resource fork, type and creator from App, its data kept.
    ASSERT_TRUE(v->apply_apple_double({"Plain"}, header).ok());
    // Three bytes are no AppleDouble file. The read_back of Plain below also shows that this
    // refused call left the earlier result in place.
    EXPECT_EQ(v->apply_apple_double({"Plain"}, {1, 2, 3}).error().fault, Fault::usage);
    AttributeChanges lock;
    // The lock comes last because it makes both kinds of change to App fail from here on.
    lock.locked = true;
    ASSERT_TRUE(v->set_attributes({"App"}, lock).ok());
    EXPECT_EQ(v->set_finder_info({"App"}, file_info).error().fault, Fault::locked);
    EXPECT_EQ(v->apply_apple_double({"App"}, header).error().fault, Fault::locked);
  }
  std::optional<test::MacFile> plain = read_back("Plain");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->type + plain->creator, "APPLmoss");
  EXPECT_EQ(plain->resource, rsrc);
  EXPECT_TRUE(plain->data.empty());
  // The header is what get -d writes.
  const std::string got = dir_.file("got");
  // The program opens the image in its own process, after the block above has released the handle.
  // It runs with App locked, while the header was made before the lock, and the bytes must still
  // agree.
  const test::CommandResult get = test::run_command("mkdir -p " + shell_quote(got) + " && " +
      shell_quote(test::ferry_binary()) + " " + shell_quote(image_) + " get -d App " + shell_quote(got));
  ASSERT_TRUE(get.ok()) << get.output;
  EXPECT_EQ(read_file(got + "/._App"), header);
}

// Runs each path through find_entry and lookup on the same handle and requires the same entry or
// the same fault from both.
TEST_F(EngineForkAccess, FindEntryByKeyAgreesWithLookup) {
  put_macbinary({"Doc", "WDBN", "MSWD", test::pattern_bytes(10, 7), test::pattern_bytes(20, 8)});
  ASSERT_TRUE(run_hfs_on(image_, "hmkdir :Dir && hmkdir :Dir:Inner").ok());
  auto v = open();
  ASSERT_TRUE(v);
  struct Case {
    MacPath path;
    // Empty when the path must be found, otherwise the fault both calls must give.
    std::optional<Fault> fault;
  };
  // The paths cover names in another case, a nested folder, a missing name, a file used as a
  // folder, and the empty path, which both calls refuse as a usage fault.
  const std::vector<Case> cases = {
      {{"Doc"}, std::nullopt}, {{"dOC"}, std::nullopt}, {{"Dir"}, std::nullopt},
      {{"dir", "INNER"}, std::nullopt}, {{"None"}, Fault::not_found},
      {{"Doc", "x"}, Fault::not_directory}, {{}, Fault::usage}};
  for (const Case& c : cases) {
    // back is undefined on an empty vector, so the root path gets a label of its own.
    SCOPED_TRACE(c.path.empty() ? std::string("(root)") : c.path.back());
    Result<Entry> keyed = v->find_entry(c.path);
    Result<Entry> walked = v->lookup(c.path);
    // Fatal, so that the branch on keyed below holds for walked as well.
    ASSERT_EQ(keyed.ok(), walked.ok());
    if (!keyed) {
      EXPECT_EQ(keyed.error().fault, *c.fault);
      EXPECT_EQ(walked.error().fault, *c.fault);
      continue;
    }
    EXPECT_EQ(keyed->kind, walked->kind);
    EXPECT_EQ(keyed->id, walked->id);
    EXPECT_EQ(keyed->parent, walked->parent);
    EXPECT_EQ(keyed->data_size, walked->data_size);
    EXPECT_EQ(keyed->resource_size, walked->resource_size);
    EXPECT_EQ(keyed->type, walked->type);
    EXPECT_EQ(keyed->modified, walked->modified);
  }
}

TEST_F(EngineForkAccess, WriteBackInABatchPutsTheChangesInTheImage) {
  auto v = open();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->begin().ok());
  ASSERT_TRUE(v->make_directory({"Made"}).ok());
  // Called while the batch is still open, so the copy read below shows what reached the image
  // before commit.
  ASSERT_TRUE(v->write_back().ok());
  // hfsutils cannot open the image while it is locked: a copy of it is read.
  const std::string copy = dir_.file("copy.img");
  ASSERT_TRUE(write_file(copy, read_file(image_)));
  const test::CommandResult ls = run_hfs_on(copy, "hls");
  ASSERT_TRUE(ls.ok()) << ls.output;
  EXPECT_NE(ls.output.find("Made"), std::string::npos) << ls.output;
  ASSERT_TRUE(v->commit().ok());
  EXPECT_TRUE(v->write_back().ok());  // outside a batch nothing is left to write
}

}  // namespace
}  // namespace ferry::engine

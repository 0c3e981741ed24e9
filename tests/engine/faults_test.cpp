// The Errors of the typed interface when an operation of the volume fails: the fault,
// the volume layer's code and its message arrive as the command interface gives them.
// One diskette made by hformat, with a directory and a file hcopy put there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/volume.h"
#include "support/case_names.h"
#include "support/image_tools.h"
#include "files/catalog_move.h"
#include "volume/result_codes.h"

namespace ferry::engine {
namespace {

// One row pairs a failing operation with the three parts its Error must have. The rows do not
// depend on each other, because the fixture builds a fresh image for each.
struct FaultCase {
  const char* what;
  // What the case does on the open handle; `dir` is a host folder of the test.
  std::function<Error(Volume&, const std::string& dir)> run;
  Fault fault;
  int code;             // the volume layer's code, 0 when found above it
  const char* message;  // a part of the message
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the struct's
// raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

// Reduces a Result of any type to its Error, so that list, lookup, copy and rename all fit the one
// signature of FaultCase::run. An unexpected success records a failure and yields a default Error.
template <class T>
Error error_of(const Result<T>& r) {
  // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
  EXPECT_FALSE(r.ok());
  return r.ok() ? Error{} : r.error();
}

// Fills only the two names, so it serves both directions: HostFileThatIsMissing passes the result
// to copy_from_host.
CopyRequest to_host(const std::string& mac_name, const std::string& host_path) {
  CopyRequest c;
  c.mac_name = mac_name;
  c.host_path = host_path;
  return c;
}

const FaultCase kCases[] = {
    {"MissingDirectoryOnTheWay",
     [](Volume& v, const std::string&) { return error_of(v.list({"Nope"})); }, Fault::not_found,
     ERR_CHDIR, "Change directory error."},
    {"FileOnTheWay", [](Volume& v, const std::string&) { return error_of(v.list({"f"})); },
     Fault::not_directory, ERR_CHDIR, "Change directory error."},
    {"DeepMissingDirectory",
     [](Volume& v, const std::string&) { return error_of(v.lookup({"Dir", "Nope", "x"})); },
     Fault::not_found, ERR_CHDIR, "Change directory error."},
    {"HostFileThatCannotBeWritten",
     [](Volume& v, const std::string& dir) {
       // SetUp made "sub" as a folder, so its parent exists and the failure comes from the
       // transfer, with a code. In the next case the parent itself is missing, which is a host
       // fault with code 0.
       return error_of(v.copy_to_host(to_host("f", dir + "/sub")));  // a folder of that name
     },
     Fault::failed, ERR_TRANSFER, "File transfer error."},
    {"HostFolderThatIsMissing",
     [](Volume& v, const std::string& dir) {
       return error_of(v.copy_to_host(to_host("f", dir + "/none/f")));
     },
     Fault::host, 0, "cannot be reached"},
    {"HostFileThatIsMissing",
     [](Volume& v, const std::string& dir) {
       return error_of(v.copy_from_host(to_host("g", dir + "/missing")));
     },
     Fault::host, 0, "No such file"},
    {"DirectoryThatIsNotEmpty",
     [](Volume& v, const std::string&) { return error_of(v.remove_directory({"Dir"})); },
     Fault::not_empty, 0, "not empty"},
    {"NameInUse",
     [](Volume& v, const std::string&) { return error_of(v.rename({"f"}, "Dir")); },
     Fault::name_taken, kMoveNameTaken, "in use"},
};

class EngineFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
    const std::string text = dir_.file("f");
    ASSERT_TRUE(test::write_file(text, std::string("x")));
    ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0777), 0);
    image_ = dir_.file("v.img");
    std::string why;
    ASSERT_TRUE(test::make_hfs_image(image_, 2880, "Faults", &why)) << why;
    // The rows rely on these names: f at the root is the file in the way and the one renamed, and
    // g keeps Dir from being empty. The && chain stops at the first failure, so one check covers
    // all three commands.
    const test::CommandResult r = test::run_hfs_on(
        image_, "hmkdir :Dir && hcopy -r " + test::shell_quote(text) + " :f && hcopy -r " +
                    test::shell_quote(text) + " :Dir:g");
    ASSERT_TRUE(r.ok()) << r.output;
  }

  test::TempDir dir_;
  std::string image_;
};

TEST_P(EngineFaults, ArriveWithTheirCodeAndMessage) {
  const FaultCase& c = GetParam();
  OpenOptions o;
  // Some rows copy in, remove or rename, so the volume must be open for writing for them to reach
  // the fault they expect.
  o.access = Access::read_write;
  Result<std::unique_ptr<Volume>> v = Volume::open(image_, o);
  ASSERT_TRUE(v.ok()) << v.error().message;
  const Error e = c.run(**v, dir_.path());
  EXPECT_EQ(e.fault, c.fault) << e.message;
  EXPECT_EQ(e.code, c.code) << e.message;
  EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(Volume, EngineFaults, ::testing::ValuesIn(kCases), test::NameFromWhat());

// Stands apart from the table because the failure is in Volume::open itself, so there is no handle
// to give to FaultCase::run.
TEST(EngineFaultsOpen, APartitionTheImageDoesNotHaveIsUnavailable) {
  if (!test::hfsutils_available()) GTEST_SKIP() << "hfsutils are not installed";
  test::TempDir dir;
  const std::string image = dir.file("v.img");
  std::string why;
  ASSERT_TRUE(test::make_hfs_image(image, 2880, "One", &why)) << why;
  OpenOptions o;
  o.partition = 2;
  Result<std::unique_ptr<Volume>> v = Volume::open(image, o);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().fault, Fault::unavailable);
  EXPECT_NE(v.error().message.find("has no HFS partition 2"), std::string::npos) << v.error().message;
}

}  // namespace
}  // namespace ferry::engine

// Names for a copy: the DOS names made from Mac names, the Mac names made from DOS
// names, the probes, the questions with scripted answers, and the refusal of names that
// would leave the destination folder.
#include "files/name_mapping.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "engine/command.h"
#include "support/case_names.h"
#include "support/test_volume.h"
#include "ui/panes/panes.h"

namespace ferry {
namespace {

namespace fs = std::filesystem;
using test::TestVolume;
using test::TempDir;
using test::write_file;

// The name-entry dialog with scripted answers: a text, or nullopt for Cancel. Without a
// scripted answer it cancels.
class ScriptedEntry : public NameEntry {
 public:
  void type(const std::string& text) { answers_.push_back(text); }
  void cancel() { answers_.push_back(std::nullopt); }
  std::optional<std::string> enter_name(const std::string& prompt) override {
    prompts.push_back(prompt);
    if (answers_.empty()) return std::nullopt;
    auto a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::vector<std::string> prompts;

 private:
  std::deque<std::optional<std::string>> answers_;
};

// A Mac name and the DOS name it becomes.
struct NamePair {
  const char* mac;
  const char* dos;
};

TEST(DosNames, PlainCopy) {
  const NamePair cases[] = {
      {"Read Me.txt", "ReadMe.txt"},
      {"letter to bob", "letterto.bob"},
      {"a:b", "ab"},
      {"report.final.doc", "report.fin"},
      {"short", "short"},
      {"exactly8", "exactly8"},
      {"toolongname", "toolongn.ame"},
      {"verylongbase.extension", "verylong.ext"},
      {"a.b.c", "a.b.c"},
      {"x,;><*\\/+=|\"[]:?y", "xy"},
      {"tab\there", "tabhere"},
      {"caf\xe9 cr\xe8me", "caf\xe9" "cr\xe8m.e"},  // bytes above 0x7F pass unchanged
      {".hidden", ".hid"},
      {"../evil", "..ev"},
      {"*?:", ""},  // only illegal characters: nothing is left
  };
  for (const NamePair& c : cases) EXPECT_EQ(dos_plain_name(c.mac), c.dos) << c.mac;
}

// The base name of the side files.
TEST(DosNames, FullMacCopyBase) {
  const NamePair cases[] = {
      {"My Great Document", "MGreDocu"},
      {"report.final.doc", "repfindo"},
      {"Read Me", "ReadMe"},
      {"letter to bob", "letttobo"},
      {"  spaced   out  ", "spaceout"},
      {"Document", "Document"},
      {"Documents", "Document"},
      {"a.b", "ab"},
      {"a b c d e f g h i j", "abcdefgj"},  // the last word always gives one character
      {"...", ""},
      {"../evil", "evil"},
      {"", ""},
  };
  for (const NamePair& c : cases) EXPECT_EQ(dos_base_name(c.mac), c.dos) << c.mac;
}

TEST(DosNames, SafeNames) {
  for (const char* ok : {"readme.txt", "a", "..ev", ".hid", "x y", "caf\xe9"}) {
    EXPECT_TRUE(dos_name_is_safe(ok)) << ok;
  }
  for (const char* bad : {"", ".", "..", "a\\b", "..\\x", "a/b", "c:x", "a\x01"}) {
    EXPECT_FALSE(dos_name_is_safe(bad)) << bad;
  }
}

// ---- Mac to DOS with questions ---------------------------------------------------------

class MacToDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() + "/games");
    write_file(dir_.path() + "/README.TXT", "x");
    write_file(dir_.path() + "/MGREDOCU.M~", "x");
    host_.change_directory("C:\\");
    rs_.sink = &sink_;
    naming_.settings = &settings_;
    naming_.report = &rs_;
    naming_.entry = &entry_;
  }
  std::int16_t map(const std::string& mac, std::string& dos) {
    return mac_to_dos_name(naming_, host_, mac, dos);
  }

  TempDir dir_;
  HostFs host_{{{'C', dir_.path()}}};
  Settings settings_;
  RecordingSink sink_;
  ReportState rs_;
  ScriptedEntry entry_;
  Naming naming_;
};

TEST_F(MacToDosTest, ProbingTheDosSide) {
  EXPECT_EQ(probe_dos_name(host_, "readme.txt"), kProbeFile);
  EXPECT_EQ(probe_dos_name(host_, "GAMES"), kProbeDirectory);
  EXPECT_EQ(probe_dos_name(host_, "nothing"), kProbeNone);
  EXPECT_EQ(probe_dos_name(host_, "C:\\games\\x"), kProbeNone);
}

TEST_F(MacToDosTest, AFreeNameGoesWithoutAQuestion) {
  settings_.FullMacCopy = 0;
  settings_.AutoNaming = 0;  // the plain copy never asks for a name
  std::string dos;
  EXPECT_EQ(map("Letter to Bob", dos), kNameGo);
  EXPECT_EQ(dos, "Letterto.Bob");
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_TRUE(entry_.prompts.empty());
}

TEST_F(MacToDosTest, AnExistingFileIsReplacedOnlyWhenConfirmed) {
  settings_.FullMacCopy = 0;
  std::string dos;

  sink_.answer(MsgAnswer::yes);
  EXPECT_EQ(map("readme.txt", dos), kNameGo);
  EXPECT_EQ(dos, "readme.txt");
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].text, "Overwrite existing DOS file readme.txt ?");
  EXPECT_EQ(sink_.messages[0].buttons, MsgButtons::yes_no_cancel);
  EXPECT_EQ(sink_.messages[0].icon, MsgIcon::exclamation);

  sink_.answer(MsgAnswer::cancel);
  EXPECT_EQ(map("readme.txt", dos), kNameStop);

  // No: another name, which is probed again.
  sink_.clear();
  sink_.answer({MsgAnswer::no, MsgAnswer::yes});
  entry_.type("readme.txt other");  // cut at the blank: the same name, asked about again
  EXPECT_EQ(map("readme.txt", dos), kNameGo);
  EXPECT_EQ(dos, "readme.txt");
  EXPECT_EQ(sink_.messages.size(), 2u);
  ASSERT_EQ(entry_.prompts.size(), 1u);
  EXPECT_EQ(entry_.prompts[0], "Enter destination filename for readme.txt: (without extention)");

  sink_.clear();
  sink_.answer(MsgAnswer::no);
  entry_.type("fresh.txt");
  EXPECT_EQ(map("readme.txt", dos), kNameGo);
  EXPECT_EQ(dos, "fresh.txt");

  settings_.ConfirmReplace = 0;
  sink_.clear();
  EXPECT_EQ(map("readme.txt", dos), kNameGo);
  EXPECT_EQ(dos, "readme.txt");
  EXPECT_TRUE(sink_.messages.empty());
}

// A name an earlier file of the batch went to is asked about whatever ConfirmReplace
// says, in any ASCII case, whether the host shows the file yet or not; a No asks for
// another name.
TEST_F(MacToDosTest, ANameTheBatchTookIsReplacedOnlyWhenConfirmed) {
  BatchNames batch;
  batch.take("readme.txt", "ReadMe.txt");
  batch.take("Unseen", "Unseen");
  naming_.batch = &batch;
  settings_.FullMacCopy = 0;
  settings_.ConfirmReplace = 0;
  std::string dos;
  sink_.answer(MsgAnswer::yes);
  EXPECT_EQ(map("README.TXT", dos), kNameGo);
  EXPECT_EQ(dos, "README.TXT");
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].text, "Overwrite existing DOS file README.TXT ?");

  sink_.clear();
  sink_.answer(MsgAnswer::no);
  entry_.type("other.txt");
  EXPECT_EQ(map("readme.txt", dos), kNameGo);
  EXPECT_EQ(dos, "other.txt");
  EXPECT_EQ(sink_.messages.size(), 1u);

  sink_.clear();
  sink_.answer(MsgAnswer::cancel);
  EXPECT_EQ(map("unseen", dos), kNameStop);
  EXPECT_TRUE(sink_.has_message("Overwrite existing DOS file unseen ?"));

  // A full copy compares the base names.
  settings_.FullMacCopy = 1;
  batch.take("MGreDocu", "My Great Document");
  sink_.clear();
  sink_.answer(MsgAnswer::cancel);
  EXPECT_EQ(map("My Great Documents", dos), kNameStop);
  EXPECT_TRUE(sink_.has_message("Overwrite existing DOS file MGreDocu.m~ ?"));

  // Names the batch did not take go as ConfirmReplace says: without a question.
  sink_.clear();
  EXPECT_EQ(map("Letter to Bob", dos), kNameGo);
  EXPECT_TRUE(sink_.messages.empty());
}

TEST(BatchNamesTest, NamesAreTakenOnceWithoutRegardToAsciiCase) {
  BatchNames batch;
  EXPECT_EQ(batch.taken_by("a.txt"), nullptr);
  batch.take("a.txt", "first");
  batch.take("A.TXT", "second");
  ASSERT_NE(batch.taken_by("A.txt"), nullptr);
  EXPECT_EQ(*batch.taken_by("A.txt"), "first");
  // Letters beyond ASCII count as they are.
  batch.take("caf\xe9", "cafe");
  EXPECT_EQ(batch.taken_by("CAF\xc9"), nullptr);
  EXPECT_NE(batch.taken_by("CAF\xe9"), nullptr);
}

TEST_F(MacToDosTest, ADirectoryInTheWayIsNeverReplaced) {
  settings_.FullMacCopy = 0;
  for (std::int16_t confirm : {1, 0}) {
    settings_.ConfirmReplace = confirm;
    std::string dos;
    sink_.clear();
    sink_.answer(MsgAnswer::cancel);
    EXPECT_EQ(map("games", dos), kNameSkip);
    ASSERT_EQ(sink_.messages.size(), 1u);
    EXPECT_EQ(sink_.messages[0].text, "Can not overwrite a directory!");
    EXPECT_EQ(sink_.messages[0].buttons, MsgButtons::retry_cancel);

    sink_.answer(MsgAnswer::retry);
    entry_.type("games2");
    EXPECT_EQ(map("games", dos), kNameGo);
    EXPECT_EQ(dos, "games2");

    sink_.answer(MsgAnswer::retry);
    entry_.cancel();
    EXPECT_EQ(map("games", dos), kNameStop);
  }
}

TEST_F(MacToDosTest, FullMacCopyProbesTheDataSideFile) {
  std::string dos;
  sink_.answer(MsgAnswer::yes);
  EXPECT_EQ(map("My Great Document", dos), kNameGo);
  EXPECT_EQ(dos, "MGreDocu");
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].text, "Overwrite existing DOS file MGreDocu.m~ ?");

  // Asked for a name: the typed base is cut at its first blank, then probed as NAME.m~.
  settings_.AutoNaming = 0;
  sink_.clear();
  entry_.type("my doc");
  EXPECT_EQ(map("My Great Document", dos), kNameGo);
  EXPECT_EQ(dos, "my");
  ASSERT_EQ(entry_.prompts.size(), 1u);
  EXPECT_EQ(entry_.prompts[0], "Enter destination filename for MGreDocu: (without extention)");
  EXPECT_TRUE(sink_.messages.empty());

  entry_.cancel();
  EXPECT_EQ(map("My Great Document", dos), kNameStop);

  // A typed name longer than 31 characters is cut.
  entry_.type(std::string(40, 'n'));
  EXPECT_EQ(map("x", dos), kNameGo);
  EXPECT_EQ(dos, std::string(31, 'n'));

  // No name-entry dialog at all: every request counts as cancelled.
  naming_.entry = nullptr;
  EXPECT_EQ(map("x", dos), kNameStop);
}

// One Mac name mapped for a copy to DOS: with the 8.3 names or the long host names, a
// plain copy or a full one; the name comes from the Mac name (AutoNaming on), or, where
// `typed` is given, from what the user types (AutoNaming off).
struct MappedName {
  const char* what;
  bool long_names;
  std::int16_t full;
  const char* mac;
  const char* typed;
  std::int16_t outcome;
  const char* dos;
  bool message;  // "File transfer error." is shown
};
void PrintTo(const MappedName& c, std::ostream* os) { *os << c.what; }

// 8.3 names: names that would leave the folder are refused. With the long host names the
// whole Mac name is the host name, '/' as ':', for a plain copy and for the side files'
// base alike; typed names keep their blanks; names that would leave the folder or name a
// drive are refused.
const MappedName kMappedNames[] = {
    {"short plain dot", false, 0, ".", nullptr, kNameSkip, "", true},
    {"short plain dot dot", false, 0, "..", nullptr, kNameSkip, "", true},
    {"short plain parent path", false, 0, "../evil", nullptr, kNameGo, "..ev", false},
    {"short plain slash", false, 0, "a/b", nullptr, kNameGo, "ab", false},
    {"short plain nothing left", false, 0, "*?", nullptr, kNameGo, "", false},  // empty: skipped without a message
    {"short full dot dot", false, 1, "..", nullptr, kNameGo, "", false},
    {"short full backslash parent path", false, 1, "..\\evil", nullptr, kNameGo, "evil", false},
    {"short typed backslash parent path", false, 1, "x", "..\\..\\etc", kNameSkip, "", true},
    {"short typed slash", false, 1, "x", "a/b", kNameSkip, "", true},
    {"short typed dot dot", false, 1, "x", "..", kNameSkip, "", true},
    {"short typed drive", false, 1, "x", "c:evil", kNameSkip, "", true},
    {"long plain slash as colon", true, 0, "Report 3/4 (Final)", nullptr, kNameGo, "Report 3:4 (Final)", false},
    {"long full slash as colon", true, 1, "Report 3/4 (Final)", nullptr, kNameGo, "Report 3:4 (Final)", false},
    {"long plain backslash and control", true, 0, "Back\\slash\x01tab", nullptr, kNameGo, "Back_slash_tab", false},
    {"long typed blanks kept", true, 1, "x", "My Old Letter", kNameGo, "My Old Letter", false},
    {"long plain dot dot", true, 0, "..", nullptr, kNameSkip, "", true},
    {"long plain drive", true, 0, "a/b", nullptr, kNameSkip, "", true},  // "a:b" would name drive A:
    {"long plain lone slash", true, 0, "/", nullptr, kNameGo, ":", false},
    {"long typed dot dot", true, 1, "x", "..", kNameSkip, "", true},
    {"long typed drive", true, 1, "x", "c:evil", kNameSkip, "", true},
};

class MacToDosNames : public MacToDosTest, public ::testing::WithParamInterface<MappedName> {};

TEST_P(MacToDosNames, MapTheNameOrRefuseIt) {
  const MappedName& c = GetParam();
  settings_.LongHostNames = c.long_names ? 1 : 0;
  settings_.FullMacCopy = c.full;
  settings_.AutoNaming = c.typed ? 0 : 1;
  if (c.typed) entry_.type(c.typed);
  std::string dos = "stale";
  EXPECT_EQ(map(c.mac, dos), c.outcome);
  EXPECT_EQ(dos, c.dos);
  EXPECT_EQ(sink_.has_message("File transfer error."), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, MacToDosNames, ::testing::ValuesIn(kMappedNames), test::NameFromWhat());

// An existing host file of the whole name is asked about as an 8.3 name is.
TEST_F(MacToDosTest, LongHostNamesAskAboutAnExistingFile) {
  settings_.LongHostNames = 1;
  settings_.FullMacCopy = 0;
  settings_.AutoNaming = 1;
  write_file(dir_.path() + "/Read Me", "x");
  sink_.answer(MsgAnswer::cancel);
  std::string dos;
  EXPECT_EQ(map("Read Me", dos), kNameStop);
  EXPECT_TRUE(sink_.has_message("Overwrite existing DOS file Read Me ?"));
}

// Mac names that are paths on the host, copied to DOS with the names they map to: every
// file lands in the DOS folder and nothing appears beside it.
TEST(MacToDosCopy, NoMacNameWritesOutsideTheDosFolder) {
  TestVolume img(TestVolume::Hformat{
      TestVolume::kDisketteSectors, "Evil",
      "printf data > f && hcopy -r f ':..' && hcopy -r f ':.' && "
      "hcopy -r f ':../evil' && hcopy -r f ':..\\evil' && hcopy -r f ':a/b' && "
      "hcopy -r f ':\\root'",
      true});
  ASSERT_TRUE(img.ok()) << img.error();
  std::string outer = img.host_folder();
  std::string inner = outer + "/inner";
  fs::create_directories(inner);
  ASSERT_EQ(img.host().change_directory("C:\\inner"), 0);

  PaneState ps;
  PaneLines lines;
  ASSERT_EQ(mac_refresh(ps, img.vs, lines), 0);
  ASSERT_EQ(lines.files.size(), 6u);

  for (std::int16_t full : {0, 1}) {
    Settings s;
    s.FullMacCopy = full;
    s.ConfirmReplace = 0;
    Naming naming{&s, &img.report, nullptr};
    for (const std::string& line : lines.files) {
      std::string mac = pane_read_line(line, true).name;
      std::string dos;
      if (mac_to_dos_name(naming, img.host(), mac, dos) != kNameGo || dos.empty()) continue;
      std::string target = full ? dos + ".m~" : dos;
      std::int16_t mode = 1;
      std::uint32_t dir = 2;
      char name[33] = {};
      std::snprintf(name, sizeof name, "%s", mac.c_str());
      EXPECT_EQ(volume_command(img.vs, 'p', &mode, &dir, name, nullptr, nullptr, nullptr,
                               target.c_str(), nullptr, 0), 0) << mac;
    }
  }
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(outer)) outside.push_back(e.path().filename());
  EXPECT_EQ(outside, (std::vector<std::string>{"inner"}));
  std::size_t inside = 0;
  for (const auto& e : fs::directory_iterator(inner)) {
    EXPECT_TRUE(e.is_regular_file()) << e.path();
    ++inside;
  }
  EXPECT_GT(inside, 0u);
}

// ---- DOS to Mac with questions ---------------------------------------------------------

class DosToMacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    img_ = std::make_unique<TestVolume>(TestVolume::Hformat{
        TestVolume::kDisketteSectors, "Names",
        "printf data > f && : > e && hcopy -r f ':ReadMe' && hcopy -r e ':Empty' && "
        "hmkdir Docs && hcopy -r f ':a_b'",
        true});
    ASSERT_TRUE(img_->ok()) << img_->error();
    naming_.settings = &settings_;
    naming_.report = &img_->report;
    naming_.entry = &entry_;
  }
  std::int16_t map(const std::string& dos, std::string& mac) {
    return dos_to_mac_name(naming_, img_->vs, dos, mac);
  }
  RecordingSink& sink() { return img_->sink; }

  std::unique_ptr<TestVolume> img_;
  Settings settings_;
  ScriptedEntry entry_;
  Naming naming_;
};

TEST_F(DosToMacTest, ProbingTheMacSide) {
  struct Case {
    const char* name;
    std::int16_t probe;
  };
  const Case cases[] = {
      {"readme", kProbeFile},  {"README", kProbeFile},      {"empty", kProbeNone},
      {"docs", kProbeDirectory}, {"nothing", kProbeNone}, {"a:b", kProbeFile},
  };
  for (const Case& c : cases) EXPECT_EQ(probe_mac_name(img_->vs, c.name), c.probe) << c.name;
}

TEST_F(DosToMacTest, AnExistingFileIsReplacedOnlyWhenConfirmed) {
  std::string mac;
  sink().answer(MsgAnswer::yes);
  EXPECT_EQ(map("readme", mac), kNameGo);
  EXPECT_EQ(mac, "readme");
  ASSERT_EQ(sink().messages.size(), 1u);
  EXPECT_EQ(sink().messages[0].text, "Overwrite existing Mac file readme ?");
  EXPECT_EQ(sink().messages[0].buttons, MsgButtons::yes_no_cancel);

  sink().answer(MsgAnswer::cancel);
  EXPECT_EQ(map("readme", mac), kNameStop);

  // No: the typed name is taken without another probe.
  sink().clear();
  sink().answer(MsgAnswer::no);
  entry_.type("docs");
  EXPECT_EQ(map("readme", mac), kNameGo);
  EXPECT_EQ(mac, "docs");
  ASSERT_EQ(entry_.prompts.size(), 1u);
  EXPECT_EQ(entry_.prompts[0], "Enter destination filename for readme:");
  EXPECT_EQ(sink().messages.size(), 1u);

  sink().answer(MsgAnswer::no);
  entry_.cancel();
  EXPECT_EQ(map("readme", mac), kNameStop);

  // An empty data fork does not count as a file there.
  sink().clear();
  EXPECT_EQ(map("empty", mac), kNameGo);
  EXPECT_EQ(mac, "empty");
  EXPECT_TRUE(sink().messages.empty());

  settings_.ConfirmReplace = 0;
  EXPECT_EQ(map("readme", mac), kNameGo);
  EXPECT_TRUE(sink().messages.empty());
}

TEST_F(DosToMacTest, ADirectoryInTheWaySkipsTheFile) {
  for (std::int16_t confirm : {1, 0}) {
    settings_.ConfirmReplace = confirm;
    sink().clear();
    std::string mac = "stale";
    EXPECT_EQ(map("docs", mac), kNameSkip);
    EXPECT_EQ(mac, "");
    ASSERT_EQ(sink().messages.size(), 1u);
    EXPECT_EQ(sink().messages[0].text, "Can not overwrite a directory!");
    EXPECT_EQ(sink().messages[0].buttons, MsgButtons::ok);
  }
}

TEST_F(DosToMacTest, SideFilesGoBackToTheirBaseName) {
  struct Case {
    const char* dos;
    const char* mac;
    bool asks;  // the data side file is probed like any file
  };
  const Case cases[] = {
      {"readme.m~", "readme", true},
      {"readme.m~r", "readme", false},
      {"readme.m~f", "readme", false},
      {"README.M~R", "README", false},
      {"notes.txt", "notes.txt", false},
      {"HardPressed.CDV.m~", "HardPressed.CDV", false},  // no such Mac file yet
      {"HardPressed.CDV.m~r", "HardPressed.CDV", false},
  };
  for (const Case& c : cases) {
    sink().clear();
    sink().answer(MsgAnswer::yes);
    std::string mac;
    EXPECT_EQ(map(c.dos, mac), kNameGo) << c.dos;
    EXPECT_EQ(mac, c.mac) << c.dos;
    EXPECT_EQ(sink().messages.size(), c.asks ? 1u : 0u) << c.dos;
  }
}

TEST_F(DosToMacTest, AskingForEveryName) {
  settings_.AutoNaming = 0;
  std::string mac;
  entry_.type("New Name");
  EXPECT_EQ(map("readme.m~r", mac), kNameGo);
  EXPECT_EQ(mac, "New Name");
  EXPECT_EQ(entry_.prompts.back(), "Enter destination filename for readme:");

  // The typed name is probed, even for a resource side file.
  sink().answer(MsgAnswer::yes);
  entry_.type("ReadMe");
  EXPECT_EQ(map("x.m~r", mac), kNameGo);
  EXPECT_TRUE(sink().has_message("Overwrite existing Mac file ReadMe ?"));

  entry_.cancel();
  EXPECT_EQ(map("x", mac), kNameStop);
}

}  // namespace
}  // namespace ferry

// The options file: its text, the check sum, reading with its tolerances and resets,
// writing, and where it lives. Also the finder array and the default-Finder state.
#include "files/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "engine/default_finder.h"
#include "files/finder_defaults.h"
#include "support/image_tools.h"
#include "support/test_volume.h"

namespace ferry {
namespace {

using test::TempDir;
using test::write_file;

std::string read_text(const std::string& path) {
  auto bytes = test::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The text is compared byte for byte, so the key order, the blanks around each equals sign, the
// blank left after an empty path and the CR LF ends all count.
constexpr const char* kBuiltInFile =
    "DefaultFinder = \r\n"
    "ConfirmDelete = 1\r\n"
    "ConfirmReplace = 1\r\n"
    "CopyFinder = 0\r\n"
    "FullMacCopy = 1\r\n"
    "AutoNaming = 1\r\n"
    "AutoReset = 0\r\n"
    "BreakOnErr = 1\r\n"
    "nIndex = -1\r\n"
    "CheckSum = 4\r\n"
    "LongHostNames = 0\r\n";

TEST(OptionsFile, BuiltInValuesWriteTheTenLinesWithCrLf) {
  TempDir dir;
  Settings s;
  // The sum is the length of the path plus the numbers from ConfirmDelete to nIndex: 0 + 1 + 1 + 0
  // + 1 + 1 + 0 + 1 - 1 = 4. An nIndex of -1 takes one away.
  EXPECT_EQ(options_check_sum(s), 4);
  ASSERT_EQ(options_write(s, dir.file("ZUVEZ.OPT")), 0);
  EXPECT_EQ(read_text(dir.file("ZUVEZ.OPT")), kBuiltInFile);
}

TEST(OptionsFile, WrittenSettingsReadBack) {
  TempDir dir;
  Settings s;
  s.DefaultFinder = "C:\\FINDER\\WORD.M~F";
  s.ConfirmDelete = 0;
  s.CopyFinder = 1;
  s.FullMacCopy = 0;
  s.AutoNaming = 0;
  s.AutoReset = 1;
  s.nIndex = 11;
  s.CheckSum = 0;  // recomputed by the write
  std::string path = dir.file("cfg/ferrydisk/ZUVEZ.OPT");  // the folders are made
  ASSERT_EQ(options_write(s, path), 0);
  // The path counts with its 18 characters, and the other terms follow in file order, with
  // ConfirmReplace and BreakOnErr still at 1. The write stores the total, 33, in the caller's
  // Settings as well as in the file.
  EXPECT_EQ(s.CheckSum, 18 + 0 + 1 + 1 + 0 + 0 + 1 + 1 + 11);

  Settings back;
  ASSERT_EQ(options_read(back, path), 0);
  EXPECT_EQ(back.DefaultFinder, s.DefaultFinder);
  EXPECT_EQ(back.ConfirmDelete, 0);
  EXPECT_EQ(back.ConfirmReplace, 1);
  EXPECT_EQ(back.CopyFinder, 1);
  EXPECT_EQ(back.FullMacCopy, 0);
  EXPECT_EQ(back.AutoNaming, 0);
  EXPECT_EQ(back.AutoReset, 1);
  EXPECT_EQ(back.nIndex, 11);
  EXPECT_EQ(back.CheckSum, s.CheckSum);
}

// The return value -1 tells a missing file from one that was read, and no field may be touched on
// that way out, so both values set here differ from the built-in ones.
TEST(OptionsFile, AMissingFileLeavesTheValuesInMemory) {
  TempDir dir;
  Settings s;
  s.ConfirmDelete = 0;
  s.DefaultFinder = "X";
  EXPECT_EQ(options_read(s, dir.file("none/ZUVEZ.OPT")), -1);
  EXPECT_EQ(s.ConfirmDelete, 0);
  EXPECT_EQ(s.DefaultFinder, "X");
}

// The text is read into fresh Settings, so expected holds the built-in values wherever the text
// says nothing.
struct ReadCase {
  const char* name;
  const char* text;
  Settings expected;
};

// Starts from the built-in values, so that a case names just the fields its text changes.
Settings with(std::function<void(Settings&)> change) {
  Settings s;
  change(s);
  return s;
}

// Goes through options_reset instead of listing values, so the cases follow whatever a reset sets.
Settings reset_values() {
  Settings s;
  options_reset(s);
  return s;
}

// Uses EXPECT, so one run shows every field that differs. LongHostNames is not compared here; it
// has its own test below.
void expect_same(const Settings& got, const Settings& want, const char* what) {
  EXPECT_EQ(got.DefaultFinder, want.DefaultFinder) << what;
  EXPECT_EQ(got.ConfirmDelete, want.ConfirmDelete) << what;
  EXPECT_EQ(got.ConfirmReplace, want.ConfirmReplace) << what;
  EXPECT_EQ(got.CopyFinder, want.CopyFinder) << what;
  EXPECT_EQ(got.FullMacCopy, want.FullMacCopy) << what;
  EXPECT_EQ(got.AutoNaming, want.AutoNaming) << what;
  EXPECT_EQ(got.AutoReset, want.AutoReset) << what;
  EXPECT_EQ(got.BreakOnErr, want.BreakOnErr) << what;
  EXPECT_EQ(got.nIndex, want.nIndex) << what;
  EXPECT_EQ(got.CheckSum, want.CheckSum) << what;
}

TEST(OptionsFile, ReadingToleratesWhatPeopleWrite) {
  // With ConfirmDelete = 0 the sum falls from 4 to 3, and the 8 characters of C:\A.M~F raise it
  // from 4 to 12. In the wrong-sum case the values add up to 7, not 9: the reset leaves BreakOnErr
  // at 5, and the AutoReset line after the sum is not taken. In the case after it the sum of 3 is
  // tested when its line is met, so the later ConfirmReplace = 0 still counts although the final
  // values add up to 2.
  const ReadCase cases[] = {
      {"no check sum line: accepted unchecked", "ConfirmDelete = 0\nAutoReset = 1\n",
       with([](Settings& s) { s.ConfirmDelete = 0; s.AutoReset = 1; })},
      {"keys in another case", "confirmdelete = 0\r\nFULLMACCOPY = 0\r\n",
       with([](Settings& s) { s.ConfirmDelete = 0; s.FullMacCopy = 0; })},
      {"unknown keys and keyless lines ignored", "Colour = 7\r\n\r\n= 3\r\nAutoReset=1\r\n",
       with([](Settings& s) { s.AutoReset = 1; })},
      {"a number that is not one is ignored", "ConfirmDelete = no\r\nnIndex = 5\r\n",
       with([](Settings& s) { s.nIndex = 5; })},
      {"a right check sum", "ConfirmDelete = 0\r\nCheckSum = 3\r\n",
       with([](Settings& s) { s.ConfirmDelete = 0; s.CheckSum = 3; })},
      {"a wrong check sum resets and stops reading",
       "ConfirmDelete = 0\r\nBreakOnErr = 5\r\nCheckSum = 9\r\nAutoReset = 1\r\n",
       with([](Settings& s) { options_reset(s); s.BreakOnErr = 5; })},
      {"a check sum before other lines is tested against the lines before it",
       "ConfirmDelete = 0\r\nCheckSum = 3\r\nConfirmReplace = 0\r\n",
       with([](Settings& s) { s.ConfirmDelete = 0; s.ConfirmReplace = 0; s.CheckSum = 3; })},
      {"an unreadable check sum counts as wrong", "ConfirmDelete = 0\r\nCheckSum = x\r\n",
       reset_values()},
      {"the path counts in the check sum", "DefaultFinder = C:\\A.M~F\r\nCheckSum = 12\r\n",
       with([](Settings& s) { s.DefaultFinder = "C:\\A.M~F"; s.CheckSum = 12; })},
      {"a path with blanks is read whole (host paths have them)",
       "DefaultFinder = /home/me/My Finder.m~f\r\n",
       with([](Settings& s) { s.DefaultFinder = "/home/me/My Finder.m~f"; })},
  };
  for (const ReadCase& c : cases) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("ZUVEZ.OPT"), std::string(c.text)));
    Settings s;
    // A reset is not reported as a failure: the read returns 0 for the cases with a wrong check
    // sum too.
    EXPECT_EQ(options_read(s, dir.file("ZUVEZ.OPT")), 0) << c.name;
    expect_same(s, c.expected, c.name);
  }
}

// The file is read again whenever the options dialog opens: a path chosen there and not
// saved must give way to the file's empty one, or the check sum would no longer match
// and every setting would fall back.
TEST(OptionsFile, AnEmptyPathInTheFileReplacesAnUnsavedOne) {
  TempDir dir;
  Settings s;
  s.ConfirmDelete = 0;
  ASSERT_EQ(options_write(s, dir.file("ZUVEZ.OPT")), 0);
  // The file's sum is 3. If these 14 characters stayed in memory, the values would add up to 17
  // and the read would end in a reset.
  s.DefaultFinder = "C:\\UNSAVED.M~F";
  s.ConfirmDelete = 1;
  ASSERT_EQ(options_read(s, dir.file("ZUVEZ.OPT")), 0);
  EXPECT_EQ(s.DefaultFinder, "");
  // Also shows that no reset took place, since a reset would have set this to 1.
  EXPECT_EQ(s.ConfirmDelete, 0);
}

TEST(OptionsFile, AfterAResetTheFileCarriesTheResetValuesAndAFreshSum) {
  TempDir dir;
  std::string path = dir.file("ZUVEZ.OPT");
  // These values add up to 4 + 0 + 1 + 0 + 1 + 1 + 0 + 1 + 8 = 16 against a stored 1, so the read
  // falls back. The write then puts a sum of 4 in the file, and the next read will accept it.
  ASSERT_TRUE(write_file(path, std::string("DefaultFinder = C:\\X\r\nConfirmDelete = 0\r\n"
                                           "nIndex = 8\r\nCheckSum = 1\r\n")));
  Settings s;
  ASSERT_EQ(options_read(s, path), 0);
  ASSERT_EQ(options_write(s, path), 0);
  EXPECT_EQ(read_text(path), kBuiltInFile);
}

// The long host names line stands after the check sum and outside it: a file written
// before it passes its check sum and means the 8.3 names; a file with it keeps it.
TEST(OptionsFile, LongHostNamesAreKeptOutsideTheCheckSum) {
  TempDir dir;
  const std::string path = dir.file("ZUVEZ.OPT");
  Settings s;
  s.LongHostNames = 1;
  s.ConfirmDelete = 0;
  ASSERT_EQ(options_write(s, path), 0);
  // ConfirmDelete = 0 alone brings the sum to 3; were LongHostNames counted, it would be 4.
  EXPECT_NE(read_text(path).find("CheckSum = 3\r\nLongHostNames = 1\r\n"), std::string::npos);
  Settings back;
  ASSERT_EQ(options_read(back, path), 0);
  EXPECT_EQ(back.LongHostNames, 1);
  EXPECT_EQ(back.ConfirmDelete, 0);

  // The same file without the line, as an older program wrote it: read as before.
  std::string text = read_text(path);
  // Erases to the end of the text, which works because this line is the last one. The CheckSum
  // line before it keeps its CR LF.
  text.erase(text.find("LongHostNames"));
  ASSERT_TRUE(write_file(path, text));
  Settings old;
  old.LongHostNames = 1;  // what the window starts with
  ASSERT_EQ(options_read(old, path), 0);
  // A file that is read without this line sets the value to 0; it does not leave the 1 from memory
  // standing.
  EXPECT_EQ(old.LongHostNames, 0);
  EXPECT_EQ(old.ConfirmDelete, 0);  // no check sum reset
  EXPECT_EQ(old.CheckSum, 3);

  // A missing file keeps what is in memory.
  Settings none;
  none.LongHostNames = 1;
  EXPECT_EQ(options_read(none, dir.file("missing.opt")), -1);
  EXPECT_EQ(none.LongHostNames, 1);
}

TEST(OptionsFile, LivesInTheUsersConfigurationFolder) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // The values are copied before the first setenv, which may make the text behind the getenv
  // pointers invalid. After that the pointers serve only to tell whether a variable was set.
  std::string saved_xdg = old_xdg ? old_xdg : "";
  std::string saved_home = old_home ? old_home : "";

  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  ::setenv("HOME", "/home/me", 1);
  EXPECT_EQ(options_default_path(), "/x/config/ferrydisk/ZUVEZ.OPT");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  // With no usable XDG_CONFIG_HOME the path is built from HOME and .config, the same result as
  // when the variable is not set at all.
  EXPECT_EQ(options_default_path(), "/home/me/.config/ferrydisk/ZUVEZ.OPT");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(options_default_path(), "/home/me/.config/ferrydisk/ZUVEZ.OPT");

  // The environment belongs to the whole process, so later tests would see these values.
  // XDG_CONFIG_HOME is already unset at this point and needs an action only if it had a value;
  // HOME needs one either way.
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
}

// ---- Finder array and default-Finder state ---------------------------------------------

TEST(FinderArray, RowsAndTheirStoredIndex) {
  auto rows = finder_array();
  ASSERT_EQ(rows.size(), 32u);
  EXPECT_STREQ(rows[0].type, "FCD4");
  EXPECT_STREQ(rows[0].creator, "ALD4");
  EXPECT_STREQ(rows[0].description, "Aldus filter");
  EXPECT_STREQ(rows[20].description, "MS Word document/miscellaneous");
  EXPECT_STREQ(rows[24].type, "SLD3");
  EXPECT_STREQ(rows[24].creator, "PPT3");
  EXPECT_STREQ(rows[31].description, "WordPerfect 2.1 document");
  for (const FinderRow& r : rows) {
    // The type and the creator are four bytes each, and together they fill the eight bytes a
    // finder file holds.
    EXPECT_EQ(std::string(r.type).size(), 4u) << r.description;
    EXPECT_EQ(std::string(r.creator).size(), 4u) << r.description;
  }

  // The stored index is not the row number: the pairs tested here fit 3 * row + 2, so row 0 is 2,
  // row 24 is 74 and row 31, the last, is 95. Options files hold the index, so changing this
  // mapping would make saved choices point to other rows.
  EXPECT_EQ(finder_index_of_row(0), 2);
  EXPECT_EQ(finder_index_of_row(24), 74);
  EXPECT_EQ(finder_index_of_row(-1), -1);
  EXPECT_EQ(finder_row_of_index(2), 0);
  EXPECT_EQ(finder_row_of_index(74), 24);
  EXPECT_EQ(finder_row_of_index(95), 31);
  // An index that belongs to no row gives -1, be it past the last row, before the first or already
  // -1.
  EXPECT_EQ(finder_row_of_index(96), -1);
  EXPECT_EQ(finder_row_of_index(0), -1);
  EXPECT_EQ(finder_row_of_index(-1), -1);
}

TEST(FinderArray, ChoosingARowAndChoosingNone) {
  Settings s;
  DefaultFinderState state;
  // One call changes both objects: Settings gets the index to be saved, 3 * 19 + 2 = 59, and the
  // state gets the row's texts for use now.
  finder_array_choose(s, state, 19);
  EXPECT_EQ(s.nIndex, 59);
  EXPECT_EQ(state.type, "TEXT");
  EXPECT_EQ(state.creator, "MSWD");
  EXPECT_EQ(state.description, "MS Word text file");

  // OK without a selection: no row, and the type and creator stay.
  finder_array_choose(s, state, -1);
  EXPECT_EQ(s.nIndex, -1);
  EXPECT_EQ(state.creator, "MSWD");

  // A choice restored from the options file takes effect at once.
  Settings restored;
  restored.CopyFinder = kFinderModeArray;
  restored.nIndex = 71;
  DefaultFinderState fresh;
  // Index 71 leads back to row 23, and the state is filled from there without a new choice.
  finder_state_restore(restored, fresh);
  EXPECT_EQ(fresh.type, "8BIM");
  EXPECT_TRUE(default_finder_active(restored, fresh));
  restored.nIndex = -1;
  finder_state_restore(restored, fresh);
  // Restoring with no row empties the state, unlike choosing none above, which keeps the type and
  // creator.
  EXPECT_EQ(fresh.type, "");
  EXPECT_FALSE(default_finder_active(restored, fresh));
}

// Each mode looks at its own source: file mode at the path, array mode at the state, and mode none
// at neither. Each check therefore also fills the source that must not count, or leaves the needed
// one empty.
TEST(FinderDefaults, WhenTheStepHasSomethingToApply) {
  Settings s;
  DefaultFinderState chosen{"TEXT", "ttxt", "x"};
  DefaultFinderState none;
  s.CopyFinder = kFinderModeNone;
  s.DefaultFinder = "C:\\F.M~F";
  EXPECT_FALSE(default_finder_active(s, chosen));
  s.CopyFinder = kFinderModeFile;
  EXPECT_TRUE(default_finder_active(s, none));
  s.DefaultFinder.clear();
  EXPECT_FALSE(default_finder_active(s, chosen));
  s.CopyFinder = kFinderModeArray;  // the array does not need a finder file path
  EXPECT_TRUE(default_finder_active(s, chosen));
  EXPECT_FALSE(default_finder_active(s, none));
}

TEST(FinderDefaults, TheFinderFileGivesItsFirstEightBytes) {
  TempDir dir;
  HostFs host({{'C', dir.path()}});
  ASSERT_TRUE(write_file(dir.file("WORD.M~F"), std::string("WDBNMSWDextra")));
  ASSERT_TRUE(write_file(dir.file("short.m~f"), std::string("TEXT")));
  std::array<std::uint8_t, kFinderInfoBytes> info{};
  // The lower-case path finds WORD.M~F, so case is ignored even where the host's own file names
  // distinguish it. Of the 13 bytes in the file the first eight are taken.
  ASSERT_EQ(finder_file_read(host, "C:\\word.m~f", info), 0);
  EXPECT_EQ(std::string(info.begin(), info.end()), "WDBNMSWD");
  // Four bytes would give a type without a creator, so a short file fails just as a missing one
  // does.
  EXPECT_EQ(finder_file_read(host, "C:\\short.m~f", info), -1);
  EXPECT_EQ(finder_file_read(host, "C:\\missing.m~f", info), -1);
}

}  // namespace
}  // namespace ferry

namespace ferry {
namespace {

// The default-Finder step on a real volume: the array's row, the finder file, and a
// finder file that has gone.
TEST(FinderDefaults, TheStepSetsTypeAndCreatorOnTheVolume) {
  // The same file is copied under two names, so that each mode sets its own file and the results
  // can be told apart in one listing.
  test::TestVolume img(test::TestVolume::Hformat{
      test::TestVolume::kDisketteSectors, "Finder",
      "printf data > f && hcopy -r f ':One' && hcopy -r f ':Two'", true});
  ASSERT_TRUE(img.ok()) << img.error();
  ASSERT_TRUE(test::write_file(img.host_folder() + "/WORD.M~F", std::string("WDBNMSWD")));

  Settings s;
  DefaultFinderState state;
  s.CopyFinder = kFinderModeArray;
  finder_array_choose(s, state, 23);  // Photoshop document
  EXPECT_EQ(default_finder_step(img.vs, s, state, "One"), 0);

  s.CopyFinder = kFinderModeFile;
  s.DefaultFinder = "C:\\word.m~f";
  // The Mac file is called Two; HFS compares names without regard to case.
  EXPECT_EQ(default_finder_step(img.vs, s, state, "two"), 0);
  EXPECT_TRUE(img.sink.messages.empty());

  // An outside tool reads the image here, so the check does not rest on this program's own catalog
  // code.
  auto listing = test::run_hfs_on(img.image(), "hls -l");
  ASSERT_TRUE(listing.ok()) << listing.output;
  EXPECT_NE(listing.output.find("8BIM/8BIM"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("WDBN/MSWD"), std::string::npos) << listing.output;

  s.DefaultFinder = "C:\\gone.m~f";
  EXPECT_NE(default_finder_step(img.vs, s, state, "One"), 0);
  EXPECT_TRUE(img.sink.has_message("Can't copy default finder file: C:\\gone.m~f."));

  // The path still names the missing file, but with this mode the step succeeds without looking at
  // it. The sink is cleared first because it still holds the message from the failure above.
  s.CopyFinder = kFinderModeNone;
  img.sink.clear();
  EXPECT_EQ(default_finder_step(img.vs, s, state, "One"), 0);
  EXPECT_TRUE(img.sink.messages.empty());
}

}  // namespace
}  // namespace ferry

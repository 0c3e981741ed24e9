// The options dialog with its Yes/No pairs and default-Finder modes, Save (read back from
// ZUVEZ.OPT in a temporary folder) and Cancel, the finder-file chooser over the host
// side, the finder-array list, and the shortened finder file path.
#include <gtest/gtest.h>

#include <QListWidget>
#include <sys/stat.h>

#include "files/options.h"
#include "ui/finder_dialogs.h"
#include "ui/options_dialog.h"
#include "ui/pane_actions.h"
#include "action_rig.h"

namespace ferry {
namespace {

using test::TempDir;

// Each test owns a temporary folder, whose dos subfolder the dialogs show as drive C:, and a
// window on it. Dialogs run while press() is still on the stack, so a test hands its steps to
// options() beforehand and puts into `inner` the answer to a finder dialog that those steps open.
class OptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_ = dir_.file("dos");
    ASSERT_EQ(mkdir(dos_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dos_ + "/SUB").c_str(), 0755), 0);
    ASSERT_TRUE(test::write_file(dos_ + "/SUB/finder.m~f", std::string("TEXTttxt")));
    ASSERT_TRUE(test::write_file(dos_ + "/SUB/other.txt", std::string("x")));
    ASSERT_TRUE(test::write_file(dos_ + "/top.m~f", std::string("WDBNMSWD")));
    // The config folder is not made here: options_write() has to create it on the first save. A
    // test that writes the file by hand must make the folder itself.
    options_ = dir_.file("config/ZUVEZ.OPT");
    w_ = std::make_unique<test::ActionRig>("", dos_);
    ASSERT_TRUE(w_->started);
    w_->ui().options_path = options_;
  }
  // A failed test leaves its folder behind, so that the options file and the host files can be
  // looked at.
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }

  // Presses "options" and runs `body` on the dialog.
  void options(const std::function<void(OptionsDialog&)>& body) {
    // The handler refers to `body`, which lives only for this call; the next options() replaces
    // it.
    w_->other = [&](QDialog& d) {
      if (auto* o = dynamic_cast<OptionsDialog*>(&d)) {
        body(*o);
        // `body` has to close the dialog itself, by save() or reject(), since nothing here runs an
        // event loop for it.
        return o->result();
      }
      // select_file() and select_array() open their dialogs from inside `body`, and these arrive
      // at the same handler. Without an `inner` they get 0, which is QDialog::Rejected.
      return inner ? inner(d) : 0;
    };
    w_->press(kIdOptions);
  }
  // Reads the file into fresh Settings, so that a value held only in the window's memory cannot
  // satisfy a check.
  Settings saved() {
    Settings s;
    EXPECT_EQ(options_read(s, options_), 0);
    return s;
  }
  // The radio buttons carry their control id in decimal as object name. An unknown id gives a null
  // pointer here, so pass only ids the dialog has.
  void click(OptionsDialog& o, int id) { o.findChild<QRadioButton*>(QString::number(id))->click(); }

  // Declared first and so destroyed last: the window is gone before the folder it works on.
  TempDir dir_;
  std::string dos_, options_;
  std::unique_ptr<test::ActionRig> w_;
  std::function<int(QDialog&)> inner;  // answers the finder dialogs
};

// "Long host names": shown from the file, saved to it, and the DOS side shown anew in
// the spelling chosen; a file from before the option means No.
TEST_F(OptionsDialogTest, LongHostNamesAreChosenSavedAndShown) {
  ASSERT_TRUE(test::write_file(dos_ + "/Mixed Case.Txt", std::string("x")));
  ASSERT_EQ(mkdir((dir_.file("config")).c_str(), 0755), 0);
  // ConfirmDelete is 0 because Yes is the state without a file; button 84 found unchecked then
  // proves that the file was read.
  ASSERT_TRUE(test::write_file(options_, std::string("ConfirmDelete = 0\r\nCheckSum = 3\r\n")));
  // Memory says Yes while the file has no such line. The dialog must show No, so a missing line
  // counts as 0 and does not leave the value in memory standing.
  w_->ui().settings.LongHostNames = 1;
  refresh_dos_side(w_->ui());
  options([&](OptionsDialog& o) {
    EXPECT_FALSE(o.checked(kOptionsLongNamesYes));
    EXPECT_TRUE(o.checked(kOptionsLongNamesYes + 1));
    EXPECT_FALSE(o.checked(84));  // the rest of the file read as before
    click(o, kOptionsLongNamesYes);
    o.save();
  });
  EXPECT_EQ(saved().LongHostNames, 1);
  EXPECT_EQ(saved().ConfirmDelete, 0);
  EXPECT_TRUE(w_->listed(kIdDosFiles, "Mixed Case.Txt"));
  const auto shown = w_->lines(kIdDosFiles);
  // The prefix is compared with its case, and the tab ends the name column, so only the complete
  // name in this spelling matches.
  EXPECT_NE(std::find_if(shown.begin(), shown.end(), [](const std::string& l) { return l.rfind("Mixed Case.Txt\t", 0) == 0; }),
            shown.end());
  options([&](OptionsDialog& o) {
    EXPECT_TRUE(o.checked(kOptionsLongNamesYes));
    click(o, kOptionsLongNamesYes + 1);
    o.save();
  });
  EXPECT_EQ(saved().LongHostNames, 0);
  const auto lower = w_->lines(kIdDosFiles);
  EXPECT_NE(std::find_if(lower.begin(), lower.end(), [](const std::string& l) { return l.rfind("mixed case.txt\t", 0) == 0; }),
            lower.end());
}

TEST_F(OptionsDialogTest, SaveWritesTheChosenValuesAndTheFinderArrayRow) {
  inner = [](QDialog& d) {
    auto* a = dynamic_cast<FinderArrayDialog*>(&d);
    if (!a) return 0;
    auto* list = a->findChild<QListWidget*>("301");
    EXPECT_EQ(list->count(), 32);  // the further seven rows offered as well
    list->setCurrentRow(30);
    a->choose();
    return a->result();
  };
  options([&](OptionsDialog& o) {
    EXPECT_EQ(o.windowTitle(), "Option Selections");
    EXPECT_TRUE(o.checked(84));
    EXPECT_TRUE(o.checked(kOptionsModeNone));
    click(o, 85);
    click(o, 89);
    click(o, 92);
    EXPECT_FALSE(o.checked(84));
    EXPECT_TRUE(o.checked(85));
    // Returns only after `inner` has picked the row and closed the list, so the mode and row text
    // can be checked at once.
    o.select_array();
    EXPECT_TRUE(o.checked(kOptionsModeArray));
    EXPECT_EQ(o.item_text(kOptionsFinderRow), "WordPerfect 2.0 document");
    o.save();
  });
  const Settings s = saved();
  EXPECT_EQ(s.ConfirmDelete, 0);
  EXPECT_EQ(s.FullMacCopy, 0);
  EXPECT_EQ(s.AutoReset, 1);
  EXPECT_EQ(s.ConfirmReplace, 1);
  EXPECT_EQ(s.CopyFinder, kFinderModeArray);
  // A row is stored as 3 * row + 2: row 30 gives 92, as row 4 gives 14 in the test of the stored
  // row below.
  EXPECT_EQ(s.nIndex, 92);
  EXPECT_EQ(w_->ui().finder.type, "WPD1");
  // Compared byte for byte: the order of the keys, the CR LF line ends and the empty DefaultFinder
  // line all count. CheckSum equals the sum of the numbers above it, 1 + 2 + 1 + 1 + 1 + 92 = 98.
  const auto text = test::read_file(options_);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "DefaultFinder = \r\nConfirmDelete = 0\r\nConfirmReplace = 1\r\nCopyFinder = 2\r\n"
            "FullMacCopy = 0\r\nAutoNaming = 1\r\nAutoReset = 1\r\nBreakOnErr = 1\r\nnIndex = 92\r\n"
            "CheckSum = 98\r\nLongHostNames = 0\r\n");

  // The next opening reads the row back.
  options([&](OptionsDialog& o) {
    EXPECT_TRUE(o.checked(kOptionsModeArray));
    EXPECT_EQ(o.item_text(kOptionsFinderRow), "WordPerfect 2.0 document");
    o.reject();
  });
}

TEST_F(OptionsDialogTest, AFinderFileThatHasGoneSwitchesTheModeOff) {
  Settings s;
  s.CopyFinder = kFinderModeFile;
  s.DefaultFinder = "C:\\gone.m~f";
  ASSERT_EQ(options_write(s, options_), 0);
  // The mode is off and the path empty before anything is clicked, so the stored path is checked
  // on opening; save() then carries the cleared values into the file.
  options([&](OptionsDialog& o) {
    EXPECT_TRUE(o.checked(kOptionsModeNone));
    EXPECT_EQ(o.item_text(kOptionsFinderPath), "");
    o.save();
  });
  // Comparing the whole list also shows that saving does not repeat the message.
  EXPECT_EQ(w_->messages(), std::vector<std::string>{"Can not find the default finder file C:\\gone.m~f !"});
  EXPECT_EQ(w_->script.sink.messages[0].icon, MsgIcon::information);
  EXPECT_EQ(saved().CopyFinder, kFinderModeNone);
  EXPECT_EQ(saved().DefaultFinder, "");
}

TEST_F(OptionsDialogTest, CancelKeepsTheChoicesInMemoryUntilTheNextOpening) {
  options([&](OptionsDialog& o) {
    click(o, 85);
    o.reject();
  });
  EXPECT_FALSE(test::file_exists(options_));
  // A click changes the settings in memory at once, and reject() does not take it back; only the
  // file stays untouched.
  EXPECT_EQ(w_->ui().settings.ConfirmDelete, 0);
  options([&](OptionsDialog& o) {
    EXPECT_TRUE(o.checked(85));  // no file to read: the values in memory
    o.save();
  });
  // Now a file exists, so the Yes clicked here lasts only until the next opening reads the file
  // over it.
  options([&](OptionsDialog& o) {
    click(o, 84);
    o.reject();
  });
  options([&](OptionsDialog& o) {
    EXPECT_TRUE(o.checked(85));  // the file's value again
    o.reject();
  });
}

TEST_F(OptionsDialogTest, CancelledFinderChoicesAndSave) {
  inner = [](QDialog& d) {
    if (auto* f = dynamic_cast<FinderFileDialog*>(&d)) f->reject();
    if (auto* a = dynamic_cast<FinderArrayDialog*>(&d)) a->reject();
    return 0;
  };
  options([&](OptionsDialog& o) {
    o.select_file();
    EXPECT_TRUE(o.checked(kOptionsModeFile));
    EXPECT_EQ(w_->ui().settings.CopyFinder, kFinderModeNone);  // left as it was
    o.select_array();
    // Unlike the file mode, the array mode is in the settings even though its list was cancelled.
    // save() turns it into none, as no row goes with it.
    EXPECT_EQ(w_->ui().settings.CopyFinder, kFinderModeArray);
    o.save();
  });
  EXPECT_EQ(saved().CopyFinder, kFinderModeNone);  // no row was ever chosen
}

TEST_F(OptionsDialogTest, FinderFileChosenThroughTheChooser) {
  inner = [](QDialog& d) {
    auto* f = dynamic_cast<FinderFileDialog*>(&d);
    if (!f) return 0;
    auto* field = f->findChild<QLineEdit*>("401");
    auto* list = f->findChild<QListWidget*>("404");
    EXPECT_EQ(field->text(), "*.*");
    EXPECT_EQ(f->directory(), "C:\\");
    EXPECT_FALSE(list->findItems("[SUB]", Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(list->findItems("[-c-]", Qt::MatchExactly).isEmpty());
    // Into the subdirectory by its entry, then a pattern.
    f->entry_clicked(list->row(list->findItems("[SUB]", Qt::MatchExactly).first()));
    // A click on an entry only fills the field, with the folder and the current pattern; the move
    // happens in take_name().
    EXPECT_EQ(field->text(), "SUB\\*.*");
    f->take_name();
    EXPECT_EQ(f->directory(), "C:\\SUB");
    // A name with wildcards sets the pattern and lists again without closing the dialog. Folder
    // entries such as [..] are listed whatever the pattern.
    field->setText("*.m~f");
    f->take_name();
    EXPECT_EQ(f->pattern(), "*.m~f");
    EXPECT_TRUE(list->findItems("other.txt", Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(list->findItems("finder.m~f", Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(list->findItems("[..]", Qt::MatchExactly).isEmpty());
    // A name without extension takes the pattern's.
    field->setText("finder");
    // "finder" with the extension of "*.m~f" becomes finder.m~f, which exists in C:\SUB, so the
    // dialog closes with it.
    f->take_name();
    return f->result();
  };
  options([&](OptionsDialog& o) {
    o.select_file();
    EXPECT_EQ(o.item_text(kOptionsFinderPath), "C:\\SUB\\finder.m~f");
    EXPECT_EQ(o.item_text(kOptionsFinderRow), "");
    o.save();
  });
  EXPECT_TRUE(w_->messages().empty()) << w_->messages()[0];
  EXPECT_EQ(saved().CopyFinder, kFinderModeFile);
  EXPECT_EQ(saved().DefaultFinder, "C:\\SUB\\finder.m~f");
}

TEST_F(OptionsDialogTest, FinderFileRefusals) {
  test::ui_app();
  FinderFileDialog f(w_->ui(), nullptr);
  auto* field = f.findChild<QLineEdit*>("401");
  struct Case {
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"", "No filename specified."},
      {"a:\\top.m~f", "The drive a: is invalid for reading DOS file!"},  // the Mac diskette's drive
      {"A:top.m~f", "The drive A: is invalid for reading DOS file!"},
      {"missing.m~f", "Can not find the default finder file C:\\missing.m~f !"},
      {"SUB", "Can not find the default finder file C:\\SUB !"},  // a directory is no finder file
      {"NOPE\\x.m~f", "Unable to locate the directory: NOPE\\"},
  };
  for (const Case& c : cases) {
    // Without this the messages of earlier cases would still be in the list, which is compared as
    // a whole.
    w_->script.sink.clear();
    field->setText(QString::fromLatin1(c.typed));
    f.take_name();
    EXPECT_EQ(f.result(), 0) << c.typed;
    EXPECT_EQ(w_->messages(), std::vector<std::string>{c.message}) << c.typed;
  }
  EXPECT_EQ(w_->ui().settings.DefaultFinder, "");  // nothing refused was kept
}

TEST_F(OptionsDialogTest, FinderFilePathsLongerThanTheOldLimitAreTaken) {
  std::string dir = dos_;
  std::string dos_dir = "C:";
  // Builds the host path and its DOS spelling side by side; the finished DOS path has 76
  // characters.
  for (const char* part : {"a_rather_long_folder_name", "another_long_folder_name", "third_level"}) {
    dir += "/" + std::string(part);
    dos_dir += "\\" + std::string(part);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  ASSERT_TRUE(test::write_file(dir + "/finder.m~f", std::string("TEXTttxt")));
  const std::string path = dos_dir + "\\finder.m~f";
  // Guards the test itself: with shorter folder names it would pass without going beyond the
  // limit.
  ASSERT_GT(path.size(), 66u);
  test::ui_app();
  FinderFileDialog f(w_->ui(), nullptr);
  f.findChild<QLineEdit*>("401")->setText(QString::fromStdString(path));
  f.take_name();
  EXPECT_EQ(f.result(), 1);
  EXPECT_EQ(w_->ui().settings.DefaultFinder, path);
  // Longer than an options file line carries: refused with its message. (The chooser
  // lists the directory of the last choice again.)
  FinderFileDialog g(w_->ui(), nullptr);
  EXPECT_EQ(g.directory(), dos_dir);
  g.findChild<QLineEdit*>("401")->setText(QString::fromStdString(std::string(200, 'n')));
  g.take_name();
  EXPECT_EQ(g.result(), 0);
  EXPECT_TRUE(w_->script.has("Path Name Is Too Long"));
}

TEST_F(OptionsDialogTest, FinderArrayOpensOnTheStoredRowAndOkWithoutOneClearsIt) {
  test::ui_app();
  w_->ui().settings.nIndex = 3 * 4 + 2;
  FinderArrayDialog a(w_->ui(), nullptr);
  auto* list = a.findChild<QListWidget*>("301");
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems()[0]->text(), "Claris Works graphics");
  EXPECT_EQ(a.current_row(), 4);
  list->clearSelection();
  // OK without a selection still closes with 1, unlike a cancel, and stores -1 for "no row".
  a.choose();
  EXPECT_EQ(a.result(), 1);
  EXPECT_EQ(w_->ui().settings.nIndex, -1);
  EXPECT_TRUE(w_->ui().finder.type.empty());  // no type or creator taken
}

TEST(ShortenedFinderPath, ShowsTheTailOfLongPaths) {
  const std::string short_path = "C:\\DIR\\finder.m~f";
  EXPECT_EQ(shortened_finder_path(short_path), short_path);
  const std::string sixty = "D:\\abcdefghijklmnop\\qrstuvwxyz0123456789\\abcdefg\\finder.m~f";
  // The last 44 of the 59 characters start at index 15, inside the first folder name. Its rest,
  // "mnop", is dropped up to the backslash at index 19, and the drive returns in lower case before
  // the dots.
  ASSERT_EQ(sixty.size(), 59u);
  // The last 44 characters hold a "\": the path from there, behind its own drive.
  EXPECT_EQ(shortened_finder_path(sixty), "d:\\...\\qrstuvwxyz0123456789\\abcdefg\\finder.m~f");
  // With no backslash near the end there is no place to cut: of the 63 characters 49 remain,
  // without drive or dots.
  const std::string flat = "C:\\" + std::string(60, 'x');
  EXPECT_EQ(shortened_finder_path(flat), std::string(49, 'x'));
}

}  // namespace
}  // namespace ferry

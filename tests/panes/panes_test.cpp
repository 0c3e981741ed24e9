// The two sides' contents: the path stack and its text, the Mac lines of volumes made by
// hfsutils (and a real Mac diskette), the no-volume display, the DOS lines of host
// folders, DOS navigation, and the reading of a line.
#include "files/text_util.h"
#include "ui/panes/panes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/command.h"
#include "support/test_volume.h"
#include "support/macbinary.h"
#include "support/test_volume.h"
#include "volume/image_disk.h"
#include "volume/result_codes.h"

namespace ferry {
namespace {

namespace fs = std::filesystem;
using test::TestVolume;
using test::shell_quote;
using test::TempDir;
using test::write_file;

// A size column as the lines carry it: two blanks for every character " N" is short of 8.
std::string col(long n) {
  // A worked case: 10 gives " 10", three characters, five short of 8, so ten blanks go in front of
  // it.
  std::string t = " " + std::to_string(n);
  // The length is tested before the subtraction because both sides are unsigned: for nine
  // characters, 8 - 9 would wrap round to a huge count of blanks. Seven digits and their blank
  // already make 8, so longer numbers get no padding.
  return t.size() >= 8 ? t : std::string(2 * (8 - t.size()), ' ') + t;
}

// Stands in the last column of a Mac folder line, where a file has its resource fork's size. The
// DOS side marks its folders differently, with "-    <dir>", so this text must not be used for DOS
// lines.
const std::string kMacDir = "       <dir>";

// ---- Path stack ------------------------------------------------------------------------

TEST(PathStack, PushPopAndTheText) {
  PaneState ps;
  path_create_root(ps);
  EXPECT_EQ(mac_path_text(ps), "\\");
  EXPECT_FALSE(path_below_root(ps));
  path_push(ps, 2, "Docs");
  // The unnamed node is still a level of its own: the two pops further down are needed to get from
  // "Old LETTERS" back to "Docs".
  path_push(ps, 2, "");  // a node without a name adds nothing to the text
  path_push(ps, 17, "Old LETTERS");
  EXPECT_EQ(mac_path_text(ps), "\\Docs\\Old LETTERS");
  EXPECT_EQ(path_current_id(ps), 17u);
  path_pop(ps);
  path_pop(ps);
  EXPECT_EQ(mac_path_text(ps), "\\Docs");
  // This pop takes "Docs" away; the next one finds only the root node and must leave it.
  path_pop(ps);
  path_pop(ps);  // the root node stays
  ASSERT_EQ(ps.path.size(), 1u);
  path_push(ps, 20, "A");
  path_push(ps, 21, "B");
  path_pop_to_root(ps);
  EXPECT_EQ(ps.path.size(), 1u);
  // Unlike a pop, the release removes the root node too. An empty stack then reports directory 0,
  // and a further pop must do nothing.
  path_release(ps);
  EXPECT_TRUE(ps.path.empty());
  EXPECT_EQ(path_current_id(ps), 0u);
  path_pop(ps);
  EXPECT_TRUE(ps.path.empty());
}

// ---- Mac side --------------------------------------------------------------------------

// A volume with files of known sizes, a resource fork, a folder and Finder desktop files.
class MacPaneTest : public ::testing::Test {
 protected:
  static std::string volume_commands() {
    // The zero-padded printf formats set the sizes: '%0100d' writes 100 digits and no line end, so
    // ReadMe.TXT has exactly 100 bytes and "Letter to Bob" 2000. The steps are joined with && so
    // that the first failure stops the rest. The two desktop names differ in case and are there to
    // be left out of the listing.
    return "printf '%0100d' 0 > readme && printf '%02000d' 0 > letter && : > empty && "
           "printf '%010d' 0 > app.data && "
           "hcopy -r readme ':ReadMe.TXT' && hmkdir Docs && hmkdir Empty && "
           "hcopy -r letter ':Docs:Letter to Bob' && hcopy -r empty ':Docs:Nothing' && "
           "hcopy -m app.bin ':App' && hcopy -r readme ':Desktop DB' && "
           "hcopy -r readme ':desktop'";
  }
  void SetUp() override {
    // Ten data bytes and 300 resource bytes: the one file whose two forks both have a size, so
    // swapped columns would show.
    auto bin = test::macbinary_encode({"App", "APPL", "TEST", std::vector<std::uint8_t>(10, 'a'),
                                       std::vector<std::uint8_t>(300, 'r')});
    img_ = std::make_unique<TestVolume>(
        TestVolume::Hformat{TestVolume::kDisketteSectors, "Test Volume", "", true});
    // The fixture object is made here and not in a constructor so that a fatal assertion can stop
    // the test before it uses a volume that was not made.
    ASSERT_TRUE(img_->ok()) << img_->error();
    // The MacBinary file must be in the host folder before the commands run, since hcopy -m reads
    // it from there.
    ASSERT_TRUE(test::write_file(img_->host_file("app.bin"), bin));
    // The tools print nothing when all goes well, so any output counts as a failure and appears in
    // the test's report.
    ASSERT_EQ(img_->run_hfs(volume_commands()), "");
    path_create_root(ps_);
  }
  VolumeState& vs() { return img_->vs; }
  std::int32_t free_sectors() {
    char name[33] = {};
    std::int32_t total = 0, free = 0;
    // The free space is asked of the engine and not written down as a number, so the expected
    // status line does not depend on how much room the catalog takes. EXPECT is used because an
    // ASSERT can only stand in a function that returns void.
    EXPECT_EQ(volume_command(vs(), 'v', nullptr, nullptr, name, &total, nullptr, &free, nullptr,
                             nullptr, 0), 0);
    return free;
  }

  std::unique_ptr<TestVolume> img_;
  PaneState ps_;
  PaneLines out_;
};

TEST_F(MacPaneTest, TheRootListsEntriesInCatalogOrderWithoutDesktopFiles) {
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"\\"}));
  // For a folder the first column counts its entries: 2 for Docs with its two files, 0 for Empty.
  // For a file the columns are the data and resource fork sizes. The desktop files are missing
  // although they lie in the root.
  EXPECT_EQ(out_.files, (std::vector<std::string>{
                            "App\t" + col(10) + "\t" + col(300),
                            "Docs\t" + col(2) + "\t" + kMacDir,
                            "Empty\t" + col(0) + "\t" + kMacDir,
                            "ReadMe.TXT\t" + col(100) + "\t" + col(0),
                        }));
  // The count is of 512-byte sectors. It is widened before the multiplication so that the product
  // cannot overflow 32 bits on a large volume.
  std::uint64_t free_bytes = static_cast<std::uint64_t>(free_sectors()) * 512;
  // The "files" figure counts the lines shown, folders included: App, Docs, Empty and ReadMe.TXT
  // make 4, and the hidden desktop files do not add to it.
  EXPECT_EQ(out_.status, (std::vector<std::string>{
                             " Test Volume",
                             " 4 files   " + std::to_string(free_bytes) + " bytes free",
                         }));
  EXPECT_EQ(ps_.mac_free, free_bytes);
  // Directory 2 is the root of every HFS volume.
  EXPECT_EQ(path_current_id(ps_), 2u);
  EXPECT_TRUE(vs().marks.mac_volume);
  EXPECT_FALSE(vs().marks.no_disk);
  EXPECT_TRUE(img_->sink.messages.empty());
}

TEST_F(MacPaneTest, EnteringAndLeavingAFolderKeepsThePathStackInStep) {
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  // The name is given in lower case on purpose: HFS compares names without regard to case, and the
  // path must still show the stored spelling.
  ASSERT_EQ(mac_enter(ps_, vs(), "docs"), 0);
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"\\Docs"}));
  // Below the root a ".." line comes first. Its size column is empty, not 0, which leaves two tabs
  // in a row.
  EXPECT_EQ(out_.files, (std::vector<std::string>{
                            "..\t\t" + kMacDir,
                            "Letter to Bob\t" + col(2000) + "\t" + col(0),
                            "Nothing\t" + col(0) + "\t" + col(0),
                        }));
  // The ".." line is counted as well: two files and the parent line give 3.
  EXPECT_EQ(out_.status.back().substr(0, 11), " 3 files   ");
  ASSERT_EQ(ps_.path.size(), 2u);
  EXPECT_EQ(ps_.path[1].name, "Docs");  // the directory's own name, from the volume
  EXPECT_GT(ps_.path[1].dir_id, 2u);

  std::uint32_t parent = 0;
  char name[33] = {};
  std::int32_t own = 0;
  // The engine keeps a current directory of its own. Its ID must equal the one on top of the path
  // stack, or the pane would show one folder while commands that go by the current directory work
  // in another.
  ASSERT_EQ(volume_command(vs(), 'd', nullptr, &parent, name, &own, nullptr, nullptr, nullptr,
                           nullptr, 0), 0);
  EXPECT_EQ(ps_.path[1].dir_id, static_cast<std::uint32_t>(own));

  // The bracketed form is accepted as the parent too.
  ASSERT_EQ(mac_enter(ps_, vs(), "[..]"), 0);
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"\\"}));
  EXPECT_EQ(out_.files.size(), 4u);

  // ".." at the root keeps the root; "\" goes back to it from anywhere.
  ASSERT_EQ(mac_enter(ps_, vs(), ".."), 0);
  EXPECT_EQ(ps_.path.size(), 1u);
  ASSERT_EQ(mac_enter(ps_, vs(), "empty"), 0);
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  EXPECT_EQ(out_.files, (std::vector<std::string>{"..\t\t" + kMacDir}));
  // A folder without entries still has its ".." line, hence 1 and not 0.
  EXPECT_EQ(out_.status.back().substr(0, 11), " 1 files   ");
  ASSERT_EQ(mac_enter(ps_, vs(), "\\"), 0);
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"\\"}));
}

TEST_F(MacPaneTest, AFailedChangeOfDirectoryChangesNothing) {
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  EXPECT_EQ(mac_enter(ps_, vs(), "readme.txt"), ERR_CHDIR);  // a file, not a directory
  EXPECT_EQ(mac_enter(ps_, vs(), "nowhere"), ERR_CHDIR);
  // 32 characters are one more than an HFS file name can have, so this name cannot exist; it must
  // fail like any other missing name.
  EXPECT_EQ(mac_enter(ps_, vs(), std::string(32, 'x')), ERR_CHDIR);
  EXPECT_EQ(ps_.path.size(), 1u);
  // Each of the three failures reports once, and the path stack stays at the root node alone.
  ASSERT_EQ(img_->sink.messages.size(), 3u);
  EXPECT_EQ(img_->sink.messages[0].text, "Change directory error.");
}

// A remount (a changed diskette) makes the root current: the path must follow.
TEST_F(MacPaneTest, AChangedDisketteBringsThePathBackToTheRoot) {
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);
  ASSERT_EQ(mac_enter(ps_, vs(), "docs"), 0);
  ASSERT_EQ(mac_refresh(ps_, vs(), out_), 0);

  // The marker text shows whether the lines were rewritten: a result of 0 means nothing changed,
  // and then the caller's lines must be left as they are.
  PaneLines untouched;
  untouched.status = {"kept"};
  EXPECT_EQ(disk_refresh_state(ps_, vs(), untouched), 0);
  EXPECT_EQ(untouched.status, (std::vector<std::string>{"kept"}));

  // hfsutils writes to the image behind the engine's back, which stands for a diskette changed
  // while the program runs. The pane is inside Docs at this moment, so a path that did not follow
  // the remount would still say "\Docs".
  ASSERT_EQ(img_->run_hfs("hmkdir Later"), "");
  EXPECT_EQ(disk_refresh_state(ps_, vs(), out_), 1);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"\\"}));
  EXPECT_EQ(ps_.path.size(), 1u);
  // The four earlier entries and the new folder. "Later" sorts between "Empty" and "ReadMe.TXT",
  // which puts it at index 3.
  EXPECT_EQ(out_.files.size(), 5u);
  EXPECT_EQ(out_.files[3].substr(0, 6), "Later\t");

  // The diskette taken out: no medium, and the no-volume display.
  fs::rename(img_->image(), img_->image() + ".out");
  // Three results are told apart: 0 for no change, 1 for a remount with fresh lines, and -1 when
  // there is no medium, where the lines still change to the no-volume display.
  EXPECT_EQ(disk_refresh_state(ps_, vs(), out_), -1);
  EXPECT_TRUE(vs().marks.no_disk);
  EXPECT_EQ(out_.status, (std::vector<std::string>{" ", "        No Mac diskette in drive A: "}));
  EXPECT_TRUE(out_.files.empty());
}

TEST(MacPane, ADirectorySpreadOverSeveralLeavesIsListedWhole) {
  std::string cmds = "printf x > f";
  for (int i = 0; i < 60; ++i) {
    char name[40];
    // The longest names HFS allows make the catalog records large. At most three file records fit
    // into a 512-byte leaf, so the 60 files need 20 leaves or more and the listing has to follow
    // the links between them.
    std::snprintf(name, sizeof name, "File Number %02d With A Long Name", i);  // 31 characters
    // The names contain blanks, so each must be quoted for the shell; the leading colon makes it a
    // path relative to the volume's current folder.
    cmds += std::string(" && hcopy -r f ") + shell_quote(std::string(":") + name);
  }
  // The volume name has 27 characters, the longest HFS allows, and must reach the status line
  // uncut.
  TestVolume img(TestVolume::Hformat{TestVolume::kDisketteSectors, "Twenty Seven Characters Wid", cmds, true});
  ASSERT_TRUE(img.ok()) << img.error();
  PaneState ps;
  PaneLines out;
  ASSERT_EQ(mac_refresh(ps, img.vs, out), 0);
  ASSERT_EQ(out.files.size(), 60u);
  // Two-digit numbers make the catalog's order the same as the counting order, so line i must hold
  // file i, with none skipped or repeated where one leaf ends and the next begins.
  for (int i = 0; i < 60; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "File Number %02d With A Long Name", i);
    EXPECT_EQ(out.files[static_cast<std::size_t>(i)], std::string(name) + "\t" + col(1) + "\t" + col(0));
  }
  EXPECT_EQ(out.status[0], " Twenty Seven Characters Wid");
}

// A directory of more than 32,767 entries (made on a cartridge through command m) fills
// the pane whole.
TEST(MacPane, ADirectoryOfFortyThousandEntriesIsListedWhole) {
  TempDir dir;
  std::string error;
  // 86700 sectors are about 42 MB, far beyond a diskette, so the image is used as drive 0x80.
  const auto image = test::hfs_image(dir.file("cart.img"), 86700, "Big", "", &error);
  ASSERT_FALSE(image.empty()) << error;
  test::TestVolume v(image, 0x80);
  ASSERT_EQ(v.command('f'), 0);
  // 40,000 does not fit a signed 16-bit number, so a count or index of that width anywhere on the
  // way would go wrong here.
  constexpr int kEntries = 40000;
  for (int i = 0; i < kEntries; ++i) {
    test::Call m;
    // Five digits keep the names in numerical order, which is why the last line must be d39999.
    std::snprintf(m.name, sizeof m.name, "d%05d", i);
    ASSERT_EQ(v.command('m', m), 0) << m.name;
  }
  PaneState ps;
  PaneLines out;
  ASSERT_EQ(mac_refresh(ps, v.vs, out), 0);
  ASSERT_EQ(out.files.size(), std::size_t{kEntries});
  EXPECT_EQ(out.files.back(), "d39999\t" + col(0) + "\t" + kMacDir);
}

// A tab inside a name would end the name column early: the line must not read back as
// the name of another file.
TEST(MacPane, ANameWithATabDoesNotReadBackAsAnotherName) {
  // The inner printf turns \t into a real tab, as the C++ string passes the backslash on to the
  // shell. The double quotes round $( ) keep the shell from splitting the name at that tab.
  TestVolume img(TestVolume::Hformat{
      TestVolume::kDisketteSectors, "Tabs",
      "printf x > f && hcopy -r f ':Tab' && hcopy -r f \"$(printf ':Tab\\tName')\"", true});
  ASSERT_TRUE(img.ok()) << img.error();
  PaneState ps;
  PaneLines out;
  ASSERT_EQ(mac_refresh(ps, img.vs, out), 0);
  ASSERT_EQ(out.files.size(), 2u);
  EXPECT_EQ(pane_read_line(out.files[0], true).name, "Tab");
  // The tab is shown as a colon. No Mac file name can contain a colon, because it separates the
  // parts of a Mac path, so the replaced name cannot match another file in the folder.
  EXPECT_EQ(pane_read_line(out.files[1], true).name, "Tab:Name");
}

// The DOS side on drive C:, a host folder, in its root.
struct DosRoot {
  explicit DosRoot(const std::string& folder) : host(std::map<char, std::string>{{'C', folder}}) {
    // The host is moved to the root first, so that dos_init meets it already standing in C:\.
    host.change_directory("C:\\");
    dos_init(ps, host);
  }
  // The lines into `out`; the refresh's result.
  int refresh() { return dos_refresh(ps, host, nullptr, out); }

  HostFs host;
  PaneState ps;
  PaneLines out;
};

TEST(DosPane, ANameWithATabIsLeftOut) {
  TempDir t;
  // If this file were listed, its line would begin "a", a tab, "b", and would read back as the
  // name of the other file.
  write_file(t.path() + "/a\tb", "x");
  write_file(t.path() + "/a", "x");
  DosRoot dos(t.path());
  ASSERT_EQ(dos.refresh(), 0);
  // The DOS side drops such a name altogether, where the Mac side puts another character in place
  // of the tab.
  EXPECT_EQ(dos.out.files, (std::vector<std::string>{"[-c-]", "a\t" + col(1)}));
}

// The DOS lines lower-case A-Z of the host's names, or show them as stored.
TEST(DosPane, NamesAreLowerCasedOrShownAsStored) {
  TempDir t;
  write_file(t.path() + "/Read Me First.TXT", "x");
  ASSERT_EQ(mkdir((t.path() + "/Old Projects").c_str(), 0755), 0);
  DosRoot dos(t.path());
  ASSERT_EQ(dos.refresh(), 0);
  EXPECT_EQ(dos.out.files, (std::vector<std::string>{"[-c-]", "old projects\t-    <dir>", "read me first.txt\t" + col(1)}));
  // The choice is read at each refresh, so changing it needs no new set-up of the pane.
  dos.ps.host_names_as_stored = true;
  ASSERT_EQ(dos.refresh(), 0);
  EXPECT_EQ(dos.out.files, (std::vector<std::string>{"[-c-]", "Old Projects\t-    <dir>", "Read Me First.TXT\t" + col(1)}));
}

TEST(MacPane, TheDesktopFileOfARealMacDisketteIsNotShown) {
  TestVolume img(TestVolume::Fixture{"opf-JW_disk9_hfstest_9.img", true});
  ASSERT_TRUE(img.ok()) << img.error();
  PaneState ps;
  PaneLines out;
  ASSERT_EQ(mac_refresh(ps, img.vs, out), 0);
  EXPECT_EQ(out.status[0], " john in WP 5.1");
  EXPECT_EQ(out.files.size(), 18u);
  // The search ignores case, since the spelling of the desktop file's name on the disk should not
  // matter.
  for (const std::string& line : out.files) EXPECT_EQ(lower_ascii(line).find("desktop"), std::string::npos) << line;
  // The status must agree with the 18 lines: a hidden file that was still counted would show here
  // as 19.
  EXPECT_EQ(out.status[1].substr(0, 12), " 18 files   ");
}

TEST(MacPane, NoMediumShowsTheNoVolumeDisplay) {
  struct Case {
    std::uint16_t drive;
    const char* line;
    const char* message;  // null: none
  };
  // Drives 0 and 1 are diskettes and are named by letter, while 0x80 is named by number. Only the
  // larger drive also raises a message; an empty diskette drive is no error.
  const Case cases[] = {
      {0, "        No Mac diskette in drive A: ", nullptr},
      {1, "        No Mac diskette in drive B: ", nullptr},
      {0x80, "        Not Mac disk in drive No. 0x80 ", "Disk Unknown -- insert cartridge and reboot!"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ImageDisk disk;
    // The drive is mapped to a file that is never created, which makes it a drive without a
    // medium.
    disk.map_drive(c.drive, dir.file("absent.img"));
    RecordingSink sink;
    ReportState rs;
    rs.sink = &sink;
    VolumeState vs;
    vs.disk = &disk;
    vs.report = &rs;
    vs.drive = c.drive;
    // Set beforehand so that the check below can tell a mark that was cleared from one that was
    // never set.
    vs.marks.mac_volume = true;
    PaneState ps;
    path_create_root(ps);
    PaneLines out;
    // Old lines must not survive: the display has to empty the list and the path, not just change
    // the status.
    out.files = {"stale"};
    // A missing medium is a normal outcome for a refresh and gives 0; callers learn of it from the
    // no_disk mark.
    EXPECT_EQ(mac_refresh(ps, vs, out), 0);
    EXPECT_TRUE(out.path.empty());
    EXPECT_TRUE(out.files.empty());
    EXPECT_EQ(out.status, (std::vector<std::string>{" ", c.line}));
    EXPECT_TRUE(vs.marks.no_disk);
    EXPECT_EQ(vs.marks.mac_volume, c.drive >= 0x80);  // only a diskette clears the mark
    if (c.message) {
      ASSERT_EQ(sink.messages.size(), 1u);
      EXPECT_EQ(sink.messages[0].text, c.message);
      EXPECT_EQ(sink.messages[0].icon, MsgIcon::stop);
    } else {
      EXPECT_TRUE(sink.messages.empty());
    }
    // The mark stays: the next refresh goes straight to the display.
    EXPECT_EQ(mac_refresh(ps, vs, out), 0);
    EXPECT_EQ(out.status.size(), 2u);
  }
}

// ---- DOS side --------------------------------------------------------------------------

class DosPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder mapped to C: supplies the volume label, so its name has a dot to show how that is
    // displayed.
    c_root_ = c_.path() + "/MY.VOLUME";
    fs::create_directories(c_root_ + "/GAMES/Data");
    fs::create_directories(d_.path() + "/work");
    write_file(c_root_ + "/README.TXT", "read me\r\n");
    write_file(c_root_ + "/GAMES/Level1.DAT", std::string(56789, 'x'));
    // This file and the pipe below must both stay out of the listing: one is hidden by its leading
    // dot, the other is neither a file nor a folder.
    write_file(c_root_ + "/.profile", "hidden");
    ASSERT_EQ(::mkfifo((c_root_ + "/pipe").c_str(), 0600), 0);
    host_ = std::make_unique<HostFs>(std::map<char, std::string>{{'C', c_root_}, {'D', d_.path()}});
    host_->change_directory("C:\\");
    dos_init(ps_, *host_);
    rs_.sink = &sink_;
    rs_.main_window_ready = true;
    vs_.report = &rs_;
    // Drive 0 is A:, which makes A: the Mac diskette's drive and closes it to the DOS side.
    vs_.drive = 0;
  }

  TempDir c_, d_;
  std::string c_root_;
  std::unique_ptr<HostFs> host_;
  PaneState ps_;
  PaneLines out_;
  RecordingSink sink_;
  ReportState rs_;
  VolumeState vs_;
};

TEST_F(DosPaneTest, TheRootShowsDrivesFilesAndFolders) {
  ASSERT_EQ(dos_refresh(ps_, *host_, &rs_, out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"C:\\"}));
  // Drive lines come first and are counted in the status, so two drives, a folder and a file make
  // 4. README.TXT has 9 bytes: seven characters, then a carriage return and a line feed.
  EXPECT_EQ(out_.files, (std::vector<std::string>{
                            "[-c-]",
                            "[-d-]",
                            "games\t-    <dir>",
                            "readme.txt\t" + col(9),
                        }));
  ASSERT_EQ(out_.status.size(), 2u);
  EXPECT_EQ(out_.status[0], " MY VOLUME");
  EXPECT_EQ(out_.status[1], " 4 files   " + std::to_string(ps_.dos_free / 1024) + " Kbytes free");
  // Other programs write meanwhile: the figure is the file system's, give or take.
  const double now = static_cast<double>(host_->free_space('C'));
  // The margin is 256 MB, since the free space of the host can change between the refresh and this
  // call.
  EXPECT_NEAR(static_cast<double>(ps_.dos_free), now, 256.0 * 1024 * 1024);
  EXPECT_GT(ps_.dos_free, 0u);
}

TEST_F(DosPaneTest, AFolderShowsItsParentAndSizes) {
  ASSERT_EQ(dos_change_directory(ps_, *host_, &rs_, "games", true), 1);
  // The name was typed in lower case, but the path keeps the host's spelling, here "GAMES".
  EXPECT_EQ(ps_.dos_path, "\\GAMES");
  ASSERT_EQ(dos_refresh(ps_, *host_, &rs_, out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"C:\\GAMES"}));
  EXPECT_EQ(out_.files, (std::vector<std::string>{
                            "[-c-]",
                            "[-d-]",
                            "..\t-    <dir>",
                            "data\t-    <dir>",
                            "level1.dat\t" + col(56789),
                        }));
  // The copy commands name files through the host side: it stands where the pane does.
  EXPECT_EQ(host_->absolute("x"), "C:\\GAMES\\x");
  EXPECT_EQ(dos_absolute(ps_, "x"), "C:\\GAMES\\x");
}

TEST_F(DosPaneTest, ChangingTheDirectory) {
  struct Step {
    const char* name;
    bool force_relative;
    int result;
    const char* path_after;
  };
  // The steps build on one another: each starts where the one before ended, so a row cannot be
  // moved or removed without checking those after it. With force_relative a leading backslash does
  // not mean the root, which is why "\games" fails from \GAMES\Data. A failed step leaves the path
  // alone.
  const Step steps[] = {
      {"games", true, 1, "\\GAMES"},
      {"data", true, 1, "\\GAMES\\Data"},
      {"..", true, 1, "\\GAMES"},
      {"\\games\\data", false, 1, "\\GAMES\\Data"},
      {"\\games", true, 0, "\\GAMES\\Data"},  // forced relative: \GAMES\Data\games
      {"..", false, 1, "\\GAMES"},
      {"..", false, 1, "\\"},
      {"..", false, 1, "\\"},  // the root's parent is the root
      {"missing", true, 0, "\\"},
      {"readme.txt", true, 0, "\\"},
  };
  for (const Step& s : steps) {
    // Emptied at each step so that the count of messages below belongs to this step only.
    sink_.clear();
    EXPECT_EQ(dos_change_directory(ps_, *host_, &rs_, s.name, s.force_relative), s.result) << s.name;
    EXPECT_EQ(ps_.dos_path, s.path_after) << s.name;
    if (s.result == 0) {
      ASSERT_EQ(sink_.messages.size(), 1u) << s.name;
      EXPECT_EQ(sink_.messages[0].text, std::string("Unable to locate the directory: ") + s.name);
      EXPECT_EQ(sink_.messages[0].icon, MsgIcon::exclamation);
    } else {
      EXPECT_TRUE(sink_.messages.empty()) << s.name;
    }
  }
}

TEST_F(DosPaneTest, ChangingTheDrive) {
  ASSERT_EQ(dos_change_directory(ps_, *host_, &rs_, "games", true), 1);
  ASSERT_EQ(dos_change_drive(ps_, *host_, vs_, 'D'), 1);
  EXPECT_EQ(ps_.dos_drive, 'd');
  // The pane was in \GAMES on C:; the path does not carry over to the other drive.
  EXPECT_EQ(ps_.dos_path, "\\");
  EXPECT_EQ(host_->current_drive(), 'D');
  ASSERT_EQ(dos_refresh(ps_, *host_, &rs_, out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"d:\\"}));

  // No folder is mapped to E:, so the change fails and the pane stays on D:.
  EXPECT_EQ(dos_change_drive(ps_, *host_, vs_, 'e'), 0);
  EXPECT_EQ(sink_.messages.back().text, "Could not change to drive e:");
  TempDir a;
  // This host does have an A:, so the refusal can only come from the rule about the Mac diskette
  // and not from a missing drive.
  HostFs with_a({{'A', a.path()}, {'C', c_root_}});
  EXPECT_EQ(dos_change_drive(ps_, with_a, vs_, 'A'), 0);  // the Mac diskette is in A:
  EXPECT_EQ(sink_.messages.back().text, "Drive a: is already occupied by the Mac diskette.");
  EXPECT_EQ(sink_.messages.back().icon, MsgIcon::stop);
  EXPECT_EQ(ps_.dos_drive, 'd');
}

TEST_F(DosPaneTest, ATypedTextMayNameADrive) {
  // Without a backslash after the colon the folder is looked up from the drive's current
  // directory, which is still the root of D:.
  ASSERT_EQ(dos_change_typed(ps_, *host_, vs_, "d:work"), 1);
  ASSERT_EQ(dos_refresh(ps_, *host_, &rs_, out_), 0);
  EXPECT_EQ(out_.path, (std::vector<std::string>{"d:\\work"}));
  ASSERT_EQ(dos_change_typed(ps_, *host_, vs_, "C:\\GAMES\\DATA"), 1);
  EXPECT_EQ(ps_.dos_drive, 'c');
  EXPECT_EQ(ps_.dos_path, "\\GAMES\\Data");
  // With no drive letter in the text, the pane stays on C: from the step before.
  ASSERT_EQ(dos_change_typed(ps_, *host_, vs_, "\\games"), 1);
  EXPECT_EQ(ps_.dos_path, "\\GAMES");
  // The drive changes even when its directory cannot be found; the path stays.
  EXPECT_EQ(dos_change_typed(ps_, *host_, vs_, "d:\\nowhere"), 0);
  EXPECT_EQ(sink_.messages.back().text, "Unable to locate the directory: d:\\nowhere");
  EXPECT_EQ(ps_.dos_drive, 'd');
  // After this failure the pane holds drive d with the path that belonged to C:, so the two need
  // not name an existing folder together.
  EXPECT_EQ(ps_.dos_path, "\\GAMES");
}

TEST_F(DosPaneTest, AFolderThatHasGoneGivesWayToItsParent) {
  ASSERT_EQ(dos_change_directory(ps_, *host_, &rs_, "games\\data", true), 1);
  // The folder is removed while the pane stands in it. The refresh must move up to a parent that
  // exists and still succeed.
  fs::remove_all(c_root_ + "/GAMES/Data");
  ASSERT_EQ(dos_refresh(ps_, *host_, &rs_, out_), 0);
  EXPECT_EQ(ps_.dos_path, "\\GAMES");
  EXPECT_EQ(out_.path, (std::vector<std::string>{"C:\\GAMES"}));
}

TEST(DosPane, VolumeLabelsWithDots) {
  struct Case {
    const char* folder;
    const char* line;
  };
  // The dot becomes a blank in "my.disk", but vanishes where it follows exactly eight characters:
  // "abcdefgh.ijk" gives the eleven characters ABCDEFGHIJK.
  const Case cases[] = {
      {"plain", " PLAIN"},
      {"my.disk", " MY DISK"},
      {"abcdefgh.ijk", " ABCDEFGHIJK"},
  };
  for (const Case& c : cases) {
    TempDir t;
    std::string folder = t.path() + "/" + c.folder;
    fs::create_directories(folder);
    DosRoot dos(folder);
    ASSERT_EQ(dos.refresh(), 0);
    EXPECT_EQ(dos.out.status[0], c.line);
  }
}

// ---- Reading a line --------------------------------------------------------------------

TEST(PaneLine, FieldsOfBothSides) {
  LineEntry mac = pane_read_line("letter to bob\t" + col(2000) + "\t" + col(35), true);
  EXPECT_EQ(mac.name, "letter to bob");
  EXPECT_FALSE(mac.directory);
  EXPECT_EQ(mac.data_length, 2000u);
  EXPECT_EQ(mac.resource_length, 35u);

  LineEntry dir = pane_read_line("docs\t" + col(3) + "\t" + kMacDir, true);
  EXPECT_TRUE(dir.directory);
  // The 3 in the line is the folder's number of entries and must not be taken for a length in
  // bytes.
  EXPECT_EQ(dir.data_length, 0u);

  LineEntry dos = pane_read_line("readme.txt\t" + col(9), false);
  EXPECT_EQ(dos.name, "readme.txt");
  EXPECT_EQ(dos.data_length, 9u);
  // A DOS line has a single size column, and both lengths are read from it.
  EXPECT_EQ(dos.resource_length, 9u);

  LineEntry drive = pane_read_line("[-d-]", false);
  EXPECT_TRUE(drive.drive);
  EXPECT_EQ(drive.drive_letter, 'd');
  // Drive lines exist on the DOS side only, so the same text on the Mac side is no drive.
  EXPECT_FALSE(pane_read_line("[-d-]", true).drive);

  // Names that hold the marks are still files.
  LineEntry odd = pane_read_line("my<dir>file\t" + col(5), false);
  // The mark counts only in the size column, not inside the name.
  EXPECT_FALSE(odd.directory);
  EXPECT_EQ(odd.name, "my<dir>file");
  LineEntry bracket = pane_read_line("[-x-]\t" + col(5), false);
  // A drive line has no tab; the size column after this name makes it a file.
  EXPECT_FALSE(bracket.drive);
  EXPECT_EQ(bracket.data_length, 5u);

  LineEntry up = pane_read_line("..\t-    <dir>", false);
  EXPECT_EQ(up.name, "..");
  EXPECT_TRUE(up.directory);
}

}  // namespace
}  // namespace ferry

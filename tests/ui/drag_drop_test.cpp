// Drag and drop on real images: lines dragged from one side dropped onto the other and
// copied by the copy action, host files from another folder dropped onto the Mac side
// (read back with hls and hcopy), a disk image dropped alone going into the drive, and
// the copies a drag of Mac files carries out to a file manager. Drops arrive as
// QDropEvents on the lists' viewports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <sys/stat.h>

#include "action_rig.h"
#include "support/macbinary.h"
#include "ui/drag_drop.h"
#include "volume/image_disk.h"

namespace ferry {
namespace {

using test::shell_quote;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

class DragDropTest : public test::TwoSidesTest {
 protected:
  DragDropTest() : TwoSidesTest("Drag Disk") {}
  void SetUp() override {
    TwoSidesTest::SetUp();
    if (!ready()) return;
    drags_ = dir_.file("drags");
    ASSERT_EQ(mkdir(drags_.c_str(), 0755), 0);
    report_ = {"Report Draft", "WDBN", "MSWD", test::pattern_bytes(20000, 1), test::pattern_bytes(3000, 2)};
    notes_ = {"notes.txt", "TEXT", "ttxt", bytes("one\rtwo\r"), {}};
    ASSERT_NO_FATAL_FAILURE(put_mac_files("true", {&report_, &notes_}));
  }

  // A window with C: on the DOS folder and D: on the folder the drags copy out to.
  std::unique_ptr<test::ActionRig> rig() {
    auto r = std::make_unique<test::ActionRig>(image_, dos_, std::map<char, std::string>{{'D', drags_}});
    EXPECT_TRUE(r->started);
    r->window->drag_drop()->set_folder_base(QString::fromStdString(drags_));
    return r;
  }
  // The drag enters the list (the drop goes where an entry was taken), then drops.
  static void drop_on(test::ActionRig& w, int list_id, const QMimeData* mime) {
    QWidget* viewport = w.list(list_id)->viewport();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(10, 10), offered, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(10, 10), offered, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    ASSERT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    QCoreApplication::processEvents();  // the drop is carried out once the drag has ended
  }
  static std::unique_ptr<QMimeData> files_mime(const std::vector<std::string>& paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime->setUrls(urls);
    return mime;
  }
  static std::string notice(test::ActionRig& w) { return w.window->client()->notice().toStdString(); }

  std::vector<std::uint8_t> dos_file(const std::string& name) { return test::read_file(dos_ + "/" + name); }
  std::string hls() {
    auto r = test::run_hfs_on(image_, "hls -1");
    EXPECT_TRUE(r.ok()) << r.output;
    return r.output;
  }

  std::string drags_;
  test::MacFile report_, notes_;
};

TEST_F(DragDropTest, MacLinesDroppedOnTheDosListAreCopiedThereAsTheCopyButtonCopies) {
  auto w = rig();
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"report draft"});
  std::unique_ptr<QMimeData> mime = w->window->drag_drop()->drag_data(Side::mac);
  ASSERT_TRUE(mime);
  ASSERT_TRUE(w->window->drag_drop()->accepts(Side::dos, mime.get()));
  drop_on(*w, kIdDosFiles, mime.get());

  // The copy out for the drag, then the copy of the drop, each through the copy dialog.
  EXPECT_EQ(w->copy_results, (std::vector<int>{1, 1}));
  EXPECT_EQ(dos_file("repodraf.m~"), report_.data);
  EXPECT_EQ(dos_file("repodraf.m~r"), report_.resource);
  EXPECT_EQ(dos_file("repodraf.m~f"), bytes("WDBNMSWD"));
  EXPECT_TRUE(w->listed(kIdDosFiles, "repodraf.m~"));
  EXPECT_EQ(notice(*w), "Drop: 1 file copied from the Mac side to the DOS side.");
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
}

TEST_F(DragDropTest, DosLinesDroppedOnTheMacListAreCopiedInTheModeSet) {
  ASSERT_TRUE(test::write_file(dos_ + "/unix.txt", std::string("one\ntwo\n")));
  ASSERT_TRUE(test::write_file(dos_ + "/other.txt", std::string("not dragged\n")));
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->window->radio(kIdText)->click();
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"unix.txt"});
  std::unique_ptr<QMimeData> mime = w->window->drag_drop()->drag_data(Side::dos);
  ASSERT_TRUE(mime);
  // The drag carries the host file itself for a file manager.
  ASSERT_EQ(mime->urls().size(), 1);
  EXPECT_EQ(mime->urls()[0].toLocalFile().toStdString(), dos_ + "/unix.txt");
  // Selected after the drag began: not what the drag carries.
  w->list(kIdDosFiles)->set_selected(w->row_named(kIdDosFiles, "other.txt"), true);
  drop_on(*w, kIdMacFiles, mime.get());

  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  auto copied = mac_file("unix.txt");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->data, bytes("one\rtwo\r"));
  EXPECT_FALSE(mac_file("other.txt"));
  EXPECT_TRUE(w->listed(kIdMacFiles, "unix.txt"));
  EXPECT_EQ(notice(*w), "Drop: 1 file copied from the DOS side to the Mac side.");
}

TEST_F(DragDropTest, LinesGoOnlyToTheOtherSideAndFilesOnlyToTheMacSide) {
  ASSERT_TRUE(test::write_file(dos_ + "/a.txt", std::string("a")));
  auto w = rig();
  DragDrop& dd = *w->window->drag_drop();
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"a.txt"});
  std::unique_ptr<QMimeData> dos_lines = dd.drag_data(Side::dos);
  ASSERT_TRUE(dos_lines);
  // Lines of another run of the program name files of its own lists.
  auto foreign = std::make_unique<QMimeData>();
  QByteArray payload;
  {
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << static_cast<qint64>(QCoreApplication::applicationPid() + 1) << static_cast<qint32>(1)
        << QStringList{QStringLiteral("a.txt\t       1")};
  }
  foreign->setData(QString::fromLatin1(kLinesMimeType), payload);
  foreign->setUrls({QUrl::fromLocalFile(QString::fromStdString(dos_ + "/a.txt"))});
  auto files = files_mime({dos_ + "/a.txt"});
  auto web = std::make_unique<QMimeData>();
  web->setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});

  const struct {
    const char* what;
    Side target;
    const QMimeData* mime;
    bool taken;
  } cases[] = {
      {"DOS lines onto the Mac side", Side::mac, dos_lines.get(), true},
      {"DOS lines onto their own side", Side::dos, dos_lines.get(), false},
      {"local files onto the Mac side", Side::mac, files.get(), true},
      {"local files onto the DOS side", Side::dos, files.get(), false},
      {"lines of another run", Side::mac, foreign.get(), false},
      {"no local file", Side::mac, web.get(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(dd.accepts(c.target, c.mime), c.taken) << c.what;

  // Help mode takes no drop.
  w->window->set_help_mode(true);
  EXPECT_FALSE(dd.accepts(Side::mac, files.get()));
  w->window->set_help_mode(false);
}

TEST_F(DragDropTest, HostFilesFromAnotherFolderAreCopiedToTheMacNotTheDosSelection) {
  const std::string elsewhere = dos_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  const auto data = test::pattern_bytes(7000, 5);
  ASSERT_TRUE(test::write_file(elsewhere + "/alpha.bin", data));
  ASSERT_TRUE(test::write_file(elsewhere + "/beta.txt", std::string("beta\n")));
  ASSERT_TRUE(test::write_file(dos_ + "/selected.txt", std::string("selected\n")));
  // A disk image in the same drop is no file to copy, and no diskette to change to.
  const std::string image = elsewhere + "/other.img";
  ASSERT_TRUE(test::make_hfs_image(image, 2880, "Other"));
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;
  w->focus(kIdDosFiles);
  w->select(kIdDosFiles, {"selected.txt"});
  auto mime = files_mime({elsewhere + "/alpha.bin", elsewhere + "/beta.txt", image});
  drop_on(*w, kIdMacFiles, mime.get());

  ASSERT_EQ(w->copy_results, std::vector<int>{1});
  const std::string listed = hls();
  EXPECT_NE(listed.find("alpha.bin"), std::string::npos) << listed;
  EXPECT_NE(listed.find("beta.txt"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("selected.txt"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("other.img"), std::string::npos) << listed;
  auto alpha = mac_file("alpha.bin");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->data, data);
  auto beta = mac_file("beta.txt");
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->data, bytes("beta\n"));
  // The DOS side's selection is left as it was, the diskette too.
  EXPECT_EQ(w->list(kIdDosFiles)->selected_count(), 1);
  EXPECT_EQ(w->ui().drives->image_path(w->ui().vs->drive), image_);
  EXPECT_EQ(notice(*w),
            "Drop: 2 files copied to the Mac. Left out, being disk images (drop one alone to put it "
            "into the drive): other.img.");
}

TEST_F(DragDropTest, ADiskImageDroppedAloneGoesIntoTheDriveAnyOtherFileIsCopied) {
  const std::string raw = dir_.file("second.img"), bare = dir_.file("bare.hfs");
  ASSERT_TRUE(test::make_hfs_image(raw, 2880, "Second"));
  ASSERT_TRUE(test::make_hfs_image(bare, 1600, "Bare Volume"));
  // Sectors of zeros with no signature: a file like any other.
  const std::string plain = dos_ + "/plain.dat";
  ASSERT_TRUE(test::write_file(plain, std::vector<std::uint8_t>(8 * 512, 0)));
  auto w = rig();
  w->ui().settings.FullMacCopy = 0;

  drop_on(*w, kIdMacFiles, files_mime({plain}).get());
  EXPECT_EQ(w->ui().drives->image_path(w->ui().vs->drive), image_);
  auto copied = mac_file("plain.dat");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->data, std::vector<std::uint8_t>(8 * 512, 0));
  EXPECT_EQ(notice(*w), "Drop: 1 file copied to the Mac.");

  const struct {
    std::string path;
    std::string volume;
    std::string said;
  } images[] = {
      {raw, " Second", "Drop: second.img, a 1.44 MB diskette image, is now in drive A:."},
      {bare, " Bare Volume", "Drop: bare.hfs, an HFS volume image, is now in drive A:."},
  };
  for (const auto& i : images) {
    drop_on(*w, kIdMacFiles, files_mime({i.path}).get());
    EXPECT_EQ(w->ui().drives->image_path(w->ui().vs->drive), i.path);
    EXPECT_EQ(w->lines(kIdMacStatus).at(0), i.volume);
    EXPECT_EQ(notice(*w), i.said);
  }
  EXPECT_EQ(w->copy_results.size(), 1u);  // only the plain file went through a copy
}

TEST_F(DragDropTest, AMacDragCarriesCopiesMadeInTheModeSetWhenItStarts) {
  ASSERT_TRUE(test::write_file(dos_ + "/keep.txt", std::string("keep")));
  auto w = rig();
  w->ui().settings.AutoReset = 1;
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"report draft"});
  DragDrop& dd = *w->window->drag_drop();
  std::unique_ptr<QMimeData> mime = dd.drag_data(Side::mac);
  ASSERT_TRUE(mime);
  const std::string folder = dd.drag_folder().toStdString();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(drags_ + "/", 0), 0u) << folder;
  std::vector<std::string> carried;
  for (const QUrl& u : mime->urls()) carried.push_back(u.toLocalFile().toStdString());
  EXPECT_EQ(carried, (std::vector<std::string>{folder + "/repodraf.m~", folder + "/repodraf.m~f",
                                               folder + "/repodraf.m~r"}));
  EXPECT_EQ(test::read_file(folder + "/repodraf.m~"), report_.data);
  EXPECT_EQ(test::read_file(folder + "/repodraf.m~r"), report_.resource);
  EXPECT_EQ(test::read_file(folder + "/repodraf.m~f"), bytes("WDBNMSWD"));
  // The drag keeps its lines whatever AutoReset says; the DOS side is where it was.
  EXPECT_EQ(w->list(kIdMacFiles)->selected_count(), 1);
  EXPECT_EQ(w->ui().host->current_drive(), 'C');
  EXPECT_EQ(w->ui().host->current_directory(), "\\");
  EXPECT_TRUE(w->listed(kIdDosFiles, "keep.txt"));
  EXPECT_FALSE(w->listed(kIdDosFiles, "repodraf.m~"));

  // A plain copy in text mode; the last drag's folder goes.
  w->ui().settings.FullMacCopy = 0;
  w->window->radio(kIdText)->click();
  w->focus(kIdMacFiles);
  w->select(kIdMacFiles, {"notes.txt"});
  mime = dd.drag_data(Side::mac);
  ASSERT_TRUE(mime);
  EXPECT_FALSE(test::file_exists(folder));
  ASSERT_EQ(mime->urls().size(), 1);
  EXPECT_EQ(test::read_file(mime->urls()[0].toLocalFile().toStdString()), bytes("one\r\ntwo\r\n\x1a"));
  EXPECT_EQ(mime->urls()[0].fileName().toStdString(), "notes.txt");
  EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
}

}  // namespace
}  // namespace ferry

namespace ferry {
namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, modifiers);
  QCoreApplication::sendEvent(w, &e);
}

// A file list with drags enabled: a press on a selected line and a move past the drag
// distance begins a drag; a click still selects a line, and Ctrl+click unselects it.
TEST(ListBoxDrag, AMoveFromASelectedLineStartsADragAndClicksStillToggle) {
  test::ui_app();
  ListBox list(kIdMacFiles, ListBox::Kind::files, nullptr);
  list.resize(300, 200);
  for (const char* line : {"alpha\t   1\t   0", "beta\t   2\t   0", "gamma\t   3\t   0"})
    list.add_string(line);
  list.setDragEnabled(true);
  list.show();
  int drags = 0;
  QObject::connect(&list, &ListBox::drag_started, [&](int id) {
    EXPECT_EQ(id, kIdMacFiles);
    ++drags;
  });
  QWidget* v = list.viewport();
  const QPoint beta = list.visualItemRect(list.item(1)).center();

  mouse(v, QEvent::MouseButtonPress, beta, Qt::LeftButton);
  mouse(v, QEvent::MouseButtonRelease, beta, Qt::NoButton);
  EXPECT_TRUE(list.selected(1));
  EXPECT_EQ(drags, 0);

  mouse(v, QEvent::MouseButtonPress, beta, Qt::LeftButton);
  mouse(v, QEvent::MouseMove, beta + QPoint(0, 40), Qt::LeftButton);
  mouse(v, QEvent::MouseMove, beta + QPoint(0, 80), Qt::LeftButton);
  // A real drag takes the release itself: the list does not see it.
  EXPECT_EQ(drags, 1);
  EXPECT_TRUE(list.selected(1));
  EXPECT_EQ(list.selected_count(), 1);

  mouse(v, QEvent::MouseButtonPress, beta, Qt::LeftButton, Qt::ControlModifier);
  mouse(v, QEvent::MouseButtonRelease, beta, Qt::NoButton, Qt::ControlModifier);
  EXPECT_FALSE(list.selected(1));
  EXPECT_EQ(drags, 1);
}

}  // namespace
}  // namespace ferry

// The window's actions on the Mac image: each locks the image for its own length only,
// refuses (writing nothing) while another program holds it, and reads the volume afresh
// first, so that what hfsutils wrote between two actions survives the next one, on a
// diskette and on a cartridge, in the directory the Mac side shows.
#include <gtest/gtest.h>

#include <QDialog>
#include <sys/stat.h>

#include "action_rig.h"
#include "btree/check.h"
#include "support/test_volume.h"
#include "volume/image_lock.h"

namespace ferry {
namespace {

using test::shell_quote;

class ImageActionTest : public test::TwoSidesTest {
 protected:
  ImageActionTest() : TwoSidesTest("Shared Disk") {}
  void SetUp() override {
    TwoSidesTest::SetUp();
    if (!ready()) return;
    ASSERT_TRUE(test::write_file(dos_ + "/plain.txt", std::string("plain")));
    ASSERT_TRUE(test::write_file(dir_.file("peer.txt"), std::string("from hfsutils")));
    std::string error;
    cartridge_ = dir_.file("cart.img");
    ASSERT_TRUE(test::make_hfs_image(cartridge_, 20000, "Shared Cart", &error)) << error;
    for (const std::string& image : {image_, cartridge_}) {
      const auto r = test::run_hfs_on(image, "hmkdir Folder && hcopy " + shell_quote(dir_.file("peer.txt")) + " :top.txt");
      ASSERT_TRUE(r.ok()) << r.output;
    }
  }

  std::unique_ptr<test::ActionRig> rig(const std::string& image) {
    auto r = std::make_unique<test::ActionRig>(image, dos_, std::map<char, std::string>{},
                                               image == cartridge_ ? kItemCartridge : kItemDriveA);
    EXPECT_TRUE(r->started);
    return r;
  }
  static bool free_for_others(const std::string& image) {
    ImageLock probe;
    return probe.acquire(image, LockKind::exclusive, false) == LockResult::held;
  }
  // The names hls lists in Folder.
  static std::string hls_folder(const std::string& image) {
    const auto r = test::run_hfs_on(image, "hls -1 Folder");
    EXPECT_TRUE(r.ok()) << r.output;
    return r.output;
  }

  std::string cartridge_;
};

TEST_F(ImageActionTest, ActionsLockTheImageOnlyWhileTheyRunAndReadItAfresh) {
  if (!ready()) return;
  const std::string peer = shell_quote(dir_.file("peer.txt"));
  for (const std::string& image : {image_, cartridge_}) {
    SCOPED_TRACE(image);
    auto w = rig(image);
    EXPECT_TRUE(free_for_others(image));  // no lock while idle

    // The Mac side in Folder; hfsutils writes there while the window is idle.
    w->focus(kIdMacFiles);
    w->double_click(kIdMacFiles, w->row_named(kIdMacFiles, "folder"));
    ASSERT_TRUE(w->listed(kIdMacFiles, ".."));  // the Mac side lists names in lower case
    auto r = test::run_hfs_on(image, "hcopy " + peer + " :Folder:peer.txt");
    ASSERT_TRUE(r.ok()) << r.output;

    // The next action works on the volume as hfsutils left it, in the folder shown.
    w->names.push_back(std::string("Sub"));
    w->press(kMenuMakeDir);
    EXPECT_TRUE(w->listed(kIdMacFiles, ".."));
    EXPECT_TRUE(w->listed(kIdMacFiles, "peer.txt"));
    EXPECT_TRUE(w->listed(kIdMacFiles, "sub"));
    const std::string folder = hls_folder(image);
    for (const char* name : {"peer.txt", "Sub"})
      EXPECT_NE(folder.find(name), std::string::npos) << name << " missing from " << folder;
    EXPECT_TRUE(free_for_others(image));

    // And a copy after another change by hfsutils, at the root.
    r = test::run_hfs_on(image, "hcopy " + peer + " :peer2.txt");
    ASSERT_TRUE(r.ok()) << r.output;
    w->focus(kIdDosFiles);
    w->select(kIdDosFiles, {"plain.txt"});
    w->press(kIdCopy);
    ASSERT_EQ(w->copy_results, std::vector<int>{1});
    EXPECT_TRUE(w->listed(kIdMacFiles, "peer2.txt"));
    EXPECT_TRUE(w->listed(kIdMacFiles, "plain.txt"));
    r = test::run_hfs_on(image, "hls -1");
    ASSERT_TRUE(r.ok()) << r.output;
    for (const char* name : {"Folder", "top.txt", "peer2.txt", "plain.txt"})
      EXPECT_NE(r.output.find(name), std::string::npos) << name << " missing from " << r.output;
    EXPECT_TRUE(free_for_others(image));

    test::TestVolume v(test::read_file(image), image == cartridge_ ? 0x80 : 0);
    ASSERT_EQ(v.command('f'), 0);
    const std::vector<std::string> problems = volume_check(v.vs);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_TRUE(w->messages().empty()) << w->messages()[0];
  }
}

// While another program holds the image, every action on it says so and writes nothing.
TEST_F(ImageActionTest, AnImageAnotherProgramHoldsIsLeftAlone) {
  if (!ready()) return;
  for (const std::string& image : {image_, cartridge_}) {
    SCOPED_TRACE(image);
    auto w = rig(image);
    const std::vector<std::uint8_t> before = test::read_file(image);
    ImageLock other;
    ASSERT_EQ(other.acquire(image, LockKind::shared, false), LockResult::held);
    const std::string refusal = "The image " + image + " is in use by another program; try again when it is done.";

    w->focus(kIdDosFiles);
    w->select(kIdDosFiles, {"plain.txt"});
    w->press(kIdCopy);  // to the Mac
    EXPECT_TRUE(w->copy_results.empty());
    w->focus(kIdMacFiles);
    w->select(kIdMacFiles, {"folder"});
    w->press(kMenuRemoveDir);
    w->names.push_back(std::string("New"));
    w->press(kMenuMakeDir);
    bool formatted = false;
    w->other = [&](QDialog& d) {
      if (auto* f = dynamic_cast<FormatDialog*>(&d)) {
        f->format();
        formatted = f->result() == 1;
        return f->result();
      }
      return 0;
    };
    w->press(kIdFormat);
    EXPECT_FALSE(formatted);

    const std::vector<std::string> said = w->messages();
    EXPECT_EQ(std::count(said.begin(), said.end(), refusal), 4) << ::testing::PrintToString(said);
    EXPECT_TRUE(test::read_file(image) == before);

    // A copy to the host only reads: it shares the image with another reader.
    w->focus(kIdMacFiles);
    w->select(kIdMacFiles, {"top.txt"});
    w->press(kIdCopy);
    EXPECT_EQ(w->copy_results, std::vector<int>{1});
    const std::vector<std::string> later = w->messages();
    EXPECT_EQ(std::count(later.begin(), later.end(), refusal), 4);
    other.release();
  }
}

// An image replaced by another program in the middle of a copy batch (while the window
// asks about a name): the batch stops with a clear message and the new file is left as
// the other program made it, diskette and cartridge alike.
TEST_F(ImageActionTest, AnImageReplacedDuringACopyGetsNothingMoreWritten) {
  if (!ready()) return;
  for (const std::string& image : {image_, cartridge_}) {
    SCOPED_TRACE(image);
    const std::string other = dir_.file("other.img");
    std::string error;
    ASSERT_TRUE(test::make_hfs_image(other, image == cartridge_ ? 20000 : 2880, "Other", &error)) << error;
    const std::vector<std::uint8_t> replacement = test::read_file(other);
    ASSERT_TRUE(test::write_file(dos_ + "/top.txt", std::string("the host's top")));
    auto w = rig(image);
    // At the question about the second file, another program puts a new image in place.
    w->session.sink.set_answer_hook([&](const std::string& text, MsgButtons b, MsgIcon i) {
      if (text.rfind("Overwrite existing Mac file", 0) == 0) std::rename(other.c_str(), image.c_str());
      return w->script.sink.message_box(text, b, i);
    });
    w->focus(kIdDosFiles);
    w->select(kIdDosFiles, {"plain.txt", "top.txt"});
    w->press(kIdCopy);
    EXPECT_TRUE(w->script.has("Overwrite existing Mac file top.txt ?"));
    EXPECT_TRUE(w->script.has("The image " + image +
                              " was replaced or changed by another program; nothing more was written."))
        << ::testing::PrintToString(w->messages());
    // The failures that follow from it add no report of their own.
    EXPECT_EQ(w->messages().size(), 2u) << ::testing::PrintToString(w->messages());
    EXPECT_TRUE(test::read_file(image) == replacement);
    EXPECT_TRUE(free_for_others(image));
    ::unlink((dos_ + "/top.txt").c_str());
  }
}

}  // namespace
}  // namespace ferry

// Names beyond ASCII between the volume's Mac Roman and the host's UTF-8: shown decoded,
// copied both ways under their proper spelling, entered and deleted through the window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/mac_roman.h"
#include "support/macbinary.h"
#include "ui/mac_text.h"
#include "action_rig.h"

namespace ferry {
namespace {

using test::TempDir;
using test::shell_quote;

TEST(MacText, MacRomanRoundTripsAndUnmappedCharactersBecomeUnderscores) {
  test::ui_app();
  std::string all;
  for (int b = 0x20; b < 0x100; ++b) all += static_cast<char>(b);
  EXPECT_EQ(mac_bytes(mac_text(all)), all);
  EXPECT_EQ(mac_text("Caf\x8e"), QString::fromUtf8("Café"));
  EXPECT_EQ(mac_from_utf8("Résumé™"), "R\x8esum\x8e\xaa");
  EXPECT_EQ(mac_from_utf8("日本.txt"), "__.txt");
  EXPECT_EQ(drop_broken_utf8("caf\xc3"), "caf");
  EXPECT_EQ(drop_broken_utf8("caf\xc3.tx"), "caf.tx");
  EXPECT_EQ(drop_broken_utf8("café"), "café");
}

// The window shows and writes every Mac name as ferry does: one table, Apple's, also for
// the bytes where other tables differ (0xC6 U+2206, 0xF0 U+F8FF, 0xDB U+20AC).
TEST(MacText, TheWindowAndFerryShareOneTable) {
  test::ui_app();
  for (int b = 0; b < 0x100; ++b) {
    const std::string mac(1, static_cast<char>(b));
    EXPECT_EQ(mac_text(mac).toStdString(), mac_roman_to_utf8(mac)) << b;
    EXPECT_EQ(utf8_from_mac(mac), mac_roman_to_utf8(mac)) << b;
  }
  EXPECT_EQ(mac_text("\xC6\xF0\xDB"), QString(QChar(0x2206)) + QChar(0xF8FF) + QChar(0x20AC));
  EXPECT_EQ(mac_bytes(QString(QChar(0x2206)) + QChar(0xF8FF) + QChar(0x20AC)), "\xC6\xF0\xDB");
  // A decomposed host name is composed first, as ferry does.
  EXPECT_EQ(mac_from_utf8("re\xCC\x81sume\xCC\x81"), "r\x8Esum\x8E");
  EXPECT_EQ(mac_from_utf8("re\xCC\x81sume\xCC\x81"), utf8_to_mac_roman("re\xCC\x81sume\xCC\x81"));
}

class MacNamesTest : public test::TwoSidesTest {
 protected:
  MacNamesTest() : TwoSidesTest("Noms") {}
  void SetUp() override {
    TwoSidesTest::SetUp();
    if (!ready()) return;
    ASSERT_TRUE(test::write_file(dir_.file("menu"), std::string("soupe")));
    auto r = test::run_hfs_on(image_, "hcopy -r " + shell_quote(dir_.file("menu")) + " " +
                                          shell_quote(":Caf\x8e Menu") + " && hmkdir " +
                                          shell_quote("Dossier \x88") + " && hcopy -r " +
                                          shell_quote(dir_.file("menu")) + " " + shell_quote(":Dossier \x88:Inside"));
    ASSERT_TRUE(r.ok()) << r.output;
    ASSERT_TRUE(test::write_file(dos_ + "/Résumé.txt", std::string("cv")));
  }
};

TEST_F(MacNamesTest, AccentedNamesAreShownCopiedEnteredAndDeleted) {
  test::ActionRig w(image_, dos_);
  ASSERT_TRUE(w.started);
  w.ui().settings.FullMacCopy = 0;
  ASSERT_TRUE(w.listed(kIdMacFiles, "café menu"));

  // To the host: a UTF-8 name.
  w.focus(kIdMacFiles);
  w.select(kIdMacFiles, {"café menu"});
  w.press(kIdCopy);
  EXPECT_EQ(test::read_file(dos_ + "/cafémenu"), (std::vector<std::uint8_t>{'s', 'o', 'u', 'p', 'e'}));
  EXPECT_TRUE(w.listed(kIdDosFiles, "cafémenu"));

  // To the Mac: a Mac Roman name.
  w.focus(kIdDosFiles);
  w.select(kIdDosFiles, {"résumé.txt"});
  w.press(kIdCopy);
  EXPECT_TRUE(w.listed(kIdMacFiles, "résumé.txt"));
  const std::string out = dir_.file("out");
  auto r = test::run_hfs_on(image_, "hcopy -r " + shell_quote(":r\x8esum\x8e.txt") + " " + shell_quote(out));
  EXPECT_TRUE(r.ok()) << r.output;
  EXPECT_EQ(test::read_file(out), (std::vector<std::uint8_t>{'c', 'v'}));

  // Into the folder and back, then the file deleted.
  w.focus(kIdMacFiles);
  w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, "dossier à"));
  EXPECT_TRUE(w.listed(kIdMacFiles, "inside"));
  w.double_click(kIdMacFiles, w.row_named(kIdMacFiles, ".."));
  w.ui().settings.ConfirmDelete = 0;
  w.select(kIdMacFiles, {"café menu"});
  w.press(kIdDelete);
  EXPECT_FALSE(w.listed(kIdMacFiles, "café menu"));
  EXPECT_TRUE(w.messages().empty()) << w.messages()[0];
}

}  // namespace
}  // namespace ferry

// A window whose dialogs answer from a script: the copy dialog runs its steps, the
// name-entry dialog takes the next scripted name (or is cancelled), the format dialog
// formats, and any other dialog goes to a handler the test sets. Helpers to select lines
// by name and to read the host and Mac sides after an action.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <deque>
#include <optional>

#include "support/image_tools.h"
#include "support/macbinary.h"
#include "ui/copy_action.h"
#include "ui/format_dialog.h"
#include "ui_test_app.h"

namespace ferry::test {

struct ActionRig : WindowRig {
  ActionRig(const std::string& image, const std::string& dos_root,
            std::map<char, std::string> extra_drives = {}, int start_button = kItemDriveA)
      : WindowRig(image, dos_root, std::move(extra_drives), start_button) {
    dialog_answer = [this](QDialog& d) { return answer(d); };
  }

  int answer(QDialog& d) {
    if (auto* copy = dynamic_cast<CopyDialog*>(&d)) {
      const int r = copy->run_steps();
      copy_items = {copy->item_text(kCopyCount), copy->item_text(kCopyTotal), copy->item_text(kCopyStatus),
                    copy->item_text(kCopyCurrent), copy->item_text(kCopyPercent),
                    copy->item_text(kCopyBatchPercent)};
      copy_results.push_back(r);
      return r;
    }
    if (auto* name = dynamic_cast<FileNameDialog*>(&d)) {
      if (auto* l = name->findChild<QLabel*>("66")) prompts.push_back(l->text().toStdString());
      if (names.empty() || !names.front()) {
        if (!names.empty()) names.pop_front();
        name->reject();
        return name->result();
      }
      name->findChild<QLineEdit*>("65")->setText(QString::fromStdString(*names.front()));
      names.pop_front();
      name->accept();
      return name->result();
    }
    if (other) return other(d);
    return 2;
  }

  // Selects the lines of a file list whose names are given (and no others).
  void select(int list_id, const std::vector<std::string>& names_to_select) {
    list(list_id)->clearSelection();
    for (const std::string& n : names_to_select) {
      const int row = row_named(list_id, n);
      EXPECT_GE(row, 0) << "no line named " << n;
      if (row >= 0) list(list_id)->set_selected(row, true);
    }
  }
  std::vector<std::string> names_in(int list_id) {
    std::vector<std::string> out;
    for (const std::string& l : lines(list_id)) out.push_back(l.substr(0, l.find('\t')));
    return out;
  }
  bool listed(int list_id, const std::string& name) { return row_named(list_id, name) >= 0; }
  void press(int id) { window->dispatch(id, 0); }
  std::vector<std::string> messages() const { return script.sink.texts(); }

  std::deque<std::optional<std::string>> names;  // name-entry answers; nullopt cancels
  std::vector<std::string> prompts;              // what the name-entry dialog asked
  std::vector<QString> copy_items;               // 67, 75, 69, 68, 71, 77 as the copy dialog closed
  std::vector<int> copy_results;
  std::function<int(QDialog&)> other;
};

// A test with both sides on disk: a diskette image made by hformat with the volume name
// the test gives, and an empty host folder for the DOS side, both kept when a test fails;
// Mac files put on the image and read back with hcopy -m. A derived SetUp calls this one
// first and stops when it skipped or failed.
class TwoSidesTest : public ::testing::Test {
 protected:
  explicit TwoSidesTest(std::string volume_name) : volume_name_(std::move(volume_name)) {}
  void SetUp() override {
    if (!hfsutils_available()) GTEST_SKIP() << "hfsutils not installed";
    image_ = dir_.file("mac.img");
    dos_ = dir_.file("dos");
    ASSERT_EQ(mkdir(dos_.c_str(), 0755), 0);
    std::string error;
    ASSERT_TRUE(make_hfs_image(image_, 2880, volume_name_, &error)) << error;
  }
  void TearDown() override {
    if (HasFailure()) dir_.keep();
  }
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

  // Runs the hfsutils commands `first` on the image, then puts `files` into its root
  // with hcopy -m.
  void put_mac_files(const std::string& first, const std::vector<const MacFile*>& files) {
    std::string cmd = first;
    for (const MacFile* f : files) {
      const std::string bin = dir_.file(f->name + ".bin");
      ASSERT_TRUE(write_file(bin, macbinary_encode(*f)));
      cmd += " && hcopy -m " + shell_quote(bin) + " " + shell_quote(":" + f->name);
    }
    auto r = run_hfs_on(image_, cmd);
    ASSERT_TRUE(r.ok()) << r.output;
  }
  // Mac file `name` of the root as hcopy -m reads it back; nullopt when it cannot.
  std::optional<MacFile> mac_file(const std::string& name) {
    const std::string out = dir_.file("out.bin");
    ::unlink(out.c_str());
    auto r = run_hfs_on(image_, "hcopy -m " + shell_quote(":" + name) + " " + shell_quote(out));
    if (!r.ok()) return std::nullopt;
    return macbinary_decode(read_file(out));
  }

  TempDir dir_;
  std::string image_, dos_;

 private:
  std::string volume_name_;
};

}  // namespace ferry::test

// The options dialog userOptions (USEROPTIONDLGPROC): the settings of the options file
// as Yes/No pairs, the default-Finder mode with the finder file and finder-array
// choices, Save and Cancel.
#pragma once

#include <string>

#include "ui/dialog_template.h"

namespace ferry {

enum OptionsItem : int {
  kOptionsSave = 1,
  kOptionsCancel = 2,
  kOptionsDeleteYes = 84,   // ConfirmDelete
  kOptionsReplaceYes = 86,  // ConfirmReplace
  kOptionsFullYes = 88,     // FullMacCopy
  kOptionsNamingYes = 90,   // AutoNaming
  kOptionsResetYes = 92,    // AutoReset ("&No" of each pair is the id after it)
  kOptionsLongNamesYes = 94,  // LongHostNames
  kOptionsModeNone = 102,
  kOptionsSelectFile = 103,
  kOptionsSelectArray = 104,
  kOptionsModeFile = 105,
  kOptionsFinderPath = 106,
  kOptionsModeArray = 107,
  kOptionsFinderRow = 108,
};

// The "options" button (control 2).
void options_command(UiState& ui);

// How a finder file path is shown: a path longer than 50 characters as its drive, ":\..."
// and the rest from the first "\" of its last 44 characters, or as its last 49 characters
// when those hold no "\".
std::string shortened_finder_path(const std::string& path);

// USEROPTIONDLGPROC: closes with 0 both ways.
class OptionsDialog : public TemplateDialog {
 public:
  OptionsDialog(UiState& ui, QWidget* owner);

  void choose_yes_no(int id);  // 84 to 93
  void choose_mode(int id);    // 102, 105, 107
  void select_file();          // 103
  void select_array();         // 104
  void save();                 // 1
  void reject() override { done(0); }  // 2

  bool checked(int id) const;
  QString item_text(int id) const;

 private:
  void check(int id, bool on);
  void show_mode();
  void set_item(int id, const std::string& text);
};

}  // namespace ferry

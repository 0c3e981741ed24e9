// The two dialogs that choose the default Finder type and creator: FinderFile
// (OPENFINDERPROC), a chooser of a host ("DOS") file whose first 8 bytes are a type and
// a creator, listing a DOS directory in the manner of a directory-list control (files
// that match the pattern, "[subdirectory]" and "[-x-]" drive entries), and FinderArray
// (FINDARRAYPROC), the list of the finder array's rows.
#pragma once

#include <string>

#include "ui/dialog_template.h"

class QListWidgetItem;

namespace ferry {

enum FinderItem : int {
  kFinderOk = 1,
  kFinderCancel = 2,
  kFinderArrayList = 301,
  kFinderFileName = 401,
  kFinderDirectory = 403,
  kFinderFileList = 404,
};

// The longest finder file path kept: what one line of the options file carries after
// "DefaultFinder = " (a longer path could not be read back whole).
inline constexpr std::size_t kFinderPathMax = 239;

// True when name matches the DOS pattern (`*` any run, `?` one character, ASCII case
// ignored; "*.*" matches every name, with or without a dot).
bool dos_pattern_match(const std::string& pattern, const std::string& name);

// OPENFINDERPROC: closes with 1 when a finder file was chosen (its path is then in the
// option DefaultFinder), 0 on Cancel.
class FinderFileDialog : public TemplateDialog {
 public:
  FinderFileDialog(UiState& ui, QWidget* owner);

  // A click on a list entry: the entry into the name field (a directory or drive entry
  // followed by the pattern), all of it selected.
  void entry_clicked(int row);
  // OK or a double click: takes the name field (see the steps in the source).
  void take_name();
  void reject() override { done(0); }

  // The directory listed (a DOS path "C:\DIR"), as line 403 shows it.
  const std::string& directory() const { return directory_; }
  const std::string& pattern() const { return pattern_; }

 private:
  // Lists the remembered directory (or the DOS side's) with the pattern, shows it in
  // line 403 and puts the pattern into the name field.
  void fill();
  // The directory a typed directory part names, from the directory listed; empty when
  // no such directory exists.
  std::string directory_of(const std::string& part) const;

  std::string directory_;
  std::string pattern_ = "*.*";
};

// FINDARRAYPROC: closes with 1 on OK (the row current then is the choice; none: nIndex
// -1 and the type and creator unchanged), 0 on Cancel.
class FinderArrayDialog : public TemplateDialog {
 public:
  FinderArrayDialog(UiState& ui, QWidget* owner);
  void choose();  // OK or a double click
  void reject() override { done(0); }
  int current_row() const { return row_; }

 private:
  int row_ = -1;
};

}  // namespace ferry

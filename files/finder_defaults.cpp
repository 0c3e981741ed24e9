// The finder array, the finder file and the default-Finder state.
#include "files/finder_defaults.h"

namespace ferry {

namespace {

// The rows the finder-array dialog offers. The last seven are the program's further
// known types; they are offered as well, so that every row of the array can be chosen.
constexpr FinderRow kFinderArray[] = {
    {"FCD4", "ALD4", "Aldus filter"},
    {"TEXT", "GEOL", "AppleLink text file"},
    {"CWDB", "BOBO", "Claris Works database"},
    {"CWWP", "BOBO", "Claris Works document"},
    {"CWGR", "BOBO", "Claris Works graphics"},
    {"CWPT", "BOBO", "Claris Works paint"},
    {"CWSS", "BOBO", "Claris Works spreadsheet"},
    {"DAbS", "DAb2", "Database document"},
    {"XLS3", "XCEL", "Excel 3.0 spreadsheet"},
    {"XLS4", "XCEL", "Excel 4.0 spreadsheet"},
    {"FMPR", "FMPR", "FileMaker Pro/2.0 database"},
    {"FBok", "Fram", "FrameBook file"},
    {"FHD3", "FHA3", "Freehand illustration"},
    {"TEXT", "ART3", "Illustrator 3.0 text file"},
    {"DRWR", "MDPL", "MacDraw 1.1v2 drawing"},
    {"dDoc", "dPro", "MacDraw Pro document"},
    {"PNTG", "MPNT", "MacPaint 2.0 painting"},
    {"TEXT", "MWII", "MacWrite II text file"},
    {"TEXT", "MACA", "MacWrite text file"},
    {"TEXT", "MSWD", "MS Word text file"},
    {"WDBN", "MSWD", "MS Word document/miscellaneous"},
    {"WDBN", "MSWT", "MS Write document"},
    {"ALC4", "ALS4", "PageMaker 4 miscellaneous"},
    {"8BIM", "8BIM", "Photoshop document"},
    {"SLD3", "PPT3", "PowerPoint 3.0 presentation"},
    {"TEXT", "PPT3", "PowerPoint 3.0 outline"},
    {"XDOC", "XPR3", "QuarkXpress 3.0 document"},
    {"XDTA", "XTR3", "QuarkXpress data"},
    {"VCAD", "SP3D", "Super 3D document"},
    {"TEXT", "WNGZ", "WingZ text file"},
    {"WPD1", "WPC2", "WordPerfect 2.0 document"},
    {"WPD2", "WPC2", "WordPerfect 2.1 document"},
};

// Follows the table by itself. With its 32 rows the highest stored index is 3 * 31 + 2 = 95.
constexpr int kRowCount = static_cast<int>(sizeof kFinderArray / sizeof kFinderArray[0]);
constexpr int kIndexStep = 3;    // nIndex = 3 row + 2
constexpr int kIndexOffset = 2;

// Does no range check: row must lie in 0 to kRowCount - 1, which both callers establish first.
void take_row(DefaultFinderState& state, int row) {
  state.type = kFinderArray[row].type;
  state.creator = kFinderArray[row].creator;
  state.description = kFinderArray[row].description;
}

}  // namespace

std::span<const FinderRow> finder_array() { return kFinderArray; }

// Checks only the lower bound; finder_array_choose turns a row past the end into -1 before
// calling.
std::int16_t finder_index_of_row(int row) {
  if (row < 0) return -1;
  return static_cast<std::int16_t>(kIndexStep * row + kIndexOffset);
}

// The division drops the offset, so 3r, 3r + 1 and 3r + 2 all give row r: a stored 14 gives row 4.
// Index 0 is the exception and counts as no row, while 1 and 2 both give row 0.
int finder_row_of_index(std::int16_t nIndex) {
  if (nIndex < 1 || nIndex >= kIndexStep * kRowCount) return -1;
  return nIndex / kIndexStep;
}

void finder_array_choose(Settings& s, DefaultFinderState& state, int row) {
  // A row past the end is treated like no selection: nIndex becomes -1 and the state stays as it
  // was.
  if (row >= kRowCount) row = -1;
  s.nIndex = finder_index_of_row(row);
  // Row 0 gives 2 and no row gives -1, so this test holds exactly when row is a valid index for
  // take_row.
  if (s.nIndex > 1) take_row(state, row);
}

void finder_state_restore(const Settings& s, DefaultFinderState& state) {
  int row = finder_row_of_index(s.nIndex);
  if (row < 0) {
    // Unlike finder_array_choose, this clears an earlier choice. The empty strings then make
    // default_finder_active false in array mode.
    state = DefaultFinderState{};
    return;
  }
  take_row(state, row);
}

int finder_file_read(const HostFs& host, const std::string& dos_path,
                     std::array<std::uint8_t, kFinderInfoBytes>& out) {
  auto file = host.open_read(dos_path);
  if (!file) return -1;
  std::int64_t got = file->read(out.data(), out.size());
  // A short read is a failure, so out is to be used only after a result of 0. Bytes beyond the
  // first 8 are not looked at.
  return got == static_cast<std::int64_t>(out.size()) ? 0 : -1;
}

// In file mode only the path is tested, not whether the file opens, so finder_file_read can still
// fail after a true result. In array mode both codes must have their full 4 characters.
bool default_finder_active(const Settings& s, const DefaultFinderState& state) {
  if (s.CopyFinder == kFinderModeFile) return !s.DefaultFinder.empty();
  if (s.CopyFinder == kFinderModeArray) return state.type.size() == 4 && state.creator.size() == 4;
  return false;
}

}  // namespace ferry

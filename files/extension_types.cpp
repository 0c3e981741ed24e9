// The built-in table of host extensions and the Mac types they stand for.
#include "files/extension_types.h"

#include <cctype>

namespace ferry {

namespace {

struct ExtensionRow {
  const char* extension;  // lower case, without the dot
  const char* type;
  const char* creator;
};

// Searched from the top, so the first match wins. An extension must be in lower case to be found,
// and types and creators are four characters, padded with a space where shorter ("PDF ").
constexpr ExtensionRow kRows[] = {
    {"txt", "TEXT", "ttxt"},  {"text", "TEXT", "ttxt"}, {"c", "TEXT", "ttxt"},
    {"h", "TEXT", "ttxt"},    {"md", "TEXT", "ttxt"},   {"rtf", "TEXT", "MSWD"},
    {"html", "TEXT", "MOSS"}, {"htm", "TEXT", "MOSS"},  {"pict", "PICT", "ttxt"},
    {"pct", "PICT", "ttxt"},  {"sit", "SIT!", "SITx"},  {"sea", "APPL", "aust"},
    {"cpt", "PACT", "CPCT"},  {"hqx", "TEXT", "BnHq"},  {"bin", "BINA", "hDmp"},
    {"jpg", "JPEG", "ogle"},  {"jpeg", "JPEG", "ogle"}, {"gif", "GIFf", "ogle"},
    {"png", "PNGf", "ogle"},  {"tif", "TIFF", "ogle"},  {"tiff", "TIFF", "ogle"},
    {"pdf", "PDF ", "CARO"},  {"zip", "ZIP ", "SITx"},  {"img", "dImg", "dCpy"},
    {"dsk", "dImg", "dCpy"},  {"mov", "MooV", "TVOD"},  {"aif", "AIFF", "TVOD"},
    {"aiff", "AIFF", "TVOD"}, {"wav", "WAVE", "TVOD"},  {"mp3", "MPG3", "TVOD"},
};

constexpr const char* kOtherType = "TEXT";
constexpr const char* kOtherCreator = "fery";

}  // namespace

// Only the part after the last dot counts: "Photo.JPG" gives "jpg" and so JPEG/ogle, while
// "a.txt.gz" gives "gz", which has no row, and so TEXT/fery.
TypeCreator type_by_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name without a dot or ending in one ("notes.") takes the default pair; ".txt" counts as
  // having the extension "txt".
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    std::string extension;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // characters above 127 can have.
    for (char c : name.substr(dot + 1))
      extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const ExtensionRow& row : kRows)
      if (extension == row.extension) return {row.type, row.creator};
  }
  return {kOtherType, kOtherCreator};
}

}  // namespace ferry

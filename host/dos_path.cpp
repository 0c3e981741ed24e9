// DOS path text: splitting, drive prefixes, "." and ".." and the plain-name test.
#include "host/dos_path.h"

namespace ferry {

namespace {

// Turns DOS path text into a drive letter with a list of components, and back into text.
// dos_path_parse takes the drive prefix off, puts the drive's current directory in front of a
// relative rest, and applies the components in order. Only text is handled and no file system is
// asked, so a parsed path need not exist.
bool is_separator(char c) { return c == '\\' || c == '/'; }

char upper_letter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes a "X:" prefix off text; without one the drive is the current one.
bool split_drive(const std::string& text, char current_drive, char* drive, std::string* rest) {
  if (text.size() >= 2 && text[1] == ':') {
    // A colon in second place makes the text a drive path, so "1:X" is refused instead of being
    // taken as a name.
    if (!is_letter(text[0])) return false;
    *drive = upper_letter(text[0]);
    *rest = text.substr(2);
  } else {
    *drive = upper_letter(current_drive);
    *rest = text;
  }
  return true;
}

// Appends parts, "." skipped and ".." taking one away; false when ".." finds none.
bool apply_parts(std::vector<std::string>& parts, const std::vector<std::string>& more) {
  for (const std::string& p : more) {
    if (p == ".") continue;
    if (p == "..") {
      // For "\A\..\.." the first ".." takes A away and the second finds nothing, so the whole path
      // is refused.
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  return true;
}

}  // namespace

std::vector<std::string> dos_split(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (is_separator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::optional<DosPath> dos_path_parse(const std::string& text, char current_drive,
                                      const std::function<std::string(char)>& cwd_of) {
  if (text.empty()) return std::nullopt;
  DosPath out;
  std::string rest;
  if (!split_drive(text, current_drive, &out.drive, &rest)) return std::nullopt;
  bool absolute = !rest.empty() && is_separator(rest[0]);
  // With "\A\B" current, "..\C" starts as A, B, loses B and gains C, giving "\A\C". A bare "C:"
  // has an empty rest and so means that drive's current directory.
  if (!absolute && !apply_parts(out.parts, dos_split(cwd_of(out.drive)))) return std::nullopt;
  if (!apply_parts(out.parts, dos_split(rest))) return std::nullopt;
  return out;
}

std::string dos_dir_text(const DosPath& p) {
  if (p.parts.empty()) return "\\";
  std::string out;
  for (const std::string& part : p.parts) out += "\\" + part;
  return out;
}

std::string dos_path_text(const DosPath& p) { return std::string(1, p.drive) + ":" + dos_dir_text(p); }

bool dos_name_is_plain(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == '\0') return false;
  }
  return true;
}

std::string dos_last_written(const std::string& text) {
  std::string rest = text;
  // The prefix goes first because ':' is not a separator here: "C:.." must give "..", not "C:..".
  if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);
  auto cut = rest.find_last_of("\\/");
  return cut == std::string::npos ? rest : rest.substr(cut + 1);
}

}  // namespace ferry

// Mac names made DOS names: the plain 8.3 name and the proportional abbreviation of a
// full Mac copy's base name; the test for a name that stays in its folder.
#include "files/name_mapping.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace ferry {

namespace {

constexpr std::size_t kBaseMax = 8;
constexpr std::size_t kExtensionMax = 4;  // the dot and 3 more
constexpr std::size_t kTailMax = 3;
constexpr unsigned char kLastControl = 0x1F;
constexpr const char* kIllegalDosChars = ",;><*\\/+=|\"[]:?";

bool is_illegal(char c, bool dot_illegal) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x01 && u <= kLastControl) return true;
  if (dot_illegal && c == '.') return true;
  return c != '\0' && std::strchr(kIllegalDosChars, c) != nullptr;
}

std::string blank_illegal(const std::string& mac_name, bool dot_illegal) {
  std::string s = mac_name;
  for (char& c : s) {
    if (is_illegal(c, dot_illegal)) c = ' ';
  }
  return s;
}

// Leading blanks dropped, every run of blanks made one, one trailing blank dropped.
std::string squeeze_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> words_of(const std::string& squeezed) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < squeezed.size()) {
    std::size_t end = squeezed.find(' ', start);
    if (end == std::string::npos) end = squeezed.size();
    words.push_back(squeezed.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Each word gives a share of the 8 characters in proportion to its letters among the
// letters still to come; the last word always gives at least one.
std::string abbreviate(const std::vector<std::string>& words, std::size_t total) {
  std::string base;
  const long word_count = static_cast<long>(words.size());
  long rem = static_cast<long>(total);
  for (long i = 0; i < word_count; ++i) {
    const std::string& w = words[static_cast<std::size_t>(i)];
    const long l = static_cast<long>(w.size());
    long n = 0;
    if (i == word_count - 1) {
      if (base.size() > kBaseMax - 1) base.resize(kBaseMax - 1);
      n = static_cast<long>(kBaseMax - base.size());
    } else {
      const long letters_left = rem - word_count + i + 1;
      const double room = static_cast<double>(kBaseMax - base.size());
      n = letters_left > 0 ? static_cast<long>(room * static_cast<double>(l) / static_cast<double>(letters_left) + 0.5) : 0;
    }
    base += w.substr(0, static_cast<std::size_t>(std::min(n, l)));
    if (base.size() > kBaseMax) base.resize(kBaseMax);
    rem -= l + 1;
  }
  return base;
}

}  // namespace

std::string dos_plain_name(const std::string& mac_name) {
  std::string s;
  for (char c : blank_illegal(mac_name, false)) {
    if (c != ' ') s += c;
  }
  auto dot = s.find('.');
  if (dot != std::string::npos) {
    std::string base = s.substr(0, std::min(dot, kBaseMax));
    return base + s.substr(dot, kExtensionMax);
  }
  if (s.size() <= kBaseMax) return s;
  return s.substr(0, kBaseMax) + "." + s.substr(kBaseMax, kTailMax);
}

std::string dos_base_name(const std::string& mac_name) {
  std::string squeezed = squeeze_blanks(blank_illegal(mac_name, true));
  std::vector<std::string> words = words_of(squeezed);
  if (words.empty()) return {};
  std::size_t letters = squeezed.size() - words.size() + 1;
  if (letters <= kBaseMax) {
    std::string run;
    for (const std::string& w : words) run += w;
    return run.substr(0, kBaseMax);
  }
  return abbreviate(words, squeezed.size());
}

std::string host_long_name(const std::string& mac_name) {
  std::string s = mac_name;
  for (char& c : s) {
    if (c == '/') c = ':';
    else if (c == '\\' || static_cast<unsigned char>(c) <= kLastControl) c = '_';
  }
  return s;
}

bool host_long_name_is_safe(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // "x:..." would name a drive in the DOS paths the copy goes through.
  if (name.size() >= 2 && name[1] == ':') return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || static_cast<unsigned char>(c) <= kLastControl) return false;
  }
  return true;
}

bool dos_name_is_safe(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || u <= kLastControl) return false;
  }
  return true;
}

}  // namespace ferry

// The options file ZUVEZ.OPT: where it lives, its check sum, reading and writing.
#include "files/options.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "files/text_util.h"

namespace ferry {

namespace {

constexpr std::size_t kMaxLine = 255;  // longer lines are read up to this many characters

// The numeric settings in the order of the file.
struct NumericKey {
  const char* key;
  std::int16_t Settings::*field;
};

constexpr NumericKey kNumericKeys[] = {
    {"ConfirmDelete", &Settings::ConfirmDelete}, {"ConfirmReplace", &Settings::ConfirmReplace},
    {"CopyFinder", &Settings::CopyFinder},       {"FullMacCopy", &Settings::FullMacCopy},
    {"AutoNaming", &Settings::AutoNaming},       {"AutoReset", &Settings::AutoReset},
    {"BreakOnErr", &Settings::BreakOnErr},       {"nIndex", &Settings::nIndex},
};

constexpr const char* kDefaultFinderKey = "DefaultFinder";
constexpr const char* kCheckSumKey = "CheckSum";
constexpr const char* kLongHostNamesKey = "LongHostNames";
constexpr std::int16_t kResetCheckSum = 3;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim_leading_blanks(const std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && is_blank(s[b])) ++b;
  return s.substr(b);
}

// Splits "Key = value" into the key (up to the first blank or "=") and the text after the
// "=" without the blanks in front of it (trailing blanks belong to a path and are kept). False when no key can be read; has_value false without "=".
bool split_line(const std::string& line, std::string* key, std::string* value, bool* has_value) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  std::size_t k = i;
  while (k < line.size() && !is_blank(line[k]) && line[k] != '=') ++k;
  if (k == i) return false;
  *key = line.substr(i, k - i);
  std::size_t eq = line.find('=', k);
  *has_value = eq != std::string::npos;
  *value = *has_value ? trim_leading_blanks(line.substr(eq + 1)) : std::string();
  return true;
}

// A decimal number at the start of text, wrapped to 16 bits as the file's fields are.
bool parse_number(const std::string& text, std::int16_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  *out = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  return true;
}

}  // namespace

std::string options_default_path() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return (fs::path(xdg) / "ferrydisk" / kOptionsFileName).string();
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') {
    return (fs::path(home) / ".config" / "ferrydisk" / kOptionsFileName).string();
  }
  return kOptionsFileName;
}

std::int16_t options_check_sum(const Settings& s) {
  int sum = static_cast<int>(s.DefaultFinder.size());
  for (const NumericKey& k : kNumericKeys) sum += s.*k.field;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
}

void options_reset(Settings& s) {
  s.DefaultFinder.clear();
  s.ConfirmDelete = 1;
  s.ConfirmReplace = 1;
  s.CopyFinder = 0;
  s.FullMacCopy = 1;
  s.AutoNaming = 1;
  s.AutoReset = 0;
  s.nIndex = -1;
  s.CheckSum = kResetCheckSum;
}

int options_read(Settings& s, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::string line;
  // A file from before the long host names knows only the 8.3 names.
  s.LongHostNames = 0;
  while (std::getline(in, line)) {
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    std::string key;
    std::string value;
    bool has_value = false;
    if (!split_line(line, &key, &value, &has_value)) continue;

    if (equal_nocase(key, kDefaultFinderKey)) {
      // The path is the whole value: host paths may hold blanks. An empty value empties it.
      if (has_value) s.DefaultFinder = value;
      continue;
    }
    if (equal_nocase(key, kCheckSumKey)) {
      std::int16_t stored = 0;
      bool readable = has_value && parse_number(value, &stored);
      if (!readable || stored != options_check_sum(s)) {
        options_reset(s);
        return 0;
      }
      s.CheckSum = stored;
      continue;
    }
    if (equal_nocase(key, kLongHostNamesKey)) {
      std::int16_t v = 0;
      if (has_value && parse_number(value, &v)) s.LongHostNames = v != 0 ? 1 : 0;
      continue;
    }
    for (const NumericKey& k : kNumericKeys) {
      if (equal_nocase(key, k.key)) {
        std::int16_t v = 0;
        if (has_value && parse_number(value, &v)) s.*k.field = v;
        break;
      }
    }
  }
  return 0;
}

std::string options_text(const Settings& s) {
  std::string text = text_printf("%s = %s\r\n", kDefaultFinderKey, s.DefaultFinder.c_str());
  for (const NumericKey& k : kNumericKeys) text += text_printf("%s = %d\r\n", k.key, s.*k.field);
  text += text_printf("%s = %d\r\n", kCheckSumKey, s.CheckSum);
  text += text_printf("%s = %d\r\n", kLongHostNamesKey, s.LongHostNames);
  return text;
}

int options_write(Settings& s, const std::string& path) {
  namespace fs = std::filesystem;
  s.CheckSum = options_check_sum(s);
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  fs::path temp = target;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    out << options_text(s);
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return -1;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return -1;
  }
  return 0;
}

}  // namespace ferry

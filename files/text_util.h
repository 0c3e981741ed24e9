// Small text helpers shared by the pane, naming and options code: ASCII-only case
// folding and printf-style formatting into a string.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "volume/report.h"

namespace ferry {

// Lower-cases the letters A-Z only; every other byte stays as it is.
inline std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when a and b are equal after folding A-Z only.
inline bool equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// printf into a std::string, whatever the length (as format_message).
inline std::string text_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string text_printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = format_message_v(fmt, args);
  va_end(args);
  return out;
}

}  // namespace ferry

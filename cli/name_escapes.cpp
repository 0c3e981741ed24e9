// Escapes of control characters and the backslash in names on the command line.
#include "cli/name_escapes.h"

#include <cstdio>

namespace ferry {

namespace {
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;

// Gives 0 to 15 for a hex digit of either case and -1 for anything else; unescape_name tests for
// that -1 before it uses a digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string escape_name(const std::string& name) {
  std::string out;
  for (char ch : name) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass the test for below
    // 0x20; as unsigned it is left unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < kFirstPrintable || c == kDelete) {
          // Room for the backslash, the x, two digits and the closing zero: byte 0x01 becomes
          // \x01.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string unescape_name(const std::string& typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept; this test also keeps the read
    // of typed[i + 1] in range.
    if (typed[i] != '\\' || i + 1 == typed.size()) {
      out += typed[i];
      continue;
    }
    const char next = typed[i + 1];
    if (next == '\\') { out += '\\'; ++i; }
    else if (next == 't') { out += '\t'; ++i; }
    else if (next == 'n') { out += '\n'; ++i; }
    else if (next == 'r') { out += '\r'; ++i; }
    else if (next == 'x' && i + 3 < typed.size() && hex_value(typed[i + 2]) >= 0 &&
             hex_value(typed[i + 3]) >= 0) {
      // \x0D gives 0 * 16 + 13 = 13, a return; i += 3 and the loop's own ++i together pass the
      // four characters.
      out += static_cast<char>(hex_value(typed[i + 2]) * 16 + hex_value(typed[i + 3]));
      i += 3;
    } else {
      // Only the backslash is written and i stays on it, so the next round copies the character
      // after it: \q comes out as \q.
      out += '\\';
    }
  }
  return out;
}

}  // namespace ferry

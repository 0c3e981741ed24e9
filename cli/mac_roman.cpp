// Mac Roman <-> UTF-8 through the C library's iconv ("MACINTOSH").
#include "cli/mac_roman.h"

#include <iconv.h>

#include <cerrno>

namespace ferry {

namespace {

constexpr const char* kMacRoman = "MACINTOSH";
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// An iconv conversion, closed when it goes.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`. On an input byte it cannot convert: with a replacement, that
  // byte becomes the replacement and conversion goes on; without one, it fails.
  std::optional<std::string> run(const std::string& in, const char* replacement) {
    if (!ok()) return std::nullopt;
    std::string out;
    char buf[256];
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
      char* dst = buf;
      std::size_t room = sizeof buf;
      const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      if (!replacement) return std::nullopt;
      out += replacement;
      ++src;
      --left;
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string mac_roman_to_utf8(const std::string& mac) {
  Converter c(kUtf8, kMacRoman);
  auto out = c.run(mac, kReplacement);
  return out ? *out : mac;
}

std::optional<std::string> utf8_to_mac_roman(const std::string& utf8) {
  Converter c(kMacRoman, kUtf8);
  return c.run(utf8, nullptr);
}

}  // namespace ferry

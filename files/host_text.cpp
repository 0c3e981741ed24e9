// Mac Roman text with CR line ends to and from UTF-8 with LF line ends.
#include "files/host_text.h"

#include "files/mac_roman.h"
#include "files/text_convert.h"

namespace ferry {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void mac_text_to_host(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  std::string run;  // bytes of one stretch without a CR
  auto flush = [&] {
    if (run.empty()) return;
    const std::string utf8 = mac_roman_to_utf8(run);
    out.insert(out.end(), utf8.begin(), utf8.end());
    run.clear();
  };
  for (std::uint8_t b : in) {
    if (b == kCarriageReturn) {
      flush();
      out.push_back(kLineFeed);
    } else {
      run += static_cast<char>(b);
    }
  }
  flush();
}

HostTextResult host_text_to_mac(std::span<const std::uint8_t> in) {
  HostTextResult result;
  std::string text(in.begin(), in.end());
  if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
    text.erase(0, kByteOrderMark.size());
  std::size_t line = 1;
  std::size_t from = 0;
  while (from < text.size()) {
    // A line ends at the first CR or LF; CR LF is one line end.
    std::size_t end = text.find_first_of("\r\n", from);
    const bool has_end = end != std::string::npos;
    if (!has_end) end = text.size();
    const std::optional<std::string> mac = utf8_to_mac_roman(text.substr(from, end - from));
    if (!mac) {
      result.mac.clear();
      result.bad_line = line;
      return result;
    }
    result.mac.insert(result.mac.end(), mac->begin(), mac->end());
    if (!has_end) break;
    result.mac.push_back(kCarriageReturn);
    from = end + 1;
    if (text[end] == '\r' && from < text.size() && text[from] == '\n') ++from;
    ++line;
  }
  return result;
}

}  // namespace ferry

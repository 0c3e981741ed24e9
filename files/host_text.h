// Text between the Mac and a Unix host: Mac Roman with CR line ends on the volume,
// UTF-8 with LF line ends on the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ferry {

// Mac text to host text, appended to out: each byte of Mac Roman as its UTF-8
// character, a CR as an LF. Every byte has a host form, so any chunking gives the same
// bytes.
void mac_text_to_host(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// What became of a host text file on its way to the Mac.
struct HostTextResult {
  std::vector<std::uint8_t> mac;  // the Mac text, when every line converted
  std::size_t bad_line = 0;       // else the first line (from 1) Mac Roman cannot hold
};

// A whole host text file as Mac text: UTF-8 to Mac Roman (a letter written decomposed is
// composed first; a byte-order mark at the start is dropped), CR LF, a bare LF and a
// bare CR each one CR. A line that is not valid UTF-8 or holds a character Mac Roman
// lacks fails the whole file: bad_line names it and `mac` is empty.
HostTextResult host_text_to_mac(std::span<const std::uint8_t> in);

}  // namespace ferry

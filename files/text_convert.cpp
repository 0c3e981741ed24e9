// The Mac/DOS text conversions and the staging buffer of the copy loops.
#include "files/text_convert.h"

#include <algorithm>

namespace ferry {

// Converts line ends between Mac and DOS text, and gathers bytes into fixed-size pieces for a
// sink. The converters append to the caller's vector without clearing it. The staging buffer keeps
// a remainder between puts, so a flush must follow the last put.
void mac_to_dos_text(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  for (std::uint8_t b : in) {
    if (b == kLineFeed) continue;
    out.push_back(b);
    if (b == kCarriageReturn) out.push_back(kLineFeed);
  }
}

void DosToMacText::put(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  for (std::uint8_t b : in) {
    // More bytes follow a held end-of-file mark: it was not the last one, so it stays.
    if (held_eof_mark_) out.push_back(kDosEndOfFile);
    held_eof_mark_ = false;
    const bool lf_of_crlf = b == kLineFeed && after_cr_;
    // Updated after the old value is used and before the skip, so CR LF LF gives two CRs.
    after_cr_ = b == kCarriageReturn;
    if (lf_of_crlf) continue;
    if (b == kDosEndOfFile) {
      held_eof_mark_ = true;
    } else {
      out.push_back(b == kLineFeed ? kCarriageReturn : b);
    }
  }
}

void dos_to_mac_text(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  DosToMacText text;
  text.put(in, out);
}

// A capacity of 0 becomes 1, since put could otherwise never take a byte and would loop forever.
StagedOutput::StagedOutput(std::size_t capacity, Sink sink)
    : capacity_(capacity == 0 ? 1 : capacity), sink_(std::move(sink)) {
  buffer_.reserve(capacity_);
}

bool StagedOutput::hand_on() {
  if (buffer_.empty()) return true;
  std::int64_t taken = sink_(buffer_.data(), buffer_.size());
  if (taken < 0 || static_cast<std::size_t>(taken) != buffer_.size()) failed_ = true;
  // Cleared even on failure: refused bytes are not offered again.
  buffer_.clear();
  return !failed_;
}

bool StagedOutput::put(std::span<const std::uint8_t> bytes) {
  while (!failed_ && !bytes.empty()) {
    // With capacity 4, ten bytes go out as 4 and 4, and 2 wait.
    std::size_t n = std::min(capacity_ - buffer_.size(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (buffer_.size() == capacity_ && !hand_on()) break;
  }
  return !failed_;
}

bool StagedOutput::flush() {
  if (failed_) return false;
  return hand_on();
}

}  // namespace ferry

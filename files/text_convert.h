// The text conversions between Macintosh line ends (CR) and DOS line ends (CR LF with an
// end-of-file mark), and the 8,192-byte staging buffer the copy loops write through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ferry {

inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kDosEndOfFile = 0x1A;

// Mac text to DOS text, appended to out: a line feed is dropped, a carriage return is
// followed by a line feed, every other byte passes unchanged (no character-set change).
// The end-of-file mark is not added here; the copy writes it after the last byte.
void mac_to_dos_text(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// DOS text to Mac text, appended to out: every line feed and every end-of-file mark is
// dropped wherever it stands; every other byte passes unchanged.
void dos_to_mac_text(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// Collects bytes and hands them on in pieces of `capacity` bytes (the last one shorter)
// to a sink that returns how many bytes it took, or -1.
class StagedOutput {
 public:
  using Sink = std::function<std::int64_t(const std::uint8_t*, std::size_t)>;
  StagedOutput(std::size_t capacity, Sink sink);

  // Adds bytes, handing on every full piece. Returns false as soon as the sink failed or
  // took fewer bytes than given; later calls then fail at once.
  bool put(std::span<const std::uint8_t> bytes);
  // Hands on what is left. Returns false when the sink failed now or before.
  bool flush();
  bool failed() const { return failed_; }

 private:
  bool hand_on();

  std::size_t capacity_;
  Sink sink_;
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
};

}  // namespace ferry

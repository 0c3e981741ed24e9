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

// Host text to Mac text, fed chunk by chunk: CR LF and a bare LF each become one CR, an
// end-of-file mark is dropped only when it is the file's last byte, every other byte
// passes unchanged. A CR at the end of one chunk and an LF at the start of the next are
// one line end; an end-of-file mark at the end of a chunk is held until the next chunk
// says it was not the last byte, and one still held when the file ends is dropped.
// One object converts one file.
class DosToMacText {
 public:
  // Converts the next chunk of the file, appending to out.
  void put(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

 private:
  bool after_cr_ = false;      // the last byte seen was a CR
  bool held_eof_mark_ = false; // the last byte seen was 0x1A, not yet written
};

// A whole host text file to Mac text, appended to out (one DosToMacText run).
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

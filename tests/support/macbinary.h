// MacBinary II files, as hfsutils' "hcopy -m" reads and writes them: a 128-byte header
// (name, type, creator, Finder flags, fork lengths, dates, CRC), then each fork padded to
// 128 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferry::test {

struct MacFile {
  std::string name;
  std::string type = "TEXT";     // 4 characters
  std::string creator = "fery";  // 4 characters
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> resource;
  std::uint32_t created = 0;   // Mac dates (seconds since 1904); 0 when not given
  std::uint32_t modified = 0;
  std::uint16_t finder_flags = 0;
};

// The MacBinary II image of `file`.
std::vector<std::uint8_t> macbinary_encode(const MacFile& file);
// The file a MacBinary image holds; nullopt when the header or the lengths do not hold.
std::optional<MacFile> macbinary_decode(const std::vector<std::uint8_t>& bytes);

// Bytes 0..n-1 in a pattern that repeats every 251 bytes (a prime, so that no block or
// sector boundary lines up with it), shifted by `seed`.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, unsigned seed = 0);

}  // namespace ferry::test

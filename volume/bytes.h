// Big-endian field access on byte buffers: every on-disk integer goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ferry {

// Unchecked accessors: the caller has made sure that [p, p + width) lies in its buffer.
constexpr std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
constexpr std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
constexpr void put_be16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
constexpr void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Checked accessors for bytes that came from a disk: a field that does not lie wholly
// inside the buffer reads as 0 and is not written; the put forms report whether they wrote.
inline std::uint8_t be8_at(std::span<const std::uint8_t> b, std::size_t off) {
  return off < b.size() ? b[off] : 0;
}
inline std::uint16_t be16_at(std::span<const std::uint8_t> b, std::size_t off) {
  return off + 2 <= b.size() && off + 2 > off ? be16(b.data() + off) : 0;
}
inline std::uint32_t be32_at(std::span<const std::uint8_t> b, std::size_t off) {
  return off + 4 <= b.size() && off + 4 > off ? be32(b.data() + off) : 0;
}
inline bool put_be16_at(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) {
  if (off + 2 > b.size() || off + 2 < off) return false;
  put_be16(b.data() + off, v);
  return true;
}
inline bool put_be32_at(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
  if (off + 4 > b.size() || off + 4 < off) return false;
  put_be32(b.data() + off, v);
  return true;
}

}  // namespace ferry

// MacBinary II encoding and decoding for the round trips through hfsutils.
#include "support/macbinary.h"

#include <algorithm>

namespace ferry::test {

namespace {

// Converts between a MacFile and its MacBinary bytes, with both directions sharing the offsets
// below. Multi-byte numbers are stored high byte first. The data fork starts right after the
// header and the resource fork at the next multiple of 128, so the decoder computes its position
// from the data length.
constexpr std::size_t kHeader = 128;
constexpr std::size_t kNameLength = 1, kName = 2, kType = 65, kCreator = 69;
// The Finder flags are split: 0x0120 puts 0x01 at offset 73 and 0x20 at offset 101.
constexpr std::size_t kFlagsHigh = 73, kDataLength = 83, kRsrcLength = 87;
constexpr std::size_t kCreated = 91, kModified = 95, kFlagsLow = 101;
constexpr std::size_t kVersion = 122, kMinVersion = 123, kCrc = 124;
constexpr std::uint8_t kMacBinary2 = 129;

// Works from the highest bit down, starting at 0. The single byte 0x01 enters as 0x0100, reaches
// 0x8000 after seven shifts, and the eighth drops the top bit and leaves 0x1021.
std::uint16_t crc_ccitt(const std::uint8_t* p, std::size_t n) {
  std::uint16_t c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= static_cast<std::uint16_t>(p[i] << 8);
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021)
                                                 : static_cast<std::uint16_t>(c << 1);
  }
  return c;
}

void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v >> 24; p[1] = v >> 16; p[2] = v >> 8; p[3] = v;
}
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void append_padded(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& fork) {
  out.insert(out.end(), fork.begin(), fork.end());
  // The outer remainder keeps a full block from gaining another: 200 bytes get 56 zeros, while 128
  // or 0 bytes get none.
  out.resize(out.size() + (kHeader - fork.size() % kHeader) % kHeader, 0);
}

}  // namespace

std::vector<std::uint8_t> macbinary_encode(const MacFile& file) {
  std::vector<std::uint8_t> out(kHeader, 0);
  // The decoder rejects a name length above 63, so longer names are cut here.
  std::size_t n = std::min<std::size_t>(file.name.size(), 63);
  out[kNameLength] = static_cast<std::uint8_t>(n);
  std::copy_n(file.name.begin(), n, out.begin() + kName);
  for (std::size_t i = 0; i < 4; ++i) {
    out[kType + i] = i < file.type.size() ? file.type[i] : ' ';
    out[kCreator + i] = i < file.creator.size() ? file.creator[i] : ' ';
  }
  put32(&out[kDataLength], static_cast<std::uint32_t>(file.data.size()));
  put32(&out[kRsrcLength], static_cast<std::uint32_t>(file.resource.size()));
  put32(&out[kCreated], file.created);
  put32(&out[kModified], file.modified);
  out[kFlagsHigh] = static_cast<std::uint8_t>(file.finder_flags >> 8);
  out[kFlagsLow] = static_cast<std::uint8_t>(file.finder_flags);
  out[kVersion] = kMacBinary2;
  out[kMinVersion] = kMacBinary2;
  // The sum covers bytes 0 to 123, so those fields must be filled in before this point.
  std::uint16_t crc = crc_ccitt(out.data(), kCrc);
  out[kCrc] = crc >> 8;
  out[kCrc + 1] = crc & 0xFF;
  append_padded(out, file.data);
  append_padded(out, file.resource);
  return out;
}

std::optional<MacFile> macbinary_decode(const std::vector<std::uint8_t>& bytes) {
  // The size test comes first, because the other two read header bytes.
  if (bytes.size() < kHeader || bytes[0] != 0 || bytes[kNameLength] > 63) return std::nullopt;
  MacFile f;
  f.name.assign(bytes.begin() + kName, bytes.begin() + kName + bytes[kNameLength]);
  f.type.assign(bytes.begin() + kType, bytes.begin() + kType + 4);
  f.creator.assign(bytes.begin() + kCreator, bytes.begin() + kCreator + 4);
  f.created = get32(&bytes[kCreated]);
  f.modified = get32(&bytes[kModified]);
  f.finder_flags = static_cast<std::uint16_t>(bytes[kFlagsHigh] << 8 | bytes[kFlagsLow]);
  // The lengths are widened to 64 bits so that large values cannot wrap the sums below and pass
  // the size test.
  std::uint64_t data = get32(&bytes[kDataLength]);
  std::uint64_t rsrc = get32(&bytes[kRsrcLength]);
  std::uint64_t data_at = kHeader;
  // A data length of 200 rounds up to 256, which puts the resource fork at 384. The test below
  // then covers the data fork too, since it ends at or before rsrc_at.
  std::uint64_t rsrc_at = data_at + (data + kHeader - 1) / kHeader * kHeader;
  if (rsrc_at + rsrc > bytes.size()) return std::nullopt;
  f.data.assign(bytes.begin() + data_at, bytes.begin() + data_at + data);
  f.resource.assign(bytes.begin() + rsrc_at, bytes.begin() + rsrc_at + rsrc);
  return f;
}

std::vector<std::uint8_t> pattern_bytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> out(n);
  // Values run from 0 to 250; with seed 3, byte 0 is 3 and byte 250 wraps to 2.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i + seed) % 251);
  return out;
}

}  // namespace ferry::test

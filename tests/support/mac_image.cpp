// Mac diskette images for the pane and naming tests, and MacBinary files for hcopy -m.
#include "support/mac_image.h"

#include <filesystem>

namespace ferry::test {

namespace {

constexpr std::size_t kMacBinaryHeader = 128;
constexpr std::uint8_t kMacBinaryTwo = 129;

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// CRC-16 with polynomial 0x1021 and start 0, as MacBinary II protects its header.
std::uint16_t header_crc(const std::vector<std::uint8_t>& b, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(b[i] << 8);
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                                       : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

void append_padded(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& fork) {
  out.insert(out.end(), fork.begin(), fork.end());
  while (out.size() % kMacBinaryHeader != 0) out.push_back(0);
}

}  // namespace

MacImage::MacImage(const std::string& name, const std::string& hfs_commands)
    : host_({{'C', host_dir_.path()}}) {
  if (!hfsutils_available()) {
    error_ = "hfsutils are not installed";
    return;
  }
  image_ = dir_.file("mac.img");
  if (!make_hfs_image(image_, ImageDisk::kDisketteSectors, name, &error_)) {
    if (error_.empty()) error_ = "hformat failed";
    return;
  }
  error_.clear();
  if (!hfs_commands.empty()) {
    std::string failed = run_hfs(hfs_commands);
    if (!failed.empty()) {
      error_ = "hfsutils: " + failed;
      return;
    }
  }
  attach();
}

std::string MacImage::run_hfs(const std::string& hfs_commands) {
  CommandResult r = run_hfs_on(image_, "cd " + shell_quote(dir_.path()) + " && " + hfs_commands);
  if (r.ok()) return "";
  return r.output.empty() ? std::string("failed") : r.output;
}

MacImage::MacImage(const Fixture& fixture) : host_({{'C', host_dir_.path()}}) {
  image_ = dir_.file("mac.img");
  std::error_code ec;
  std::filesystem::copy_file(std::string(FERRY_FIXTURES_DIR) + "/" + fixture.file, image_, ec);
  if (ec) {
    error_ = "fixture " + fixture.file + ": " + ec.message();
    return;
  }
  attach();
}

void MacImage::attach() {
  disk_.map_drive(0, image_);
  rs_.sink = &sink_;
  rs_.main_window_ready = true;
  vs_.disk = &disk_;
  vs_.report = &rs_;
  vs_.host = &host_;
  vs_.drive = 0;
  vs_.remount_needed = 1;
}

std::vector<std::uint8_t> macbinary(const std::string& name, const std::string& type,
                                    const std::string& creator,
                                    const std::vector<std::uint8_t>& data,
                                    const std::vector<std::uint8_t>& resource) {
  std::vector<std::uint8_t> out(kMacBinaryHeader, 0);
  out[1] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size() && i < 63; ++i) out[2 + i] = static_cast<std::uint8_t>(name[i]);
  for (std::size_t i = 0; i < 4; ++i) {
    out[65 + i] = static_cast<std::uint8_t>(i < type.size() ? type[i] : ' ');
    out[69 + i] = static_cast<std::uint8_t>(i < creator.size() ? creator[i] : ' ');
  }
  put32(out, 83, static_cast<std::uint32_t>(data.size()));
  put32(out, 87, static_cast<std::uint32_t>(resource.size()));
  out[122] = kMacBinaryTwo;
  out[123] = kMacBinaryTwo;
  std::uint16_t crc = header_crc(out, 124);
  out[124] = static_cast<std::uint8_t>(crc >> 8);
  out[125] = static_cast<std::uint8_t>(crc);
  append_padded(out, data);
  append_padded(out, resource);
  return out;
}

}  // namespace ferry::test

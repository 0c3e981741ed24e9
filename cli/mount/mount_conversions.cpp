// Names and dates between the host and the Mac (see mount_conversions.h). The Mac Roman
// table is the engine's, which the command-line verbs share.
#include "cli/mount/mount_conversions.h"

#include <cerrno>
#include <optional>

#include "engine/text.h"

namespace ferry {

namespace {

constexpr std::int64_t kMacEpochOffset = 2082844800;  // 1904 to 1970, in seconds
constexpr std::size_t kMaxMacName = 31;

}  // namespace

int mac_name_from_host(const std::string& host, bool raw_names, std::string& mac) {
  if (host.empty()) return -EINVAL;
  std::string typed = host;
  for (char& c : typed)
    if (c == ':') c = '/';
  if (raw_names) {
    mac = typed;
  } else {
    std::optional<std::string> converted = utf8_to_mac_roman(typed);
    if (!converted) return -EILSEQ;
    mac = *converted;
  }
  if (mac.empty() || mac.find('\0') != std::string::npos) return -EINVAL;
  if (mac.size() > kMaxMacName) return -ENAMETOOLONG;
  return 0;
}

std::string host_name_from_mac(const std::string& mac, bool raw_names) {
  std::string host = raw_names ? mac : mac_roman_to_utf8(mac);
  for (char& c : host)
    if (c == '/') c = ':';
  return host;
}

std::time_t unix_time_of_mac(std::uint32_t mac) {
  const std::time_t guess = static_cast<std::time_t>(static_cast<std::int64_t>(mac) - kMacEpochOffset);
  std::tm local{};
  localtime_r(&guess, &local);
  return guess - local.tm_gmtoff;
}

std::uint32_t mac_time_of_unix(std::time_t t) {
  // Shifted by the zone's offset, as the Mac keeps local time.
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(t) + local.tm_gmtoff + kMacEpochOffset);
}

}  // namespace ferry

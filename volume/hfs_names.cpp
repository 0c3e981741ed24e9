// Length-prefixed strings, HFS names and HFS dates.
#include "volume/hfs_names.h"

#include <cstring>
#include <ctime>
#include <string>

#include "volume/hfs_format.h"

namespace ferry {

void pstr_to_cstr(const std::uint8_t* src, char* dest, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t n = src[0];
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(dest, src + 1, n);
  dest[n] = '\0';
}

void cstr_to_pstr(const char* src, std::uint8_t* dest, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t n = std::strlen(src);
  if (n > capacity - 1) n = capacity - 1;
  if (n > 255) n = 255;
  dest[0] = static_cast<std::uint8_t>(n);
  std::memcpy(dest + 1, src, n);
}

int mac_name_from(const char* src, char* dest) {
  std::size_t i = 0;
  for (; i < kMaxNameLength && src[i] != '\0'; ++i) dest[i] = src[i] == ':' ? '_' : src[i];
  dest[i] = '\0';
  return i == 0 ? -1 : 0;
}

HfsNameFault hfs_name_fault(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return HfsNameFault::nul;
  if (name.size() > kMaxNameLength) return HfsNameFault::too_long;
  return HfsNameFault::none;
}

int name_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a);
    int cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

std::uint32_t mac_time_from_unix(std::time_t t) {
  // HFS dates are local time: shift the calendar time by the zone's offset.
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<std::uint32_t>(static_cast<std::uint32_t>(t + local.tm_gmtoff) + kMacEpochOffset);
}

std::uint32_t mac_time_now() {
  // A batch asks many times a second: the zone's conversion is made once a second, and
  // again when the process set another zone (TZ, then tzset, which sets the zone's
  // names and offset that are compared here: far cheaper than reading TZ each time).
  struct Zone {
    long offset = 0;
    int daylight = 0;
    const char* names[2] = {nullptr, nullptr};
    bool operator==(const Zone&) const = default;
  };
  struct Last {
    std::time_t at = -1;
    Zone zone;
    std::uint32_t date = 0;
  };
  const auto zone_now = [] { return Zone{::timezone, ::daylight, {::tzname[0], ::tzname[1]}}; };
  thread_local Last last;
  const std::time_t t = std::time(nullptr);
  if (t != last.at || !(zone_now() == last.zone)) {
    last.date = mac_time_from_unix(t);  // the conversion sets the zone the first time
    last.at = t;
    last.zone = zone_now();
  }
  return last.date;
}

}  // namespace ferry

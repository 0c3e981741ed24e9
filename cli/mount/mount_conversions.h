// What a mounted volume converts between the host and the Mac: names (UTF-8 with ':' for
// the Mac's '/', or the bytes as they are with --raw-names) and dates (an HFS date is
// the local wall-clock time in seconds since 1904).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace ferry {

// A host name component as the volume's bytes: 0, -EILSEQ when Mac Roman cannot hold
// it, -ENAMETOOLONG over 31 characters, -EINVAL empty or with a NUL.
int mac_name_from_host(const std::string& host, bool raw_names, std::string& mac);
// A Mac name as a host name component.
std::string host_name_from_mac(const std::string& mac, bool raw_names);

std::time_t unix_time_of_mac(std::uint32_t mac);
std::uint32_t mac_time_of_unix(std::time_t t);

}  // namespace ferry

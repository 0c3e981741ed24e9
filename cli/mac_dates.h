// HFS dates as ferry prints and reads them. An HFS date counts seconds since 1904-01-01
// 00:00 in the local time of the Mac that wrote it (the engine writes the host's local
// time), so a date is shown as that wall-clock time, without any zone conversion:
// 2026-12-24T10:15:00.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ferry {

// "YYYY-MM-DDTHH:MM:SS".
std::string mac_date_text(std::uint32_t seconds);

// "YYYY-MM-DDTHH:MM:SS", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD" (midnight); a blank may stand
// for the T. nullopt for anything else, for an impossible date, and for a time outside
// what an HFS date holds (1904-01-01T00:00:00 to 2040-02-06T06:28:15).
std::optional<std::uint32_t> parse_mac_date(const std::string& text);

}  // namespace ferry

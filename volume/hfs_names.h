// Length-prefixed strings, HFS names and HFS dates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace ferry {

// Copies min(n, capacity - 1) bytes of the length-prefixed src and terminates with NUL.
void pstr_to_cstr(const std::uint8_t* src, char* dest, std::size_t capacity);
// Stores min(strlen(src), capacity - 1) as the length byte and that many bytes; no NUL.
void cstr_to_pstr(const char* src, std::uint8_t* dest, std::size_t capacity);
// A typed or DOS name as an HFS name: at most 31 characters, ':' becomes '_'.
// dest needs 32 bytes. Returns 0, or -1 when src is empty (dest is then empty).
int mac_name_from(const char* src, char* dest);
// What keeps a name from being stored whole as an HFS name: more than 31 bytes (which
// mac_name_from would cut) or a NUL (which would end it early). An empty name is the
// caller's to judge.
enum class HfsNameFault { none, too_long, nul };
HfsNameFault hfs_name_fault(std::string_view name);
// Byte compare after folding 'A'-'Z' only; the difference of the first differing bytes.
int name_equal_nocase(const char* a, const char* b);
// Seconds since 1904-01-01: the calendar time plus 2082844800, in 32 bits.
std::uint32_t mac_time_now();
std::uint32_t mac_time_from_unix(std::time_t t);

}  // namespace ferry

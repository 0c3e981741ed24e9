// Placeholder until the real implementation lands: every operation fails.
#include "files/file_commands.h"
#include "volume/result_codes.h"
namespace ferry {
std::int16_t list_entry(VolumeState&, std::int16_t, std::int16_t*, std::uint32_t*, char*, std::int32_t*, std::int32_t*) { return ERR_LIST; }
}  // namespace ferry

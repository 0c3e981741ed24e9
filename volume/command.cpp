// Placeholder until the real implementation lands: every operation fails.
#include "volume/command.h"
#include "volume/result_codes.h"
namespace ferry {
std::int16_t volume_command(VolumeState&, char, std::int16_t*, std::uint32_t*, char*, std::int32_t*,
                            const char*, std::int32_t*, const char*, std::int16_t*, std::int16_t) {
  return ERR_UNKNOWN_COMMAND;
}
}  // namespace ferry

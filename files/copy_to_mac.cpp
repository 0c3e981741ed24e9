// Placeholder until the real implementation lands: every operation fails.
#include "files/file_commands.h"
#include "volume/result_codes.h"
namespace ferry {
std::int16_t copy_to_mac(VolumeState&, char, std::int16_t, const char*, const char*, const char*) { return ERR_TRANSFER; }
}  // namespace ferry

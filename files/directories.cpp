// Placeholder until the real implementation lands: every operation fails.
#include "files/file_commands.h"
#include "volume/result_codes.h"
namespace ferry {
std::int16_t make_directory(VolumeState&, const char*) { return ERR_MKDIR; }
std::int16_t remove_directory(VolumeState&, std::uint32_t, const char*) { return ERR_DELETE; }
std::int16_t delete_file(VolumeState&, std::uint32_t, const char*) { return ERR_DELETE; }
}  // namespace ferry

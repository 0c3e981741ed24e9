// Placeholder until the real implementation lands: every operation fails.
#include "btree/delete.h"
namespace ferry {
int cat_delete(VolumeState&, int, std::uint32_t, const char*, std::uint8_t) { return -1; }
int ext_delete(VolumeState&, int, std::uint8_t, std::uint32_t, std::uint32_t) { return -1; }
int fork_release(VolumeState&, std::uint32_t, const std::uint8_t*, int) { return -1; }
}  // namespace ferry

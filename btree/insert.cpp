// Placeholder until the real implementation lands: every operation fails.
#include "btree/insert.h"
namespace ferry {
int cat_insert(VolumeState&, int, const std::uint8_t*, const std::uint8_t*) { return -1; }
int ext_insert(VolumeState&, int, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { return -1; }
int cat_replace_index_key(VolumeState&, int, std::uint32_t, const char*, std::uint32_t, const char*, std::uint32_t) { return -1; }
int ext_replace_index_key(VolumeState&, int, std::uint8_t, std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t) { return -1; }
}  // namespace ferry

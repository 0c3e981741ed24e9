// Placeholder until the real implementation lands: every operation fails.
#include "volume/cache.h"
namespace ferry {
void cache_create(BlockCache&, int, int) {}
int cache_read(VolumeState&, int, std::uint32_t, std::uint8_t*) { return -1; }
int cache_write(VolumeState&, int, std::uint32_t, const std::uint8_t*) { return -1; }
int cache_map(const VolumeState&, int, std::uint32_t, std::uint32_t&) { return -1; }
int cache_sector(const VolumeState&, int, std::uint32_t, std::uint32_t&) { return -1; }
}  // namespace ferry

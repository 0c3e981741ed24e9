// Placeholder until the real implementation lands: every operation fails.
#include "btree/node_alloc.h"
namespace ferry {
int bt_alloc_node(VolumeState&, int, std::uint32_t&) { return -1; }
int fork_add_extent(VolumeState&, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*) { return -1; }
}  // namespace ferry

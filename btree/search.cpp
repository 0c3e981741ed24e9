// Placeholder until the real implementation lands: every operation fails.
#include "btree/search.h"
namespace ferry {
int cat_compare_name(const char*, const std::uint8_t*) { return 0; }
int cat_search(VolumeState&, int, std::uint32_t, const char*, std::uint8_t, std::uint32_t&, int&) { return -1; }
int ext_search(VolumeState&, int, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t&, int&) { return -1; }
int bt_map_set(VolumeState&, int, std::uint32_t, bool) { return -1; }
std::uint32_t bt_node_count(const VolumeState&, int) { return 0; }
}  // namespace ferry

// Placeholder until the real implementation lands: every operation fails.
#include "btree/bitmap.h"
namespace ferry {
int alloc_find_run(VolumeState&, std::uint32_t, std::uint32_t&) { return -1; }
int alloc_mark_run(VolumeState&, std::uint32_t, std::uint32_t, int) { return -1; }
}  // namespace ferry

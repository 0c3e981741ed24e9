// Placeholder until the real implementation lands: every operation fails.
#include "btree/node.h"
namespace ferry {
RecordRef bt_record_at(std::uint8_t*, int) { return {}; }
bool bt_node_sane(const std::uint8_t*) { return false; }
bool bt_has_room(const std::uint8_t*, int) { return false; }
}  // namespace ferry

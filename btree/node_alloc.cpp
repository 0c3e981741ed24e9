// Node allocation from a tree's node map, and growth of a full tree file by one clump:
// runs of allocation blocks added to the file's extents, the header's node counts
// raised, and a new map node chained when the last map cannot describe the new nodes.
#include "btree/node_alloc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "btree/bitmap.h"
#include "btree/fork_extents.h"
#include "btree/node.h"
#include "btree/node_edit.h"
#include "btree/search.h"
#include "btree/tree_ops.h"
#include "volume/bytes.h"
#include "volume/cache.h"
#include "volume/flush.h"

namespace ferry {
namespace {

constexpr int kHeaderMapRecord = 2;
constexpr std::uint16_t kMapNodeFree = 0x1FA;  // a new map node's map spans bytes 14 to 505
constexpr std::uint32_t kMapNodeBits = 8 * (kMapNodeFree - node::kDescriptorSize);

// Where a scan of the node maps ended.
struct MapScan {
  std::uint32_t holder = 0;  // node holding the last map looked at (0: the header)
  std::uint32_t base = 0;    // node number of that map's bit 0
  std::uint32_t bits = 0;    // bits of that map
  std::uint32_t limit = 0;   // bits of that map standing for existing nodes
};

// The map record of a map holder: the header's record 2 or a map node's record 0.
int map_of(const std::uint8_t* holder, bool is_header, int& at, int& size) {
  if (!bt_node_sane(holder)) return -1;
  const int rec = is_header ? kHeaderMapRecord : 0;
  if (bt_count(holder) != (is_header ? 3 : 1)) return -1;
  at = bt_offset(holder, rec);
  size = node_record_size(holder, rec);
  return 0;
}

// Looks for the first free node of existing nodes. Returns 1 with node, 0 none free (scan
// describes the last map), -1 failure (unreadable or malformed map chain).
int find_free_node(VolumeState& vs, int code, std::uint32_t total, std::uint32_t& node,
                   MapScan& scan) {
  NodeBuffer buf;
  if (bt_read_header_node(vs, code, buf.data()) != 0) return -1;
  scan = MapScan{};
  // A chain longer than the tree has nodes must loop.
  for (std::uint32_t hops = 0; hops <= total; ++hops) {
    int at = 0;
    int size = 0;
    if (map_of(buf.data(), scan.holder == 0, at, size) != 0) return -1;
    scan.bits = 8u * static_cast<std::uint32_t>(size);
    scan.limit = total > scan.base ? std::min(scan.bits, total - scan.base) : 0;
    // The nodes below the first one a search found free are known to be used.
    const std::uint32_t used_below = vs.nodes_used_below[static_cast<std::size_t>(code)];
    for (std::uint32_t i = used_below > scan.base ? used_below - scan.base : 0; i < scan.limit; ++i) {
      // A byte of eight used nodes passes whole.
      if (i % 8 == 0 && buf[static_cast<std::size_t>(at) + i / 8] == 0xFF) {
        i += 7;
        continue;
      }
      if ((buf[static_cast<std::size_t>(at) + i / 8] & (0x80u >> (i % 8))) == 0) {
        node = scan.base + i;
        vs.nodes_used_below[static_cast<std::size_t>(code)] = node;
        return 1;
      }
    }
    const std::uint32_t next = be32(buf.data() + node::kForwardLink);
    if (next == 0) return 0;
    if (next >= total || cache_read(vs, code, next, buf.data()) != 0) return -1;
    if (buf[node::kKind] != node::kKindMap) return -1;
    scan.holder = next;
    scan.base += scan.bits;
  }
  return -1;
}

std::size_t clump_field(int code) { return code == kTreeCatalog ? mdb::kCatalogClump : mdb::kExtentsClump; }
std::size_t size_field(int code) { return code == kTreeCatalog ? mdb::kCatalogSize : mdb::kExtentsSize; }
std::size_t extents_field(int code) {
  return code == kTreeCatalog ? mdb::kCatalogExtents : mdb::kExtentsExtents;
}
std::vector<ExtentRun>& file_runs(VolumeState& vs, int code) {
  return code == kTreeCatalog ? vs.catalog_file_runs : vs.extents_file_runs;
}

// Allocation blocks of one clump: the clump size rounded up to whole blocks, at least one.
std::uint32_t clump_blocks(const VolumeState& vs, int code) {
  const std::uint32_t clump = be32(vs.mdb.data() + clump_field(code));
  const std::uint32_t blocks = clump / vs.block_size + (clump % vs.block_size != 0 ? 1 : 0);
  return std::max<std::uint32_t>(blocks, 1);
}

// Raises the header's counts and, when asked, chains node `old` as a new map node.
int record_growth(VolumeState& vs, int code, const MapScan& scan, std::uint32_t old,
                  std::uint32_t added, bool new_map) {
  NodeBuffer buf;
  if (bt_read_header_node(vs, code, buf.data()) != 0) return -1;
  put_be32(buf.data() + header::kTotalNodes, be32(buf.data() + header::kTotalNodes) + added);
  put_be32(buf.data() + header::kFreeNodes,
           be32(buf.data() + header::kFreeNodes) + added - (new_map ? 1 : 0));
  if (cache_write(vs, code, 0, buf.data()) != 0) return -1;
  if (!new_map) return 0;

  // The last map holder leads to the new map node, and describes it while it has bits.
  const std::uint32_t i = scan.limit;
  if (cache_read(vs, code, scan.holder, buf.data()) != 0) return -1;
  int at = 0;
  int size = 0;
  if (map_of(buf.data(), scan.holder == 0, at, size) != 0) return -1;
  put_be32(buf.data() + node::kForwardLink, old);
  if (i < scan.bits) buf[static_cast<std::size_t>(at) + i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
  if (cache_write(vs, code, scan.holder, buf.data()) != 0) return -1;

  node_init(buf.data(), node::kKindMap, 0);
  put_be16(buf.data() + node::kRecordCount, 1);
  put_be16(buf.data() + kNodeSize - 4, kMapNodeFree);  // free-space entry of one record
  if (i >= scan.bits) buf[node::kDescriptorSize] = 0x80;  // it is its own bit 0
  return cache_write(vs, code, old, buf.data());
}

// Takes free runs for a growth of up to `wanted` blocks and appends each to the tree
// file's extents (the master block record, then for the catalog overflow records),
// its size and its extent list. The extents file takes only runs its master block
// record can hold. Returns the blocks taken (0 when none could be).
std::uint32_t take_growth_runs(VolumeState& vs, int code, std::uint32_t wanted) {
  std::uint8_t* mdb_record = vs.mdb.data() + extents_field(code);
  std::uint32_t taken = 0;
  while (taken < wanted) {
    const std::uint32_t file_size = be32(vs.mdb.data() + size_field(code));
    const std::uint32_t file_blocks = file_size / vs.block_size;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    if (alloc_find_some_run(vs, wanted - taken, first, count) != 0) break;
    const bool in_record = fork_record_takes(mdb_record, file_blocks, first, count);
    if (code == kTreeExtents && !in_record) break;
    if (alloc_mark_run(vs, first, count, 1) != 0) break;
    std::array<std::uint8_t, kExtentRecordSize> record;
    std::memcpy(record.data(), mdb_record, kExtentRecordSize);
    if (fork_add_extent(vs, kForkData, bt_file_id(code), file_blocks, first, count, record.data()) != 0) {
      alloc_mark_run(vs, first, count, 0);
      break;
    }
    // The flush writes the master block first: the overflow record that maps the new
    // blocks reaches the disk before a master block whose catalog size counts them, so
    // that a flush cut short never leaves a catalog larger than its extents (a volume
    // that no longer mounts).
    if (!in_record) volume_flush(vs);
    std::memcpy(mdb_record, record.data(), kExtentRecordSize);
    put_be32(vs.mdb.data() + size_field(code), file_size + count * vs.block_size);
    file_runs(vs, code).push_back({first, count});
    ++vs.generation;
    taken += count;
  }
  return taken;
}

// Grows a full tree file by one clump, in as many runs as the free space offers; by
// fewer blocks when fewer are free. scan tells where the map scan ended.
int grow_tree(VolumeState& vs, int code, const MapScan& scan) {
  if (vs.block_size == 0 || vs.sectors_per_block == 0) return -1;
  const std::uint32_t file_size = be32(vs.mdb.data() + size_field(code));
  const std::uint32_t old = file_size / kNodeSize;
  // The new nodes continue the last map's numbering only when it ends at the file's end.
  if (file_size % vs.block_size != 0 || old != scan.base + scan.limit) return -1;
  const std::uint32_t spb = vs.sectors_per_block;
  std::uint32_t blocks = clump_blocks(vs, code);
  std::uint32_t added = blocks * spb;
  if (added > scan.bits - scan.limit && added < 2) {
    // A growth that only makes its own map node would hand out nothing.
    blocks = (2 + spb - 1) / spb;
    added = blocks * spb;
  }
  if (added > scan.bits - scan.limit) {
    // Never more new nodes than the last map and one new map node can describe.
    const std::uint32_t room = scan.bits - scan.limit + kMapNodeBits;
    if (added > room) blocks = room / spb;
    if (blocks == 0) return -1;
  }
  // No more than the volume has free.
  const std::uint32_t free_blocks = be16(vs.mdb.data() + mdb::kFreeBlocks);
  if (blocks > free_blocks) blocks = free_blocks;
  if (blocks == 0) return -1;
  const std::uint32_t taken = take_growth_runs(vs, code, blocks);
  if (taken == 0) return -1;
  added = taken * spb;
  return record_growth(vs, code, scan, old, added, added > scan.bits - scan.limit);
}

}  // namespace

int bt_growth_blocks(VolumeState& vs, int code, std::uint32_t nodes, std::uint32_t& blocks) {
  blocks = 0;
  if ((code != kTreeExtents && code != kTreeCatalog) || vs.sectors_per_block == 0) return -1;
  TreeHeader h;
  NodeBuffer buf;
  if (bt_read_header(vs, code, buf.data(), h) != 0) return -1;
  if (h.free_nodes >= nodes) return 0;
  const std::uint32_t spb = vs.sectors_per_block;
  const std::uint32_t growth = std::max(clump_blocks(vs, code), (2 + spb - 1) / spb);
  const std::uint32_t per_growth = growth * spb - 1;
  blocks = (nodes - h.free_nodes + per_growth - 1) / per_growth * growth;
  return 0;
}

int bt_alloc_node(VolumeState& vs, int code, std::uint32_t& node) {
  if (code != kTreeExtents && code != kTreeCatalog) return -1;
  // A second scan after a growth finds the first of the new nodes.
  for (int pass = 0; pass < 2; ++pass) {
    MapScan scan;
    std::uint32_t found = 0;
    const int r = find_free_node(vs, code, bt_node_count(vs, code), found, scan);
    if (r < 0) return -1;
    if (r == 1) {
      if (bt_map_set(vs, code, found, true) != 0) return -1;
      node = found;
      return 0;
    }
    if (pass == 0 && grow_tree(vs, code, scan) != 0) return -1;
  }
  return -1;
}

}  // namespace ferry

// Room for a batch of copies to the Mac volume, in allocation blocks.
#include "files/copy_fit.h"

#include <algorithm>
#include <map>
#include <string>

#include "btree/bitmap.h"
#include "btree/tree_ops.h"
#include "files/catalog_record.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry {

namespace {

// Bytes of a leaf node that records and their offset entries can take.
constexpr std::uint64_t kLeafSpace = kNodeSize - node::kDescriptorSize - 2;
// What the new records are counted to fill of a node: two thirds (leaves filled by
// copies in any name order hold about 70%; a split leaves two halves).
constexpr std::uint64_t kFilledLeaf = kLeafSpace * 2 / 3;
constexpr std::uint64_t kIndexEntry = kCatalogIndexRecordSize + 2;

// The free blocks a copy can use, however the free space is split. A bitmap that cannot
// be read leaves the master block's count, and the copy itself fails.
std::uint32_t usable_free_blocks(VolumeState& vs) {
  std::uint32_t count = 0;
  if (alloc_usable_blocks(vs, count) != 0) return be16(vs.mdb.data() + mdb::kFreeBlocks);
  return count;
}

// A file record of a name of `length` characters in a leaf, with its offset entry.
std::uint64_t file_record_bytes(std::size_t length) {
  const std::uint64_t keypart = (length + 8) & ~std::uint64_t{1};  // key and length byte, even
  return keypart + kFileRecordSize + 2;
}

// A folder's directory record and its thread record in leaves, with their offset
// entries.
std::uint64_t folder_record_bytes(std::size_t length) {
  const std::uint64_t keypart = (length + 8) & ~std::uint64_t{1};
  const std::uint64_t thread_key = 8;  // parent ID and an empty name
  return keypart + kDirRecordSize + 2 + thread_key + kThreadRecordSize + 2;
}

// ASCII case folded, as the catalog tells names apart.
std::string name_key(const char* name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// What the batch knows of one Mac file: its forks' blocks as they stand after the items
// so far.
struct MacFile {
  std::uint64_t data_blocks = 0;
  std::uint64_t rsrc_blocks = 0;
};

}  // namespace

std::uint64_t fork_blocks(std::uint64_t bytes, std::uint32_t block_size) {
  if (block_size == 0) return 0;
  return (bytes + block_size - 1) / block_size;
}

std::uint64_t catalog_growth_blocks(VolumeState& vs, std::uint32_t new_records,
                                    std::uint64_t record_bytes) {
  if (new_records == 0 || vs.block_size == 0 || vs.sectors_per_block == 0) return 0;
  NodeBuffer hdr;
  // A catalog whose header cannot be read fails the copy itself.
  if (bt_read_header_node(vs, kTreeCatalog, hdr.data()) != 0) return 0;
  const std::uint64_t leaves =
      std::min<std::uint64_t>(new_records, (record_bytes + kFilledLeaf - 1) / kFilledLeaf);
  const std::uint64_t index = (leaves * kIndexEntry + kFilledLeaf - 1) / kFilledLeaf;
  const std::uint64_t nodes = leaves + index + bt_depth(hdr.data()) + 1;
  const std::uint64_t free_nodes = be32(hdr.data() + header::kFreeNodes);
  if (nodes <= free_nodes) return 0;
  // The tree grows a clump at a time; a growth may spend one node on a new map node.
  const std::uint32_t clump = be32(vs.mdb.data() + mdb::kCatalogClump);
  const std::uint64_t clump_blocks = std::max<std::uint64_t>(1, fork_blocks(clump, vs.block_size));
  const std::uint64_t per_clump = std::max<std::uint64_t>(1, clump_blocks * vs.sectors_per_block - 1);
  const std::uint64_t clumps = (nodes - free_nodes + per_clump - 1) / per_clump;
  return clumps * clump_blocks;
}

CopyFit copy_fit(VolumeState& vs, std::uint32_t dir_id, const std::vector<FitItem>& batch) {
  std::size_t at = 0;
  return copy_fit(vs, dir_id, [&batch, &at](FitItem& item) {
    if (at == batch.size()) return false;
    item = batch[at++];
    return true;
  });
}

CopyFit copy_fit(VolumeState& vs, std::uint32_t dir_id, const FitItemSource& next) {
  CopyFit fit;
  fit.free_blocks = usable_free_blocks(vs);
  fit.block_size = vs.block_size;
  std::map<std::string, MacFile> files;
  std::int64_t avail = fit.free_blocks;
  std::uint32_t new_records = 0;
  std::uint64_t record_bytes = 0;
  std::uint64_t growth_taken = 0;
  FitItem item;
  for (std::size_t i = 0; next(item); ++i) {
    char legal[kMaxNameLength + 1] = {};
    if (mac_name_from(item.mac_name.c_str(), legal) != 0) continue;  // the copy refuses it
    const std::uint32_t dir = item.dir_id != 0 ? item.dir_id : dir_id;
    const std::string key = std::to_string(dir) + (item.folder ? "/" : ":") + name_key(legal);
    auto [it, is_new] = files.try_emplace(key);
    if (is_new) {
      CatalogRecord rec;
      const int found = catalog_find(vs, dir, legal, item.folder ? kRecDirectory : kRecFile, rec);
      if (found == 1 && !item.folder) {
        it->second.data_blocks = fork_blocks(be32(rec.data.data() + filerec::kDataPhysical), vs.block_size);
        it->second.rsrc_blocks = fork_blocks(be32(rec.data.data() + filerec::kRsrcPhysical), vs.block_size);
      } else if (found == 0) {
        const std::size_t length = std::char_traits<char>::length(legal);
        if (item.folder) {
          new_records += 2;
          record_bytes += folder_record_bytes(length);
        } else {
          ++new_records;
          record_bytes += file_record_bytes(length);
        }
        const std::uint64_t growth = catalog_growth_blocks(vs, new_records, record_bytes);
        avail -= static_cast<std::int64_t>(growth - growth_taken);
        growth_taken = growth;
      }
      // A directory of that name (or a failed search) fails the copy, which takes nothing.
    }
    std::uint64_t* old = nullptr;
    if (!item.folder && item.selector == ForkSelector::data) old = &it->second.data_blocks;
    if (!item.folder && item.selector == ForkSelector::resource) old = &it->second.rsrc_blocks;
    std::uint64_t blocks = 0;
    if (old != nullptr) {
      blocks = fork_blocks(item.bytes, vs.block_size);
      avail -= static_cast<std::int64_t>(blocks);
    }
    const std::int64_t held = static_cast<std::int64_t>(fit.free_blocks) - avail;
    fit.needed_blocks = std::max<std::uint64_t>(fit.needed_blocks, held > 0 ? static_cast<std::uint64_t>(held) : 0);
    if (avail < 0 && fit.first_unfit == CopyFit::kAll) fit.first_unfit = i;
    if (old != nullptr) {
      // The fork replaced goes once its successor is whole; a later item for the same
      // fork replaces what this one wrote.
      avail += static_cast<std::int64_t>(*old);
      *old = blocks;
    }
  }
  return fit;
}

}  // namespace ferry

// Room for a batch of copies to the Mac volume, in allocation blocks.
#include "files/copy_fit.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ASCII case folded, as the catalog tells names apart, into `key` (room for
// kMaxNameLength bytes); the count of bytes.
std::size_t name_key(const char* name, char* key) {
  std::size_t n = 0;
  for (; name[n] != '\0' && n < kMaxNameLength; ++n) {
    const char c = name[n];
    key[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return n;
}

// What the batch knows of one Mac file: its forks' blocks as they stand after the items
// so far. A fork holds less than 4 GiB, so its blocks fit 32 bits; an item larger than
// a fork can be (which the copy refuses) is kept as UINT32_MAX blocks, more than any
// HFS volume holds.
struct MacFile {
  std::uint32_t data_blocks = 0;
  std::uint32_t rsrc_blocks = 0;
};

// The Mac files a batch has met, by key (directory, kind and folded name): each key once
// in buffers of kChunk bytes (a length byte, then the key), each file three words (12
// bytes) found through an open-addressed table of their numbers. About 35 bytes a file
// where a map of strings took 80; a batch of 20,000 files holds them all while it is
// counted. The keys' buffers are addressed in 32 bits: 4 GiB of keys, over 100 million
// files, more than any HFS catalog holds.
class MetFiles {
 public:
  // The file of `key` (at most kLongestKey bytes), and whether the batch meets it first;
  // null when the keys' buffers are full.
  std::pair<MacFile*, bool> find_or_add(std::string_view key) {
    // Three quarters full at most: a few probes a search, and a table of 20,000 files
    // in 128 KiB.
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) {
        if (full(key)) return {nullptr, true};
        slots_[at] = static_cast<std::uint32_t>(entries_.size() + 1);
        entries_.push_back({keep(key), {}});
        return {&entries_.back().file, true};
      }
      Entry& e = entries_[slot - 1];
      if (key_of(e) == key) return {&e.file, false};
    }
  }

  static constexpr std::size_t kLongestKey = 4 + 1 + kMaxNameLength;

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  struct Entry {
    std::uint32_t key_at = 0;  // chunk number * kChunk + offset of its length byte
    MacFile file;
  };
  static_assert(sizeof(Entry) == 12, "a batch of 20,000 files holds 20,000 of these");
  static constexpr std::size_t kMostChunks = (std::size_t{UINT32_MAX} + 1) / kChunk;

  static std::size_t hash(std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  std::string_view key_of(const Entry& e) const {
    const char* at = chunks_[e.key_at / kChunk].get() + e.key_at % kChunk;
    return {at + 1, static_cast<unsigned char>(*at)};
  }

  // Whether `key` would need a chunk beyond the last that 32 bits address.
  bool full(std::string_view key) const {
    return chunks_.size() == kMostChunks && chunk_used_ + 1 + key.size() > kChunk;
  }

  std::uint32_t keep(std::string_view key) {
    if (chunks_.empty() || chunk_used_ + 1 + key.size() > kChunk) {
      chunks_.push_back(std::make_unique<char[]>(kChunk));
      chunk_used_ = 0;
    }
    const auto at = static_cast<std::uint32_t>((chunks_.size() - 1) * kChunk + chunk_used_);
    char* to = chunks_.back().get() + chunk_used_;
    *to = static_cast<char>(key.size());  // at most kLongestKey
    std::copy(key.begin(), key.end(), to + 1);
    chunk_used_ += 1 + key.size();
    return at;
  }

  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t at = hash(key_of(entries_[i])) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
  }

  std::deque<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's number + 1; 0 for none
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_used_ = 0;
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
  MetFiles files;
  std::int64_t avail = fit.free_blocks;
  std::uint32_t new_records = 0;
  std::uint64_t record_bytes = 0;
  std::uint64_t growth_taken = 0;
  FitItem item;
  for (std::size_t i = 0; next(item); ++i) {
    char legal[kMaxNameLength + 1] = {};
    if (mac_name_from(item.mac_name.c_str(), legal) != 0) continue;  // the copy refuses it
    const std::uint32_t dir = item.dir_id != 0 ? item.dir_id : dir_id;
    char key[MetFiles::kLongestKey];
    std::memcpy(key, &dir, 4);
    key[4] = item.folder ? '/' : ':';
    const std::size_t key_length = 5 + name_key(legal, key + 5);
    auto [file, is_new] = files.find_or_add({key, key_length});
    if (file == nullptr) {
      // More files than a catalog can hold: the batch does not fit.
      if (fit.first_unfit == CopyFit::kAll) fit.first_unfit = i;
      break;
    }
    if (is_new) {
      CatalogRecord rec;
      const int found = catalog_find(vs, dir, legal, item.folder ? kRecDirectory : kRecFile, rec);
      if (found == 1 && !item.folder) {
        file->data_blocks = static_cast<std::uint32_t>(
            fork_blocks(be32(rec.data.data() + filerec::kDataPhysical), vs.block_size));
        file->rsrc_blocks = static_cast<std::uint32_t>(
            fork_blocks(be32(rec.data.data() + filerec::kRsrcPhysical), vs.block_size));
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
    std::uint32_t* old = nullptr;
    if (!item.folder && item.selector == ForkSelector::data) old = &file->data_blocks;
    if (!item.folder && item.selector == ForkSelector::resource) old = &file->rsrc_blocks;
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
      *old = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, UINT32_MAX));
    }
  }
  return fit;
}

}  // namespace ferry

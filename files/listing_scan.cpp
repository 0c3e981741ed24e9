// The scan of the current directory for a name: the walk of command l from the
// directory's thread record along the leaf chain, position by position, over digests of
// the leaves that stay valid while the volume does not change.
#include "files/listing_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "btree/node.h"
#include "btree/search.h"
#include "files/mount.h"
#include "files/text_util.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry {

namespace {

// Catalog key fields: the parent ID and the length-prefixed name.
constexpr std::size_t kCatalogKeyParent = 2;
constexpr std::size_t kCatalogKeyName = 6;
// Leaves digested at most; past this the digests start afresh.
constexpr std::size_t kMaxDigests = 8192;

// Record i of a sane node as the listing judges it.
LeafEntry judge_record(const std::uint8_t* buf, int i) {
  LeafEntry e;
  RecordSpan rec;
  if (!bt_record_span(buf, i, rec) || !cat_key_sane(buf + rec.start, rec.data - rec.start) ||
      bt_data_size(rec) < 1)
    return e;
  e.sound = true;
  const std::uint8_t* key = buf + rec.start;
  e.parent = be32(key + kCatalogKeyParent);
  const std::uint8_t* data = buf + rec.data;
  e.directory = data[0] == kRecDirectory;
  const std::size_t needed = e.directory ? dirrec::kValence + 2 : filerec::kRsrcLogical + 4;
  e.complete = bt_data_size(rec) >= needed;
  if (e.complete)
    e.size1 = e.directory ? be16(data + dirrec::kValence) : be32(data + filerec::kDataLogical);
  pstr_to_cstr(key + kCatalogKeyName, e.name, sizeof e.name);
  e.length = static_cast<std::uint8_t>(std::strlen(e.name));
  return e;
}

// The bit of a name (A-Z folded) in LeafDigest::name_bits.
std::uint64_t name_bit(const char* name, std::size_t length) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < length; ++i) h = (h ^ static_cast<std::uint8_t>(lower_ascii(name[i]))) * 16777619u;
  return std::uint64_t{1} << (h % 64);
}

// The digest of catalog node n, read and judged when there is none yet; null when the
// node cannot be read (a failure is not kept: the next scan reads again).
const LeafDigest* digest_of(VolumeState& vs, ListingDigests& digests, std::uint32_t n) {
  auto found = digests.leaves.find(n);
  if (found != digests.leaves.end()) return &found->second;
  std::uint8_t buf[kNodeSize];
  if (bt_read_node(vs, kTreeCatalog, n, buf) != 0) return nullptr;
  LeafDigest d;
  d.leaf = buf[node::kKind] == node::kKindLeaf && buf[node::kHeight] == 1;
  if (d.leaf) {
    d.forward = be32(buf + node::kForwardLink);
    const int count = be16(buf + node::kRecordCount);
    d.entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) d.entries.push_back(judge_record(buf, i));
    d.one_parent = d.entries.empty() ? 0 : d.entries.front().parent;
    for (const LeafEntry& e : d.entries) {
      if (!e.sound || !e.complete || e.parent != d.one_parent) d.one_parent = 0;
      d.name_bits |= name_bit(e.name, e.length);
    }
  }
  if (digests.leaves.size() >= kMaxDigests) digests.leaves.clear();
  return &digests.leaves.emplace(n, std::move(d)).first->second;
}

// Where a walk stands: a node, its digest once looked up, and an index that may lie
// past the node's records.
struct WalkPoint {
  std::uint32_t node = 0;
  const LeafDigest* digest = nullptr;
  std::int64_t index = 0;
};

// Follows forward links until the index falls inside a leaf, as the listing's walk does
// for one position (a chain longer than the tree has nodes is a loop). The entry there,
// or null when the walk fails.
const LeafEntry* walk_to(VolumeState& vs, ListingDigests& digests, WalkPoint& at) {
  const auto limit = static_cast<std::uint32_t>(be32(vs.mdb.data() + mdb::kCatalogSize) / kNodeSize);
  for (std::uint32_t steps = 0; steps <= limit; ++steps) {
    if (at.digest == nullptr) at.digest = digest_of(vs, digests, at.node);
    const LeafDigest* d = at.digest;
    if (d == nullptr || !d->leaf) return nullptr;
    const std::int64_t count = static_cast<std::int64_t>(d->entries.size());
    if (at.index < count) return &d->entries[static_cast<std::size_t>(at.index)];
    at.index -= count;
    at.node = d->forward;
    at.digest = nullptr;
  }
  return nullptr;
}

bool same_name(const LeafEntry& e, const std::string& wanted) {
  if (e.length != wanted.size()) return false;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (lower_ascii(e.name[i]) != lower_ascii(wanted[i])) return false;
  return true;
}

}  // namespace

int listing_find_name(VolumeState& vs, ListingDigests& digests, const std::string& wanted, ScanHit& hit) {
  if (volume_mount_check(vs, nullptr) < 0)
    return 0;
  // Digests read before the volume last changed (or of another volume) describe nothing.
  if (digests.volume != &vs || digests.generation != vs.generation) {
    digests.leaves.clear();
    digests.volume = &vs;
    digests.generation = vs.generation;
  }
  const std::uint16_t valence = current_valence(vs);
  const std::uint32_t dir_id = current_dir_id(vs);
  if (valence == 0) return 0;
  WalkPoint at;
  int thread = -1;
  if (cat_search(vs, 1, dir_id, "", kRecDirThread, at.node, thread) != 1) return 0;
  at.index = static_cast<std::int64_t>(thread) + 1;
  const std::uint32_t last = valence;
  const std::uint64_t wanted_bit = name_bit(wanted.data(), wanted.size());
  for (std::uint32_t position = 1; position <= last; ++position, ++at.index) {
    const LeafEntry* e = walk_to(vs, digests, at);
    // A whole leaf of this directory's records without the name's bit: none matches and
    // none ends the listing, so its positions pass at once.
    const LeafDigest* d = at.digest;
    if (e != nullptr && at.index == 0 && d->one_parent == dir_id && (d->name_bits & wanted_bit) == 0 &&
        last - position >= d->entries.size()) {
      position += static_cast<std::uint32_t>(d->entries.size()) - 1;
      at.index += static_cast<std::int64_t>(d->entries.size()) - 1;
      continue;
    }
    // A failed walk or record ends the listing with a failure, a record of another
    // directory with its end.
    if (e == nullptr || !e->sound || e->parent != dir_id || !e->complete) return 0;
    if (same_name(*e, wanted)) {
      hit = ScanHit{e->directory, e->size1};
      return 1;
    }
  }
  return 0;
}

}  // namespace ferry

// Builds the catalog leaf of a new volume record by record: each record's key, its data
// at the first even offset after the key, and the offset table at the end of the node.
#include "format/desktop_leaf.h"

#include <cstring>

#include "format/medium_layout.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"

namespace ferry {

namespace {

constexpr std::size_t kNameCapacity = 32;  // length byte and at most 31 characters
constexpr std::uint8_t kKeyLengthBase = 6;  // reserved byte, parent ID, name length byte
// Directory Finder information of a cartridge's root: the flags word (0x0100) and the
// icon position the Finder shows the volume's window contents from.
constexpr std::size_t kDirFinderFlags = 30;
constexpr std::size_t kDirIconLocation = 32;
constexpr std::uint16_t kCartridgeRootFinderFlags = 0x0100;
constexpr std::uint16_t kCartridgeRootIconV = 61;
constexpr std::uint16_t kCartridgeRootIconH = 438;
// The file type byte of the desktop database pair, by cartridge.
constexpr std::uint8_t kFileTypeByte44 = 0x7B;
constexpr std::uint8_t kFileTypeByte88 = 0x7A;

// Appends records to a cleared leaf node and keeps its offset table.
class LeafBuilder {
 public:
  LeafBuilder(std::uint8_t* node, std::uint16_t records) : node_(node) {
    std::memset(node_, 0, kNodeSize);
    node_[node::kKind] = node::kKindLeaf;
    node_[node::kHeight] = 1;
    put_be16(node_ + node::kRecordCount, records);
    set_offset(0, static_cast<std::uint16_t>(node::kDescriptorSize));
  }

  // Writes the key (parent, name) with `key_length`, steps to the even offset of the
  // data and returns it, cleared, for `data_size` bytes.
  std::uint8_t* begin_record(std::uint8_t key_length, std::uint32_t parent, const std::uint8_t* pname,
                             std::size_t data_size) {
    std::uint8_t* key = node_ + at_;
    key[0] = key_length;
    put_be32(key + 2, parent);
    std::memcpy(key + 6, pname, std::size_t{pname[0]} + 1);
    std::size_t data = at_ + key_length + 1u;
    if (data % 2 != 0) ++data;
    at_ = data + data_size;
    set_offset(++count_, static_cast<std::uint16_t>(at_));
    return node_ + data;
  }

 private:
  void set_offset(std::uint16_t index, std::uint16_t offset) {
    put_be16(node_ + kNodeSize - 2 - 2 * index, offset);
  }
  std::uint8_t* node_;
  std::size_t at_ = node::kDescriptorSize;
  std::uint16_t count_ = 0;
};

// The volume name as the records hold it: at most 27 characters, length-prefixed.
void volume_pname(const char* name, std::uint8_t* pname) {
  std::memset(pname, 0, kNameCapacity);
  cstr_to_pstr(name == nullptr ? "" : name, pname, mdb::kVolumeNameMax + 1);
}

// The root directory's key length is kept odd: 6 + n, plus 1 when n is even.
std::uint8_t root_key_length(const std::uint8_t* pname) {
  std::uint8_t n = pname[0];
  return static_cast<std::uint8_t>(kKeyLengthBase + n + (n % 2 == 0 ? 1 : 0));
}

// Records 0 and 1: the root directory and its thread. Returns the directory record.
std::uint8_t* add_root(LeafBuilder& leaf, const std::uint8_t* pname, std::uint16_t valence,
                       std::uint32_t date) {
  std::uint8_t* dir = leaf.begin_record(root_key_length(pname), kRootParentId, pname, kDirRecordSize);
  dir[0] = kRecDirectory;
  put_be16(dir + dirrec::kValence, valence);
  put_be32(dir + dirrec::kDirId, kRootDirId);
  put_be32(dir + dirrec::kCreateDate, date);
  put_be32(dir + dirrec::kModifyDate, date);

  const std::uint8_t empty[1] = {0};
  std::uint8_t* thread = leaf.begin_record(kKeyLengthBase + 1, kRootDirId, empty, kThreadRecordSize);
  thread[0] = kRecDirThread;
  put_be32(thread + threadrec::kParentId, kRootParentId);
  std::memcpy(thread + threadrec::kName, pname, std::size_t{pname[0]} + 1);
  return dir;
}

// A desktop file's record: invisible, its one fork placed as the layout says.
void add_desktop_file(LeafBuilder& leaf, const MediumLayout& m, const DesktopFileLayout& f,
                      const char* type, const char* creator, std::uint8_t type_byte,
                      std::uint32_t date) {
  std::uint8_t pname[kNameCapacity] = {};
  cstr_to_pstr(f.name, pname, kNameCapacity);
  std::uint8_t* rec = leaf.begin_record(static_cast<std::uint8_t>(kKeyLengthBase + pname[0]),
                                        kRootDirId, pname, kFileRecordSize);
  rec[0] = kRecFile;
  rec[filerec::kFileTypeByte] = type_byte;
  std::memcpy(rec + filerec::kType, type, 4);
  std::memcpy(rec + filerec::kCreator, creator, 4);
  put_be16(rec + filerec::kFinderFlags, kFinderFlagInvisible);
  put_be32(rec + filerec::kFileId, f.file_id);
  std::size_t logical = f.resource_fork ? filerec::kRsrcLogical : filerec::kDataLogical;
  std::size_t physical = f.resource_fork ? filerec::kRsrcPhysical : filerec::kDataPhysical;
  std::size_t extents = f.resource_fork ? filerec::kRsrcExtents : filerec::kDataExtents;
  put_be32(rec + logical, f.logical_length);
  put_be32(rec + physical, m.physical_length(f));
  put_be32(rec + filerec::kCreateDate, date);
  put_be32(rec + filerec::kModifyDate, date);
  put_be16(rec + extents, f.blocks.first);
  put_be16(rec + extents + 2, f.blocks.count);
}

}  // namespace

namespace {

void leaf_with_desktop_file(std::uint8_t* node, const char* name, const MediumLayout& m) {
  std::uint32_t date = mac_time_now();
  std::uint8_t pname[kNameCapacity];
  volume_pname(name, pname);
  LeafBuilder leaf(node, 3);
  add_root(leaf, pname, 1, date);
  add_desktop_file(leaf, m, m.desktop[0], "FNDR", "ERIK", 0, date);
}

void leaf_with_desktop_pair(std::uint8_t* node, const char* name, const MediumLayout& m,
                            std::uint8_t type_byte) {
  std::uint32_t date = mac_time_now();
  std::uint8_t pname[kNameCapacity];
  volume_pname(name, pname);
  LeafBuilder leaf(node, 4);
  std::uint8_t* root = add_root(leaf, pname, 2, date);
  put_be16(root + kDirFinderFlags, kCartridgeRootFinderFlags);
  put_be16(root + kDirIconLocation, kCartridgeRootIconV);
  put_be16(root + kDirIconLocation + 2, kCartridgeRootIconH);
  add_desktop_file(leaf, m, m.desktop[0], "BTFL", "DMGR", type_byte, date);
  add_desktop_file(leaf, m, m.desktop[1], "DTFL", "DMGR", type_byte, date);
}

}  // namespace

void desktop_leaf_diskette(std::uint8_t* node, const char* name) {
  leaf_with_desktop_file(node, name, kDisketteLayout);
}

void desktop_leaf_cartridge(std::uint8_t* node, const char* name, int megabytes) {
  const bool big = megabytes == 88;
  leaf_with_desktop_pair(node, name, big ? kCartridge88Layout : kCartridge44Layout,
                         big ? kFileTypeByte88 : kFileTypeByte44);
}

void desktop_leaf_for_layout(std::uint8_t* node, const char* name, const MediumLayout& m) {
  if (m.desktop_count == 1) {
    leaf_with_desktop_file(node, name, m);
  } else {
    leaf_with_desktop_pair(node, name, m, 0);
  }
}

}  // namespace ferry

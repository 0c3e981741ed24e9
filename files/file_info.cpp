// Reading and storing the Finder information and dates of a catalog file record.
#include "files/file_info.h"

#include <algorithm>

#include "files/catalog_record.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

// Finder information of a file record: type, creator, flags, then the position (v, h)
// and the folder.
constexpr std::size_t kLocationV = filerec::kFinderInfo + 10;
// The four numbers from here on are big-endian 16-bit values laid out back to back, so each offset
// is two bytes past the one before it.
constexpr std::size_t kLocationH = filerec::kFinderInfo + 12;
constexpr std::size_t kFolder = filerec::kFinderInfo + 14;

}  // namespace

// Decodes into a local and assigns out last, so on any result other than 1 the caller's structure
// keeps its earlier contents. Results of catalog_find other than 1 are passed on unchanged.
int file_info_read(VolumeState& vs, std::uint32_t dir_id, const char* name, MacFileInfo& out) {
  CatalogRecord rec;
  int found = catalog_find(vs, dir_id, name, kRecFile, rec);
  if (found != 1) return found;
  const std::uint8_t* d = rec.data.data();
  MacFileInfo info;
  std::copy_n(d + filerec::kType, info.type.size(), info.type.begin());
  std::copy_n(d + filerec::kCreator, info.creator.size(), info.creator.begin());
  info.finder_flags = be16(d + filerec::kFinderFlags);
  info.location_v = be16(d + kLocationV);
  info.location_h = be16(d + kLocationH);
  info.folder = be16(d + kFolder);
  info.locked = (d[filerec::kFlags] & kFileLockedFlag) != 0;
  std::copy_n(d + filerec::kExtFinderInfo, info.extended.size(), info.extended.begin());
  info.create_date = be32(d + filerec::kCreateDate);
  info.modify_date = be32(d + filerec::kModifyDate);
  info.data_length = be32(d + filerec::kDataLogical);
  info.resource_length = be32(d + filerec::kRsrcLogical);
  info.file_id = be32(d + filerec::kFileId);
  out = info;
  return 1;
}

// Patches the record as catalog_find returned it, so bytes not written here go back as they were
// read. The lengths and file_id in info are ignored.
int file_info_store(VolumeState& vs, std::uint32_t dir_id, const char* name,
                    const MacFileInfo& info) {
  if (vs.write_protected) return -1;
  CatalogRecord rec;
  // A name that is missing, a directory or unreadable all ends as -1 here, unlike in
  // file_info_read.
  if (catalog_find(vs, dir_id, name, kRecFile, rec) != 1) return -1;
  std::uint8_t* d = rec.data.data();
  // A protected file counts as success: 0 is returned with nothing stored and nothing flushed.
  if (is_protected_file(rec)) return 0;
  std::copy(info.type.begin(), info.type.end(), d + filerec::kType);
  std::copy(info.creator.begin(), info.creator.end(), d + filerec::kCreator);
  put_be16(d + filerec::kFinderFlags, info.finder_flags);
  put_be16(d + kLocationV, info.location_v);
  put_be16(d + kLocationH, info.location_h);
  put_be16(d + kFolder, info.folder);
  std::copy(info.extended.begin(), info.extended.end(), d + filerec::kExtFinderInfo);
  // Changes bit 0 alone. Flags 0x03 with locked false become 0x02, so kFileThreadFlag survives.
  d[filerec::kFlags] = static_cast<std::uint8_t>(
      info.locked ? d[filerec::kFlags] | kFileLockedFlag : d[filerec::kFlags] & ~kFileLockedFlag);
  put_be32(d + filerec::kCreateDate, info.create_date);
  put_be32(d + filerec::kModifyDate, info.modify_date);
  const bool stored = catalog_store_found(vs, rec, kRecFile, d, kFileRecordSize) == 0;
  // Runs even when the store failed; the result is 0 only if both steps succeeded.
  const bool flushed = volume_settle(vs) == 0;
  return stored && flushed ? 0 : -1;
}

}  // namespace ferry

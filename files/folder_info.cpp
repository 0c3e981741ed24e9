// Reading and storing the dates and Finder information of a catalog directory record.
#include "files/folder_info.h"

#include <algorithm>

#include "files/catalog_record.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

// The second 16-byte block starts right behind the first, which finder_info fills completely.
constexpr std::size_t kExtendedInfo = dirrec::kFinderInfo + 16;

}  // namespace

// Fills a local first and assigns out only on success, so a failed read leaves the caller's
// structure untouched.
int folder_info_read(VolumeState& vs, std::uint32_t parent, const char* name, MacFolderInfo& out) {
  CatalogRecord rec;
  const int found = catalog_find(vs, parent, name, kRecDirectory, rec);
  if (found != 1) return found;
  const std::uint8_t* d = rec.data.data();
  MacFolderInfo info;
  info.create_date = be32(d + dirrec::kCreateDate);
  info.modify_date = be32(d + dirrec::kModifyDate);
  std::copy_n(d + dirrec::kFinderInfo, info.finder_info.size(), info.finder_info.begin());
  std::copy_n(d + kExtendedInfo, info.extended_info.size(), info.extended_info.begin());
  out = info;
  return 1;
}

// Overwrites only the dates and the two information blocks in the record just found; its other
// bytes return to the catalog as read.
int folder_info_store(VolumeState& vs, std::uint32_t parent, const char* name,
                      const MacFolderInfo& info) {
  if (vs.write_protected) return -1;
  CatalogRecord rec;
  // No folder of that name, a file of that name and an unreadable catalog all become -1.
  if (catalog_find(vs, parent, name, kRecDirectory, rec) != 1) return -1;
  std::uint8_t* d = rec.data.data();
  put_be32(d + dirrec::kCreateDate, info.create_date);
  put_be32(d + dirrec::kModifyDate, info.modify_date);
  std::copy(info.finder_info.begin(), info.finder_info.end(), d + dirrec::kFinderInfo);
  std::copy(info.extended_info.begin(), info.extended_info.end(), d + kExtendedInfo);
  const bool stored = catalog_store(vs, parent, name, kRecDirectory, d, kDirRecordSize) == 0;
  // The flush is attempted even after a failed store, and either failure gives -1.
  const bool flushed = volume_flush(vs) == 0;
  return stored && flushed ? 0 : -1;
}

}  // namespace ferry

// Reading and storing the Finder flags and dates of a catalog directory record.
#include "files/directory_info.h"

#include <cstring>

#include "files/catalog_record.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

// The Finder's directory information: window rectangle (8 bytes), then the flags.
constexpr std::size_t kDirFinderFlags = dirrec::kFinderInfo + 8;

}  // namespace

// The result of catalog_find passes through unchanged unless it is 1, and `out` is assigned only
// then, so a caller's earlier values survive a failed read.
int directory_info_read(VolumeState& vs, std::uint32_t parent, const char* name,
                        MacDirectoryInfo& out) {
  CatalogRecord rec;
  const int found = catalog_find(vs, parent, name, kRecDirectory, rec);
  if (found != 1) return found;
  const std::uint8_t* d = rec.data.data();
  MacDirectoryInfo info;
  info.finder_flags = be16(d + kDirFinderFlags);
  info.create_date = be32(d + dirrec::kCreateDate);
  info.modify_date = be32(d + dirrec::kModifyDate);
  info.valence = be16(d + dirrec::kValence);
  info.dir_id = be32(d + dirrec::kDirId);
  out = info;
  return 1;
}

// The record is read first and only the flags and dates are patched in it, so every other byte
// goes back as it was found; the valence and dir_id in `info` are ignored.
int directory_info_store(VolumeState& vs, std::uint32_t parent, const char* name,
                         const MacDirectoryInfo& info) {
  if (vs.write_protected) return -1;
  CatalogRecord rec;
  if (catalog_find(vs, parent, name, kRecDirectory, rec) != 1) return -1;
  std::uint8_t* d = rec.data.data();
  put_be16(d + kDirFinderFlags, info.finder_flags);
  put_be32(d + dirrec::kCreateDate, info.create_date);
  put_be32(d + dirrec::kModifyDate, info.modify_date);
  const bool stored = catalog_store(vs, parent, name, kRecDirectory, d, kDirRecordSize) == 0;
  // Matched by the ID in the record, not by name. Without this copy the current directory's record
  // in memory would keep the old flags and dates.
  if (stored && be32(d + dirrec::kDirId) == current_dir_id(vs))
    std::memcpy(vs.current.dir_data.data(), d, kDirRecordSize);
  // Flushed even when the store failed. A result of -1 can therefore follow a record that was
  // stored, with the current directory's copy already changed.
  const bool flushed = volume_flush(vs) == 0;
  return stored && flushed ? 0 : -1;
}

}  // namespace ferry

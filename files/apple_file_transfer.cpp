// AppleSingle and AppleDouble files out of and into the volume, through the fork reader
// and writer and the catalog's Finder information.
#include "files/apple_file_transfer.h"

#include <algorithm>

#include "files/catalog_record.h"
#include "files/file_commands.h"
#include "files/file_info.h"
#include "files/folder_info.h"
#include "files/fork_writer.h"
#include "files/mount.h"
#include "volume/bytes.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// Finder information of a file, as the 32 bytes of the entry: type, creator, flags,
// position (v, h), folder, then the extended information.
constexpr std::size_t kType = 0;
constexpr std::size_t kCreator = 4;
constexpr std::size_t kFlags = 8;
constexpr std::size_t kLocationV = 10;
constexpr std::size_t kLocationH = 12;
constexpr std::size_t kFolder = 14;
// The fields before it end at 14 + 2 = 16, which leaves the second half of the 32 bytes to the
// extended information.
constexpr std::size_t kExtended = 16;

// `e` must have room for the whole 32-byte entry. The numbers are stored big-endian, whatever the
// host's order.
void file_info_to_entry(const MacFileInfo& info, std::uint8_t* e) {
  std::copy(info.type.begin(), info.type.end(), e + kType);
  std::copy(info.creator.begin(), info.creator.end(), e + kCreator);
  put_be16(e + kFlags, info.finder_flags);
  put_be16(e + kLocationV, info.location_v);
  put_be16(e + kLocationH, info.location_h);
  put_be16(e + kFolder, info.folder);
  std::copy(info.extended.begin(), info.extended.end(), e + kExtended);
}

// Not the exact reverse of file_info_to_entry: the on-desk flag goes out with a file but is
// cleared on the way in. Fields outside the entry, such as dates and fork lengths, are left alone.
void entry_to_file_info(const std::uint8_t* e, MacFileInfo& info) {
  std::copy_n(e + kType, info.type.size(), info.type.begin());
  std::copy_n(e + kCreator, info.creator.size(), info.creator.begin());
  info.finder_flags = static_cast<std::uint16_t>(be16(e + kFlags) & ~kFinderFlagOnDesk);
  info.location_v = be16(e + kLocationV);
  info.location_h = be16(e + kLocationH);
  info.folder = be16(e + kFolder);
  std::copy_n(e + kExtended, info.extended.size(), info.extended.begin());
}

}  // namespace

// Fills in everything but `single`, which is the caller's choice, and the fork offsets, which
// apple_file_header works out. The backup date is not set, so in fresh parts it stays 0 and is
// written as unknown.
std::int16_t apple_parts_of_file(VolumeState& vs, std::uint32_t dir_id, const char* name,
                                 AppleFileParts& parts) {
  MacFileInfo info;
  if (name == nullptr || file_info_read(vs, dir_id, name, info) != 1) return ERR_TRANSFER;
  parts.has_finder_info = true;
  file_info_to_entry(info, parts.finder_info.data());
  parts.has_dates = true;
  parts.create_date = info.create_date;
  parts.modify_date = info.modify_date;
  parts.real_name = name;
  parts.data_length = info.data_length;
  parts.resource_length = info.resource_length;
  return RESULT_OK;
}

// A folder has no forks, so their lengths are not touched and stay 0 in fresh parts.
std::int16_t apple_parts_of_folder(VolumeState& vs, std::uint32_t parent, const char* name,
                                   AppleFileParts& parts) {
  MacFolderInfo info;
  if (name == nullptr || folder_info_read(vs, parent, name, info) != 1) return ERR_TRANSFER;
  parts.has_finder_info = true;
  std::copy(info.finder_info.begin(), info.finder_info.end(), parts.finder_info.begin());
  std::copy(info.extended_info.begin(), info.extended_info.end(), parts.finder_info.begin() + 16);
  parts.has_dates = true;
  parts.create_date = info.create_date;
  parts.modify_date = info.modify_date;
  parts.real_name = name;
  return RESULT_OK;
}

// Sends header, data fork and resource fork through one sink. The offsets in the header are true
// only for this order. A failure can come after some bytes have gone out, so the caller must not
// keep the output then.
std::int16_t apple_file_from_mac(VolumeState& vs, std::uint32_t dir_id, const char* name,
                                 bool single, const ForkSink& out) {
  AppleFileParts parts;
  if (apple_parts_of_file(vs, dir_id, name, parts) != RESULT_OK) return ERR_TRANSFER;
  // Must be set before the header is built, since it decides the magic, the number of entries and
  // the offsets.
  parts.single = single;
  const std::vector<std::uint8_t> header = apple_file_header(parts);
  if (!out(header.data(), header.size())) return ERR_TRANSFER;
  // The argument 1 selects the data fork and 0 the resource fork. For AppleDouble the data fork is
  // not sent here.
  if (single && !fork_export(vs, dir_id, name, 1, parts.data_length, out)) return ERR_TRANSFER;
  if (!fork_export(vs, dir_id, name, 0, parts.resource_length, out)) return ERR_TRANSFER;
  return RESULT_OK;
}

// Writes both forks, then the Finder information and dates. The data length is an argument of its
// own because an AppleDouble header does not give it. `data` is read from the fork's start, but
// `resource` from the start of the file that holds the entry.
std::int16_t apple_file_to_mac(VolumeState& vs, const char* mac_name, const AppleFileParts& parts,
                               std::uint32_t data_length, const ForkSource& data,
                               const ForkSource& resource) {
  char legal[kMaxNameLength + 1] = {};
  if (mac_name == nullptr || mac_name_from(mac_name, legal) != 0) return ERR_TRANSFER;
  if (vs.write_protected) return ERR_TRANSFER;
  const std::uint32_t dir_id = current_dir_id(vs);
  CatalogRecord existing;
  // Looked up before anything is written, because afterwards a new file could not be told from a
  // replaced one. The clean-up at the end depends on that difference.
  const int found = catalog_find(vs, dir_id, legal, kRecFile, existing);
  if (found != 0 && found != 1) return ERR_TRANSFER;
  const std::uint64_t base = parts.resource_offset;
  // Shifts the writer's offsets to the entry's place: with the resource fork at 128, a request for
  // byte 512 reads byte 640 of the file.
  const ForkSource from_entry = [&](std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
    return resource(base + at, bytes, n);
  };
  bool ok = fork_write_both(vs, legal, data_length, data, parts.resource_length, from_entry);
  if (ok) directory_touch(vs, dir_id);  // its entry is new or replaced
  if (ok) {
    MacFileInfo info;
    // Reads back the record the fork writer left, so that storing it changes only what the parts
    // supply and keeps the other fields.
    ok = file_info_read(vs, dir_id, legal, info) == 1;
    if (ok && parts.has_finder_info) entry_to_file_info(parts.finder_info.data(), info);
    // The dates as the file gives them; one it calls unknown stays 0, as hcopy keeps it.
    if (ok && parts.has_dates) {
      info.create_date = parts.create_date;
      info.modify_date = parts.modify_date;
    }
    ok = ok && file_info_store(vs, dir_id, legal, info) == 0;
  }
  if (ok) return RESULT_OK;
  // Half a new file is worse than none.
  if (found == 0) delete_file(vs, dir_id, legal);
  // Reached on each failure after writing began. Only a file that was not there before is deleted;
  // the flush follows in either case.
  volume_flush(vs);
  return ERR_TRANSFER;
}

// Reads the folder's record, changes what the parts supply and stores it again, so a file without
// dates or Finder information leaves those of the folder as they are. Unlike for a file, the
// Finder flags are copied without clearing one.
std::int16_t apple_parts_to_folder(VolumeState& vs, std::uint32_t parent, const char* name,
                                   const AppleFileParts& parts) {
  MacFolderInfo info;
  if (name == nullptr || folder_info_read(vs, parent, name, info) != 1) return ERR_TRANSFER;
  if (parts.has_finder_info) {
    std::copy_n(parts.finder_info.begin(), info.finder_info.size(), info.finder_info.begin());
    std::copy_n(parts.finder_info.begin() + 16, info.extended_info.size(), info.extended_info.begin());
  }
  if (parts.has_dates) {
    info.create_date = parts.create_date;
    info.modify_date = parts.modify_date;
  }
  return folder_info_store(vs, parent, name, info) == 0 ? RESULT_OK : ERR_TRANSFER;
}

}  // namespace ferry

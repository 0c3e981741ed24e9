// MacBinary streams out of and into the volume, fork by fork through the fork reader and
// writer, with the Finder information and dates of the catalog record.
#include "files/macbinary_transfer.h"

#include <array>

#include "files/catalog_record.h"
#include "files/file_commands.h"
#include "files/file_info.h"
#include "files/fork_transfer.h"
#include "files/fork_writer.h"
#include "files/mount.h"
#include "files/side_files.h"
#include "volume/flush.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// One fork of `length` bytes to `out`, then zeros to the next multiple of 128.
bool send_fork(VolumeState& vs, std::uint32_t dir_id, const char* name, int data_fork,
               std::uint32_t length, const MacBinarySink& out) {
  // The caller passes the length that the header already announced, so the fork and its padding
  // end where a reader of that header expects.
  if (!fork_export(vs, dir_id, name, data_fork, length, out)) return false;
  // A fork of 300 bytes is padded to 384, so 84 zeros follow. An empty fork or an exact multiple
  // of 128 needs none, and the pad is at most 127, so the one array is enough.
  const std::size_t pad = static_cast<std::size_t>(macbinary_padded(length) - length);
  const std::array<std::uint8_t, macbinary::kForkPadding> zeros{};
  return pad == 0 || out(zeros.data(), pad);
}

// The header's Finder information and dates over what the new file's record holds.
bool store_header_info(VolumeState& vs, std::uint32_t dir_id, const char* legal,
                       const MacBinaryHeader& h) {
  MacFileInfo info;
  // The record is read first so that whatever the header does not carry goes back unchanged.
  // Success is 1 here but 0 for the store below.
  if (file_info_read(vs, dir_id, legal, info) != 1) return false;
  info.type = h.type;
  info.creator = h.creator;
  constexpr std::uint16_t kDesktopOnly = kFinderFlagOnDesk | kFinderFlagInited;
  info.finder_flags = static_cast<std::uint16_t>(h.finder_flags & ~kDesktopOnly);
  info.location_v = h.location_v;
  info.location_h = h.location_h;
  info.folder = h.folder;
  info.locked = h.is_protected;
  info.create_date = h.create_date;
  info.modify_date = h.modify_date;
  return file_info_store(vs, dir_id, legal, info) == 0;
}

}  // namespace

std::int16_t macbinary_from_mac(VolumeState& vs, std::uint32_t dir_id, const char* name,
                                const MacBinarySink& out) {
  if (name == nullptr) return ERR_TRANSFER;
  MacFileInfo info;
  if (file_info_read(vs, dir_id, name, info) != 1) return ERR_TRANSFER;
  MacBinaryHeader h;
  h.name = name;
  h.type = info.type;
  h.creator = info.creator;
  // The flags go out unmasked; the two desktop bits are dropped only on the way in.
  h.finder_flags = info.finder_flags;
  h.location_v = info.location_v;
  h.location_h = info.location_h;
  h.folder = info.folder;
  h.is_protected = info.locked;
  h.data_length = info.data_length;
  h.resource_length = info.resource_length;
  h.create_date = info.create_date;
  h.modify_date = info.modify_date;
  const auto header = macbinary_make_header(h);
  // An empty name is refused before the first byte goes out, since a reader rejects a name length
  // of 0.
  if (h.name.empty() || !out(header.data(), header.size())) return ERR_TRANSFER;
  // By now `out` holds the header, so a failure here leaves it with an incomplete stream.
  if (!send_fork(vs, dir_id, name, 1, info.data_length, out) ||
      !send_fork(vs, dir_id, name, 0, info.resource_length, out))
    return ERR_TRANSFER;
  return RESULT_OK;
}

std::int16_t macbinary_to_mac(VolumeState& vs, const char* mac_name, const MacBinaryHeader& header,
                              const MacBinarySource& in) {
  char legal[kMaxNameLength + 1] = {};
  if (mac_name == nullptr || mac_name_from(mac_name, legal) != 0) return ERR_TRANSFER;
  if (vs.write_protected) return ERR_TRANSFER;
  const std::uint32_t dir_id = current_dir_id(vs);
  CatalogRecord existing;
  // The result is kept for the failure path: 0 means the file is new and may be deleted, 1 that it
  // was there before. With any other result the two could not be told apart, so nothing is
  // written.
  const int found = catalog_find(vs, dir_id, legal, kRecFile, existing);
  if (found != 0 && found != 1) return ERR_TRANSFER;
  // Fork positions count from 0 and are shifted to file offsets. With no secondary header and a
  // 300-byte data fork, the resource fork starts at 128 + 384 = 512, so its byte 10 is read at
  // 522. The returned source refers to `in` and must not outlive this call.
  const auto at = [&in](std::uint64_t offset) {
    return ForkSource([&in, offset](std::uint64_t from, std::uint8_t* bytes, std::size_t n) {
      return in(offset + from, bytes, n);
    });
  };
  bool ok = fork_write_both(vs, legal, header.data_length, at(macbinary_data_offset(header)),
                            header.resource_length, at(macbinary_resource_offset(header)));
  if (ok) directory_touch(vs, dir_id);  // its entry is new or replaced
  // Needs the forks written first, because it reads the record of the finished file.
  ok = ok && store_header_info(vs, dir_id, legal, header);
  if (ok) return RESULT_OK;
  // Half a new file is worse than none.
  if (found == 0) delete_file(vs, dir_id, legal);
  volume_settle(vs);
  return ERR_TRANSFER;
}

}  // namespace ferry

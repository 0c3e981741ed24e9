// Copy from DOS to the Mac volume (commands Q and q): one DOS file into one part of a Mac
// file in the current directory: the data fork (binary or text), the resource fork, or
// the Finder type and creator.
#include <cstring>
#include <vector>

#include "files/file_commands.h"
#include "files/fork_writer.h"
#include "files/mount.h"
#include "files/side_files.h"
#include "files/text_convert.h"
#include "host/host_fs.h"
#include "volume/disk_services.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// Reads the DOS file in 8,192-byte chunks into the writer, through the text conversion
// when `text` is set. False when a read failed, the file grew beyond the `size` it had
// when it was opened (the room for it was counted from that size), the writer did not
// take every byte, or the user asked to stop.
bool pump_file(VolumeState& vs, HostFile& file, ForkWriter& writer, bool text,
               std::uint64_t size) {
  std::vector<std::uint8_t> chunk(kTransferChunk);
  std::vector<std::uint8_t> converted;
  DosToMacText conversion;
  StagedOutput staged(kTransferChunk, [&](const std::uint8_t* p, std::size_t n) {
    return writer.append(p, n);
  });
  std::uint32_t chunks = 0;
  std::uint64_t read = 0;
  for (;;) {
    std::int64_t got = file.read(chunk.data(), kTransferChunk);
    if (got < 0) return false;
    if (got == 0) break;
    read += static_cast<std::uint64_t>(got);
    if (read > size) return false;
    progress_report(vs.report, ++chunks);
    if (transfer_cancelled(vs.report)) return false;
    std::span<const std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(got));
    if (text) {
      converted.clear();
      conversion.put(bytes, converted);
      if (!staged.put(converted)) return false;
    } else if (writer.append(bytes.data(), bytes.size()) != got) {
      return false;
    }
    if (static_cast<std::uint32_t>(got) < kTransferChunk) break;
  }
  return !text || staged.flush();
}

std::int16_t copy_fork(VolumeState& vs, bool text, int data_fork, const char* mac_name,
                       const char* source_path) {
  char legal[kMaxNameLength + 1] = {};
  if (mac_name == nullptr || mac_name_from(mac_name, legal) != 0) return ERR_TRANSFER;
  if (vs.write_protected || vs.host == nullptr || source_path == nullptr) return ERR_TRANSFER;
  std::unique_ptr<HostFile> file = vs.host->open_read(source_path);
  if (!file) return ERR_TRANSFER;
  const std::int64_t size = file->size();
  if (size < 0) return ERR_TRANSFER;
  ForkWriter writer(vs);
  if (writer.open(legal, data_fork) != 0) return ERR_TRANSFER;
  directory_touch(vs, current_dir_id(vs));  // its entry is new or replaced
  progress_report(vs.report, 0);
  // A copy that fails or is cancelled part way leaves nothing of itself: a new file goes,
  // an existing one keeps the fork it had. The fork's data writes are one group (the
  // image is looked at before the first), the commit after them on its own.
  bool ok = false;
  {
    const WriteGroup data_writes(vs.disk);
    ok = pump_file(vs, *file, writer, text, static_cast<std::uint64_t>(size)) && writer.complete() == 0;
  }
  if (ok)
    ok = writer.finish() == 0;
  else
    writer.abandon();
  file->close();
  return ok ? RESULT_OK : ERR_TRANSFER;
}

}  // namespace

std::int16_t copy_to_mac(VolumeState& vs, char letter, std::int16_t mode, const char* mac_name,
                         const char* source_path, const char* target_name) {
  switch (fork_selector_of(mode)) {
    case ForkSelector::data: return copy_fork(vs, letter == 'Q', 1, mac_name, source_path);
    case ForkSelector::resource: return copy_fork(vs, false, 0, mac_name, source_path);
    case ForkSelector::finder_file:
      if (source_path == nullptr) return ERR_TRANSFER;
      return set_finder_info(vs, current_dir_id(vs), mac_name, source_path, nullptr, nullptr);
    case ForkSelector::finder_text:
      return set_finder_info(vs, current_dir_id(vs), mac_name, nullptr, source_path, target_name);
    default: return RESULT_OK;
  }
}

}  // namespace ferry

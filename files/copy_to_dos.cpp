// Copy from the Mac volume to DOS (commands P and p): one part of one Mac file per call,
// the data fork (binary or text), the resource fork, or the Finder type and creator.
// Every DOS file is written under a temporary name beside it and takes its name only when
// complete: a failed copy leaves an older file of that name as it was. An empty fork, and
// a file without type and creator, replace what was there too, so that older side files
// never stand in for parts of the file copied last.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "files/catalog_record.h"
#include "files/file_commands.h"
#include "files/fork_reader.h"
#include "files/name_mapping.h"
#include "files/side_files.h"
#include "files/text_convert.h"
#include "host/host_fs.h"
#include "host/staged_file.h"
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// The DOS file `dos_name` of the host side's current directory, to be written and then
// committed in place of whatever file held the name. A whole Mac name may hold ':' (its
// '/'), which stays in the folder unless it would name a drive.
std::unique_ptr<StagedFile> create_dos_file(VolumeState& vs, const char* dos_name) {
  if (vs.host == nullptr || dos_name == nullptr || !host_long_name_is_safe(dos_name)) return nullptr;
  return vs.host->create_staged(vs.host->absolute(dos_name));
}

// Reads the open fork to its end in 8,192-byte chunks, handing each to `out` after the
// text conversion when `text` is set. False when a read or a write failed, or the user
// asked to stop.
bool pump_fork(VolumeState& vs, ForkReader& reader, bool text, StagedOutput& out) {
  std::vector<std::uint8_t> chunk(kTransferChunk);
  std::vector<std::uint8_t> converted;
  std::uint32_t chunks = 0;
  for (;;) {
    std::int32_t got = reader.read(chunk.data(), kTransferChunk);
    if (got < 0) return false;
    if (got == 0) return true;
    std::span<const std::uint8_t> bytes(chunk.data(), static_cast<std::size_t>(got));
    if (text) {
      converted.clear();
      mac_to_dos_text(bytes, converted);
      bytes = converted;
    }
    if (!out.put(bytes)) return false;
    progress_report(vs.report, ++chunks);
    if (transfer_cancelled(vs.report)) return false;
  }
}

// Selector 1 or 0: the fork's bytes into one DOS file.
std::int16_t copy_fork(VolumeState& vs, bool text, int data_fork, std::uint32_t dir_id,
                       const char* mac_name, const char* dos_name) {
  ForkReader reader(vs);
  const int opened = reader.open(dir_id, mac_name, data_fork);
  if (opened < 0) return ERR_TRANSFER;
  progress_report(vs.report, 0);
  std::unique_ptr<StagedFile> file = create_dos_file(vs, dos_name);
  if (!file) return ERR_TRANSFER;
  // An empty fork makes an empty file, in text mode too.
  bool ok = true;
  if (opened > 0) {
    StagedOutput out(kTransferChunk, [&](const std::uint8_t* p, std::size_t n) {
      return file->write(p, n);
    });
    ok = pump_fork(vs, reader, text, out);
    if (ok && text) {
      const std::uint8_t eof = kDosEndOfFile;
      ok = out.put({&eof, 1});
    }
    ok = out.flush() && ok;
  }
  reader.close();
  // Only a whole copy takes the name; a failed or cancelled one is removed with its
  // temporary name.
  return ok && file->commit() == 0 ? RESULT_OK : ERR_TRANSFER;
}

// Selector 2: the 8 bytes of type and creator into the Finder side file.
std::int16_t copy_finder_info(VolumeState& vs, std::uint32_t dir_id, const char* mac_name,
                              const char* dos_name) {
  CatalogRecord rec;
  if (catalog_find(vs, dir_id, mac_name, kRecFile, rec) != 1) return ERR_TRANSFER;
  // A type and creator of zero bytes are written as they are: they are what the file
  // goes back with.
  const std::uint8_t* info = rec.data.data() + filerec::kType;
  std::unique_ptr<StagedFile> file = create_dos_file(vs, dos_name);
  if (!file) return ERR_TRANSFER;
  bool ok = file->write(info, kFinderSideFileSize) == static_cast<std::int64_t>(kFinderSideFileSize);
  if (!ok || file->commit() != 0) return ERR_TRANSFER;
  progress_report(vs.report, 1);
  return RESULT_ITEM;
}

}  // namespace

std::int16_t copy_to_dos(VolumeState& vs, char letter, std::int16_t mode, std::uint32_t dir_id,
                         const char* mac_name, const char* dos_name) {
  if (mac_name == nullptr) return ERR_TRANSFER;
  switch (fork_selector_of(mode)) {
    case ForkSelector::data: return copy_fork(vs, letter == 'P', 1, dir_id, mac_name, dos_name);
    case ForkSelector::resource: return copy_fork(vs, false, 0, dir_id, mac_name, dos_name);
    case ForkSelector::finder_file: return copy_finder_info(vs, dir_id, mac_name, dos_name);
    default: return RESULT_OK;
  }
}

}  // namespace ferry

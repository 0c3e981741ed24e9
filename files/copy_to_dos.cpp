// Copy from the Mac volume to DOS (commands P and p): one part of one Mac file per call,
// the data fork (binary or text), the resource fork, or the Finder type and creator.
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
#include "volume/bytes.h"
#include "volume/hfs_format.h"
#include "volume/report.h"
#include "volume/result_codes.h"

namespace ferry {

namespace {

// Creates (or empties) the DOS file `dos_name` in the host side's current directory.
std::unique_ptr<HostFile> create_dos_file(VolumeState& vs, const char* dos_name) {
  if (vs.host == nullptr || dos_name == nullptr || !dos_name_is_safe(dos_name)) return nullptr;
  return vs.host->create(vs.host->absolute(dos_name));
}

// Reads the open fork to its end in 8,192-byte chunks, handing each to `out` after the
// text conversion when `text` is set. False when a read or a write failed.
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
  }
}

// Selector 1 or 0: the fork's bytes into one DOS file.
std::int16_t copy_fork(VolumeState& vs, bool text, int data_fork, std::uint32_t dir_id,
                       const char* mac_name, const char* dos_name) {
  ForkReader reader(vs);
  int opened = reader.open(dir_id, mac_name, data_fork);
  if (opened == 0) return RESULT_OK;  // an empty fork makes no DOS file
  if (opened < 0) return ERR_TRANSFER;
  progress_report(vs.report, 0);
  std::unique_ptr<HostFile> file = create_dos_file(vs, dos_name);
  if (!file) return ERR_TRANSFER;
  StagedOutput out(kTransferChunk, [&](const std::uint8_t* p, std::size_t n) {
    return file->write(p, n);
  });
  bool ok = pump_fork(vs, reader, text, out);
  if (ok && text) {
    const std::uint8_t eof = kDosEndOfFile;
    ok = out.put({&eof, 1});
  }
  ok = out.flush() && ok;
  ok = file->close() == 0 && ok;
  reader.close();
  return ok ? RESULT_OK : ERR_TRANSFER;
}

// Selector 2: the 8 bytes of type and creator into the Finder side file.
std::int16_t copy_finder_info(VolumeState& vs, std::uint32_t dir_id, const char* mac_name,
                              const char* dos_name) {
  CatalogRecord rec;
  if (catalog_find(vs, dir_id, mac_name, kRecFile, rec) != 1) return ERR_TRANSFER;
  const std::uint8_t* info = rec.data.data() + filerec::kType;
  bool all_zero = true;
  for (std::size_t i = 0; i < kFinderSideFileSize; ++i) all_zero = all_zero && info[i] == 0;
  if (all_zero) return RESULT_OK;
  std::unique_ptr<HostFile> file = create_dos_file(vs, dos_name);
  if (!file) return ERR_TRANSFER;
  bool ok = file->write(info, kFinderSideFileSize) == static_cast<std::int64_t>(kFinderSideFileSize);
  ok = file->close() == 0 && ok;
  if (!ok) return ERR_TRANSFER;
  progress_report(vs.report, 1);
  return RESULT_ITEM;
}

}  // namespace

std::int16_t copy_to_dos(VolumeState& vs, char letter, std::int16_t mode, std::uint32_t dir_id,
                         const char* mac_name, const char* dos_name) {
  if (mac_name == nullptr) return ERR_TRANSFER;
  switch (mode) {
    case kSelectData: return copy_fork(vs, letter == 'P', 1, dir_id, mac_name, dos_name);
    case kSelectResource: return copy_fork(vs, false, 0, dir_id, mac_name, dos_name);
    case kSelectFinderFile: return copy_finder_info(vs, dir_id, mac_name, dos_name);
    default: return RESULT_OK;
  }
}

}  // namespace ferry

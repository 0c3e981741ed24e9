// Whole forks through the fork reader and writer, in transfer chunks.
#include "files/fork_transfer.h"

#include <algorithm>
#include <vector>

#include "files/catalog_record.h"
#include "files/fork_reader.h"
#include "files/fork_writer.h"
#include "files/mount.h"
#include "files/side_files.h"
#include "volume/disk_services.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {

namespace {

// The progress display follows the fork being moved.
void start_progress(VolumeState& vs, int data_fork, std::uint32_t length) {
  if (vs.report == nullptr) return;
  vs.report->fork_selector = data_fork ? ForkSelector::data : ForkSelector::resource;
  if (data_fork) vs.report->entry_data_length = length;
  else vs.report->entry_resource_length = length;
  progress_report(vs.report, 0);
}

}  // namespace

bool fork_export(VolumeState& vs, std::uint32_t dir_id, const char* name, int data_fork,
                 std::uint32_t length, const ForkSink& out) {
  if (length == 0) return true;
  ForkReader reader(vs);
  if (reader.open(dir_id, name, data_fork) != 1 || reader.length() != length) return false;
  start_progress(vs, data_fork, length);
  std::vector<std::uint8_t> chunk(kTransferChunk);
  std::uint32_t done = 0;
  for (std::uint32_t chunks = 1; done < length; ++chunks) {
    const std::int32_t got = reader.read(chunk.data(), kTransferChunk);
    if (got <= 0 || !out(chunk.data(), static_cast<std::size_t>(got))) return false;
    done += static_cast<std::uint32_t>(got);
    progress_report(vs.report, chunks);
  }
  reader.close();
  return true;
}

bool fork_write(VolumeState& vs, ForkWriter& writer, const char* legal, int data_fork,
                std::uint32_t length, const ForkSource& in) {
  if (writer.open(legal, data_fork) != 0) return false;
  // The fork's data writes are one group: the image is looked at before the first.
  const WriteGroup data_writes(vs.disk);
  start_progress(vs, data_fork, length);
  // The source reads whole transfer chunks, as many as the writer has room for,
  // straight into its buffer (a chunk that does not fit goes through a chunk of its
  // own); the bytes then go to the writer, and the progress display, a chunk at a time.
  std::vector<std::uint8_t> spare;
  bool ok = true;
  std::uint32_t done = 0;
  std::uint32_t chunks = 0;
  while (ok && done < length) {
    std::size_t room = 0;
    std::uint8_t* at = writer.room(room);
    const std::size_t left = length - done;
    std::size_t want = std::min(room, left);
    if (want < left) want = want / kTransferChunk * kTransferChunk;
    if (at != nullptr && want == 0) {
      spare.resize(kTransferChunk);
      at = spare.data();
      want = std::min<std::size_t>(kTransferChunk, left);
    }
    const std::int64_t got = at != nullptr ? in(done, at, want) : -1;
    if (got <= 0 || static_cast<std::uint64_t>(got) > want) {
      ok = false;
      progress_report(vs.report, ++chunks);
      break;
    }
    for (std::size_t taken = 0; ok && taken < static_cast<std::size_t>(got); taken += kTransferChunk) {
      const std::size_t n = std::min<std::size_t>(kTransferChunk, static_cast<std::size_t>(got) - taken);
      ok = writer.append(at + taken, n) == static_cast<std::int64_t>(n);
      if (ok) done += static_cast<std::uint32_t>(n);
      progress_report(vs.report, ++chunks);
    }
  }
  if (!ok) {
    writer.abandon();
    return false;
  }
  return writer.complete() == 0;
}

bool fork_import(VolumeState& vs, const char* legal, int data_fork, std::uint32_t length,
                 const ForkSource& in) {
  ForkWriter writer(vs);
  if (!fork_write(vs, writer, legal, data_fork, length, in)) return false;
  if (writer.finish() != 0) return false;
  directory_touch(vs, current_dir_id(vs));  // its entry is new or replaced
  return true;
}

bool fork_write_both(VolumeState& vs, const char* legal, std::uint32_t data_length,
                     const ForkSource& data, std::uint32_t resource_length,
                     const ForkSource& resource) {
  ForkWriter data_writer(vs), rsrc_writer(vs);
  if (!fork_write(vs, data_writer, legal, 1, data_length, data)) return false;
  if (!fork_write(vs, rsrc_writer, legal, 0, resource_length, resource)) {
    data_writer.abandon();
    return false;
  }
  if (data_writer.finish() != 0) {
    rsrc_writer.abandon();
    return false;
  }
  return rsrc_writer.finish() == 0;
}

}  // namespace ferry

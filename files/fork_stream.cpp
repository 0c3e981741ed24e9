// A fork read through the fork reader into a callback.
#include "files/fork_stream.h"

#include <algorithm>
#include <memory>

#include "files/fork_reader.h"

namespace ferry {

int fork_stream(VolumeState& vs, std::uint32_t dir_id, const char* name, int data_fork,
                const ForkSink& sink) {
  ForkReader reader(vs);
  const int opened = reader.open(dir_id, name, data_fork);
  if (opened < 0) return kForkStreamNoFile;
  std::uint32_t left = reader.length();
  const std::uint32_t chunk = reader.buffer_size();
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[chunk]);
  while (left > 0) {
    const std::int32_t got = reader.read(buffer.get(), std::min(left, chunk));
    if (got <= 0) return kForkStreamUnreadable;  // cut short: the extents end early
    if (!sink(buffer.get(), static_cast<std::size_t>(got))) return kForkStreamStopped;
    left -= static_cast<std::uint32_t>(got);
  }
  return kForkStreamDone;
}

}  // namespace ferry

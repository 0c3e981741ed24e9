// One fork of a Mac file handed, in order, to a callback: for a pipe or any consumer that
// takes the bytes as they come rather than a host file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "volume/volume_state.h"

namespace ferry {

// Takes the next bytes of the fork; false stops the reading.
using ForkSink = std::function<bool(const std::uint8_t* bytes, std::size_t n)>;

// Results of fork_stream.
inline constexpr int kForkStreamDone = 0;
inline constexpr int kForkStreamNoFile = -5;   // no file (dir_id, name), or no buffer
inline constexpr int kForkStreamUnreadable = -1;
inline constexpr int kForkStreamStopped = -2;  // the sink refused

// Reads fork `data_fork` (nonzero data, zero resource) of file (dir_id, name) from its
// first byte to its logical length and gives it to `sink` a buffer at a time (an empty
// fork gives nothing). Nothing on the volume changes.
int fork_stream(VolumeState& vs, std::uint32_t dir_id, const char* name, int data_fork,
                const ForkSink& sink);

}  // namespace ferry

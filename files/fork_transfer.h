// One fork of a Mac file streamed whole: out of the volume to a sink, or into the volume
// from a source, a transfer chunk at a time with the progress display following it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "volume/volume_state.h"

namespace ferry {

// Takes the next bytes of a fork; false stops the transfer.
using ForkSink = std::function<bool(const std::uint8_t* bytes, std::size_t n)>;
// Reads up to n bytes of a fork's source from byte `offset` of the fork on; the count
// read (short only at its end), or -1.
using ForkSource =
    std::function<std::int64_t(std::uint64_t offset, std::uint8_t* bytes, std::size_t n)>;

// Sends fork `data_fork` (nonzero data, zero resource) of file (dir_id, name), which
// must hold `length` bytes, to `out`. True when every byte went.
bool fork_export(VolumeState& vs, std::uint32_t dir_id, const char* name, int data_fork,
                 std::uint32_t length, const ForkSink& out);

// Fills fork `data_fork` of file `legal` (a name already legalised) of the current
// directory with `length` bytes of `in`: an existing file has that fork replaced, a new
// one is made (type "TEXT", creator 'fery'). `opened` tells whether the writer got as
// far as the catalog (the file then exists). True when every byte reached the volume.
bool fork_import(VolumeState& vs, const char* legal, int data_fork, std::uint32_t length,
                 const ForkSource& in, bool& opened);

}  // namespace ferry

// One fork of a Mac file streamed whole: out of the volume to a sink, or into the volume
// from a source, a transfer chunk at a time with the progress display following it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "files/fork_writer.h"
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

// Writes `length` bytes of `in` through `writer` into fork `data_fork` of file `legal` (a
// name already legalised) of the current directory, whole but not yet the file's
// (ForkWriter::complete), so that two forks can be written before either replaces what
// the file had. False when the writer could not open or a byte did not reach the volume;
// the writer has then given up (a file its open made is gone, an existing one as it was).
bool fork_write(VolumeState& vs, ForkWriter& writer, const char* legal, int data_fork,
                std::uint32_t length, const ForkSource& in);

// Writes both forks of file `legal` of the current directory, each whole before either
// replaces what the file had (fork_write, then ForkWriter::finish), so that a file
// replaced keeps its forks when the new ones cannot be written. True when both forks
// are the file's; on false no writer is left open.
bool fork_write_both(VolumeState& vs, const char* legal, std::uint32_t data_length,
                     const ForkSource& data, std::uint32_t resource_length,
                     const ForkSource& resource);

// Fills fork `data_fork` of file `legal` of the current directory with `length` bytes of
// `in`: an existing file has that fork replaced, a new one is made (type "TEXT", creator
// 'fery'). The fork is the file's only once every byte is on the volume: on failure an
// existing file keeps the fork it had and a new one is not left behind. True when every
// byte reached the volume (the directory is then dated now).
bool fork_import(VolumeState& vs, const char* legal, int data_fork, std::uint32_t length,
                 const ForkSource& in);

}  // namespace ferry

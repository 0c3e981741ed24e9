// Mac files moved whole as MacBinary: a Mac file of the volume written out as a
// MacBinary II stream, and a MacBinary file (its header already read and checked) made
// into one Mac file of the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "files/macbinary.h"
#include "volume/hfs_format.h"
#include "volume/volume_state.h"

namespace ferry {

// Takes the next bytes of the stream; false stops the transfer.
using MacBinarySink = std::function<bool(const std::uint8_t* bytes, std::size_t n)>;
// Reads up to n bytes of the MacBinary file from byte `offset` on; the count read (short
// only at the end of the file), or -1.
using MacBinarySource =
    std::function<std::int64_t(std::uint64_t offset, std::uint8_t* bytes, std::size_t n)>;

// The Finder flags kFinderFlagOnDesk and kFinderFlagInited describe one Finder's desktop
// rather than the file; they are cleared when a file comes in.

// Writes Mac file (dir_id, name) to `out` as MacBinary II: the header (name, type,
// creator, Finder flags, position, folder, locked flag, dates, fork lengths, CRC), the
// data fork and the resource fork, each padded with zeros to a multiple of 128 bytes.
// Returns 0, or ERR_TRANSFER (the file not found, a fork unreadable, `out` refused).
std::int16_t macbinary_from_mac(VolumeState& vs, std::uint32_t dir_id, const char* name,
                                const MacBinarySink& out);

// Makes the Mac file `mac_name` (legalised as every copy does: 31 characters, ':' as '_')
// in the current directory from the MacBinary file `in` described by `header`: both
// forks (an existing file of that name has both replaced), then type, creator, Finder
// flags (less the two above), position, folder, locked flag and both dates as the header
// gives them (zero too, as hcopy -m keeps it). The volume is flushed. When a fork cannot
// be written whole, or `in` fails, a new Mac file is removed again and an existing one
// keeps the forks it had. Returns 0, or ERR_TRANSFER.
std::int16_t macbinary_to_mac(VolumeState& vs, const char* mac_name, const MacBinaryHeader& header,
                              const MacBinarySource& in);

}  // namespace ferry

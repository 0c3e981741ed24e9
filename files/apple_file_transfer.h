// Mac files and folders as AppleSingle and AppleDouble files: their parts read from the
// volume into a header and fork streams, and a Mac file made from such a file.
#pragma once

#include <cstdint>

#include "files/apple_file.h"
#include "files/fork_transfer.h"
#include "files/macbinary_transfer.h"
#include "volume/volume_state.h"

namespace ferry {

// The parts of Mac file (dir_id, name): Finder information, dates, its name as real
// name, fork lengths. Returns 0, or ERR_TRANSFER when the file is not found.
std::int16_t apple_parts_of_file(VolumeState& vs, std::uint32_t dir_id, const char* name,
                                 AppleFileParts& parts);
// The same of folder (parent, name): its Finder information and dates, no forks.
std::int16_t apple_parts_of_folder(VolumeState& vs, std::uint32_t parent, const char* name,
                                   AppleFileParts& parts);

// Writes Mac file (dir_id, name) to `out` as an AppleSingle file (`single`) or as the
// AppleDouble header file that goes beside its data fork: the header, then (AppleSingle
// only) the data fork, then the resource fork. Returns 0, or ERR_TRANSFER.
std::int16_t apple_file_from_mac(VolumeState& vs, std::uint32_t dir_id, const char* name,
                                 bool single, const ForkSink& out);

// Makes the Mac file `mac_name` of the current directory from `parts`: the data fork
// from `data` (data_length bytes, read from fork offset 0), the resource fork from
// `resource` (parts.resource_length bytes from parts.resource_offset); then the Finder
// information (less the on-desk flag) and the dates the parts give. An existing file
// has both forks replaced once both are written whole: when a fork cannot be, an
// existing file keeps the forks it had and a new one is removed again. Returns 0, or
// ERR_TRANSFER.
std::int16_t apple_file_to_mac(VolumeState& vs, const char* mac_name, const AppleFileParts& parts,
                               std::uint32_t data_length, const ForkSource& data,
                               const ForkSource& resource);

// Stores the Finder information and dates of `parts` on folder (parent, name).
// Returns 0, or ERR_TRANSFER.
std::int16_t apple_parts_to_folder(VolumeState& vs, std::uint32_t parent, const char* name,
                                   const AppleFileParts& parts);

}  // namespace ferry

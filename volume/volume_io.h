// Sector transfers of the mounted volume: the sector device bounded by the volume's
// container (its partition, or the medium), and how many sectors the volume claims.
#pragma once

#include <cstdint>
#include <string>

#include "volume/volume_state.h"

namespace ferry {

// Measures the container of a volume starting at vs.partition_start: the partition
// entry's length (`partition_sectors`, 0 without one), cut to what the medium holds
// from there when the back end can tell. Sets vs.container_sectors and vs.container.
void volume_measure_container(VolumeState& vs, std::uint32_t partition_sectors);

// The sectors the master block copy claims from the volume's start: up to allocation
// block 0, the allocation blocks, then the alternate master block and the last sector.
std::uint64_t volume_claimed_sectors(const VolumeState& vs);
// Whether the volume claims more sectors than its container holds.
bool volume_overruns_container(const VolumeState& vs);
// The overrun in words, e.g. "the volume claims 2880 sectors, the disk holds 781";
// empty when the volume fits.
std::string volume_overrun_text(const VolumeState& vs);

// disk_io for the sectors of the mounted volume (absolute sector numbers): a run that
// does not lie wholly inside the container is refused before anything is transferred.
// Returns count * 512, or -1.
std::int32_t volume_io(VolumeState& vs, int read, std::uint32_t first, std::uint32_t count,
                       std::uint8_t* buffer);
// Most bytes of fork data held back (VolumeState::held).
inline constexpr std::size_t kHeldDataBytes = 64 * 1024;
// Writes fork data as volume_io does, or, while a batch is open and the data is small,
// holds it back (VolumeState::held) to go with the data written next on the following
// sectors; before any other transfer of the volume, the data held goes to the disk
// (and a transfer fails, the data still held, when it cannot). Returns count * 512, or
// -1 (nothing written or held).
std::int32_t volume_write_data(VolumeState& vs, std::uint32_t first, std::uint32_t count,
                               const std::uint8_t* buffer);
// Writes the data held back. Returns 0 (also when none is), or -1: it stays held.
int volume_write_held(VolumeState& vs);

}  // namespace ferry

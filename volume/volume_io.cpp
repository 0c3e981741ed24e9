// Sector transfers of the mounted volume, bounded by its container.
#include "volume/volume_io.h"

#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/disk_services.h"
#include "volume/hfs_format.h"

namespace ferry {

namespace {

// The alternate master block and the reserved last sector follow the allocation blocks.
constexpr std::uint64_t kTrailingSectors = 2;

}  // namespace

void volume_measure_container(VolumeState& vs, std::uint32_t partition_sectors) {
  std::uint64_t sectors = kNoContainerBound;
  ContainerKind kind = ContainerKind::unknown;
  if (partition_sectors != 0) {
    sectors = partition_sectors;
    kind = ContainerKind::partition;
  }
  // A medium size of 0 stands for a back end that cannot tell, and leaves the partition's length,
  // or no bound, in force.
  const std::uint32_t medium = vs.disk != nullptr ? vs.disk->medium_sectors(vs.drive) : 0;
  if (medium != 0) {
    // A start at or past the medium's end leaves 0 sectors, where the unsigned subtraction would
    // wrap to a huge bound.
    const std::uint64_t left = medium > vs.partition_start ? medium - vs.partition_start : 0;
    // Only a strictly smaller medium takes over. A partition of 2000 sectors starting at 96 on a
    // 1000-sector medium is cut to 904 and marked medium; on an exact fit the kind stays
    // partition.
    if (left < sectors) {
      sectors = left;
      kind = ContainerKind::medium;
    }
  }
  vs.container_sectors = static_cast<std::uint32_t>(sectors);
  vs.container = kind;
}

// Works from the master block copy and sectors_per_block, so both must be loaded first. With block
// 0 at sector 16 and 1400 blocks of 2 sectors, the claim is 16 + 2800 + 2 = 2818.
std::uint64_t volume_claimed_sectors(const VolumeState& vs) {
  const std::uint64_t first = be16(vs.mdb.data() + mdb::kFirstBlockSector);
  const std::uint64_t blocks = be16(vs.mdb.data() + mdb::kTotalBlocks);
  return first + blocks * vs.sectors_per_block + kTrailingSectors;
}

bool volume_overruns_container(const VolumeState& vs) {
  return vs.container != ContainerKind::unknown &&
         volume_claimed_sectors(vs) > vs.container_sectors;
}

std::string volume_overrun_text(const VolumeState& vs) {
  if (!volume_overruns_container(vs)) return "";
  std::string text = "the volume claims " + std::to_string(volume_claimed_sectors(vs)) +
                     " sectors, " +
                     (vs.container == ContainerKind::partition ? "its partition" : "the disk") +
                     " holds " + std::to_string(vs.container_sectors);
  // The medium's bound was counted from the partition's start, so the text names that sector;
  // otherwise the figure would read as the size of the whole disk.
  if (vs.container == ContainerKind::medium && vs.partition_start != 0)
    text += " from sector " + std::to_string(vs.partition_start);
  return text;
}

namespace {

bool inside_container(const VolumeState& vs, std::uint32_t first, std::uint32_t count) {
  // Must come before the subtraction below, which would wrap. It applies even when the container
  // is unknown.
  if (first < vs.partition_start) return false;
  // The end is relative to the volume and summed in 64 bits, so a large count cannot wrap past the
  // bound. With a start of 100 and 50 sectors, a run of 2 from 148 ends at 50 and passes; a run of
  // 3 is refused.
  const std::uint64_t end = std::uint64_t{first - vs.partition_start} + count;
  return vs.container == ContainerKind::unknown || end <= vs.container_sectors;
}

}  // namespace

std::int32_t volume_io(VolumeState& vs, int read, std::uint32_t first, std::uint32_t count,
                       std::uint8_t* buffer) {
  if (!inside_container(vs, first, count)) return -1;
  // Held data goes out before reads as well as writes, so a read sees it. A run refused by the
  // bounds check above does not force it out.
  if (volume_write_held(vs) != 0) return -1;
  return disk_io(vs, read, first, count, buffer);
}

int volume_write_held(VolumeState& vs) {
  if (vs.held.bytes.empty()) return 0;
  const auto sectors = static_cast<std::uint32_t>(vs.held.bytes.size() / kSectorSize);
  const std::uint16_t selected = vs.drive;
  // The data may belong to a drive other than the one now selected, so the selection is switched
  // for this transfer and restored before the result is tested. It calls disk_io directly because
  // volume_io would call back into this function.
  vs.drive = vs.held.drive;
  const bool written = disk_io(vs, 0, vs.held.first, sectors, vs.held.bytes.data()) ==
                       static_cast<std::int32_t>(sectors * kSectorSize);
  vs.drive = selected;
  if (!written) return -1;
  vs.held.bytes.clear();
  return 0;
}

std::int32_t volume_write_data(VolumeState& vs, std::uint32_t first, std::uint32_t count,
                               const std::uint8_t* buffer) {
  const std::size_t bytes = std::size_t{count} * kSectorSize;
  // Data over 32 KB (64 sectors) is not worth gathering; volume_io first writes what is held,
  // which keeps the order of writes.
  if (!vs.batch.open || bytes > kHeldDataBytes / 2)
    return volume_io(vs, 0, first, count, const_cast<std::uint8_t*>(buffer));
  // Checked on acceptance because volume_write_held later writes without a bounds check of its
  // own.
  if (count == 0 || !inside_container(vs, first, count)) return -1;
  // Joining needs the same drive, the exact next sector and room in the buffer: 8192 bytes held
  // from sector 200 are continued only by data for sector 216.
  const bool follows = !vs.held.bytes.empty() && vs.held.drive == vs.drive &&
                       std::uint64_t{vs.held.first} + vs.held.bytes.size() / kSectorSize == first &&
                       vs.held.bytes.size() + bytes <= kHeldDataBytes;
  if (!follows) {
    // On failure the older data stays held and the new data is not taken, so the caller must treat
    // the new data as unwritten.
    if (volume_write_held(vs) != 0) return -1;
    vs.held.drive = vs.drive;
    vs.held.first = first;
    vs.held.bytes.reserve(kHeldDataBytes);
  }
  vs.held.bytes.insert(vs.held.bytes.end(), buffer, buffer + bytes);
  // Success here means copied into memory; a disk error for these bytes surfaces in a later call
  // that writes them out.
  return static_cast<std::int32_t>(bytes);
}

}  // namespace ferry

// New volumes of any size: the layout of an HFS volume for a medium of a given number of
// sectors, as a bare volume from sector 0 or, for a device image, inside an Apple
// partition map laid out as on the cartridges. The 1.44 MB diskette and the two
// cartridge sizes keep their own fixed layouts (medium_layout.h).
//
// Rules, for a volume of V sectors:
// - allocation block: the smallest multiple of 512 bytes (at most 64 KiB) that keeps the
//   block count at or under 65,535;
// - bitmap: from volume sector 3, one sector per 4,096 blocks;
// - extents and catalog trees: each total blocks / 128 (at least 4 blocks), but at most
//   2,048 nodes (1 MiB), so that the header node's map describes every node; each tree
//   grows by a clump of its own size;
// - default clump: 4 blocks;
// - desktop: volumes under 2 MiB get the "Desktop" resource file of the diskette (23
//   blocks of 512 bytes); larger ones the "Desktop DB" (4 KiB) and "Desktop DF" (64 KiB)
//   pair of the cartridges, each rounded up to whole blocks;
// - the alternate master block in the volume's second-to-last sector.
// A device image has the driver descriptor map in sector 0, the map entries from
// sector 1 (the HFS partition, the map itself over sectors 1-63, and the free sectors
// 64-95 before the volume) and the volume from sector 96 to the end.
#pragma once

#include <cstdint>
#include <string>

#include "format/medium_layout.h"

namespace ferry {

// Volumes this program lays out: 400 KiB to 4 GiB.
inline constexpr std::uint32_t kMinVolumeSectors = 800;
inline constexpr std::uint64_t kMaxVolumeSectors = 8388608;
// Where the volume starts on a device image.
inline constexpr std::uint32_t kDeviceVolumeStart = 96;
// The layout type of a volume laid out by these rules (no fixed structure images).
inline constexpr int kLayoutSized = 16;

enum class SizeVerdict { ok, too_small, too_large };

// The layout for a medium of `sectors` sectors (`device`: with the partition map). The
// three fixed media give their own layouts, also with `device` (a cartridge's layout has
// its map already; a 1.44 MB device image is laid out by the rules). A device image's
// volume starts at `device_start` (later than 96 when driver partitions go before it).
// Returns ok with `out` set, or why no volume can be made.
SizeVerdict sized_layout(std::uint64_t sectors, bool device, MediumLayout& out,
                         std::uint32_t device_start = kDeviceVolumeStart);

// The medium sizes this program formats, in words, for messages and help.
std::string sized_layout_limits();

}  // namespace ferry

// The three new-volume layouts as tables of sector writes, the runner that writes them
// with their progress, the master block stamp, and the volume creation entry.
#include "format/volume_create.h"

#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "format/desktop_leaf.h"
#include "format/structure_images.h"
#include "volume/bytes.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/hfs_names.h"
#include "volume/report.h"

namespace ferry {

namespace {

constexpr std::uint8_t kEmptyBootFill = 0xF6;  // the diskette's boot blocks stay empty
constexpr const char* kDefaultVolumeName = "Untitled";

// What one step of a layout writes into each of its sectors.
enum class Content {
  boot_fill,  // 0xF6 bytes
  zeros,
  image,      // a structure image
  stamped,    // a structure image with the dates and name stamped (master blocks)
  leaf,       // the catalog leaf built for the medium
};

struct LayoutStep {
  Content content;
  std::uint32_t first;
  std::uint32_t last;
  StructureImage image = StructureImage::master_block;
};

// The progress a layout shows: before its first write, after each written sector of a
// step (a value of -1 shows nothing), and at the end.
struct ProgressRule {
  int start;
  int (*after_sector)(std::size_t step, std::uint32_t sector);
  bool only_when_growing;
};

// Diskette: 1 to 80 per cent were the physical format's. Sectors 5, 10 ... 25 show 81 to
// 85, sectors 28, 32 ... 44 show 86 to 90, the structure steps 91 to 97.
int diskette_progress(std::size_t step, std::uint32_t sector) {
  switch (step) {
    case 0: return -1;
    case 1: return sector % 5 == 0 ? static_cast<int>(80 + sector / 5) : -1;
    case 2: return sector <= 44 && (sector - 28) % 4 == 0 ? static_cast<int>(86 + (sector - 28) / 4) : -1;
    default: return static_cast<int>(88 + step);
  }
}

// 44 MB: the zero runs show sector / 16 (step 0) and sector / 15 (steps 2 and 3).
int cartridge_44_progress(std::size_t step, std::uint32_t sector) {
  switch (step) {
    case 0: return static_cast<int>(sector / 16);
    case 2:
    case 3: return static_cast<int>(sector / 15);
    default: return -1;
  }
}

// 88 MB: the five zero runs show sector / 35.
int cartridge_88_progress(std::size_t step, std::uint32_t sector) {
  return step < 5 ? static_cast<int>(sector / 35) : -1;
}

using S = StructureImage;

constexpr LayoutStep kDisketteSteps[] = {
    {Content::boot_fill, 0, 1},
    {Content::zeros, 5, 25},            // extents tree nodes 1-21
    {Content::zeros, 28, 47},           // catalog tree nodes 2-21
    {Content::stamped, 2, 2, S::master_block},
    {Content::image, 3, 3, S::bitmap},
    {Content::image, 4, 4, S::extents_header},
    {Content::image, 26, 26, S::catalog_header},
    {Content::leaf, 27, 27},
    {Content::image, 48, 48, S::desktop_first},  // "Desktop" resource fork
    {Content::stamped, 2878, 2878, S::master_block},
};

constexpr LayoutStep kCartridge44Steps[] = {
    {Content::zeros, 4, 97},            // rest of the map area, the volume's boot blocks
    {Content::zeros, 100, 109},         // bitmap sectors 2-11
    {Content::zeros, 111, 785},         // extents tree nodes 1-675
    {Content::zeros, 788, 1461},        // catalog tree nodes 2-675
    {Content::image, 0, 0, S::driver_descriptor},
    {Content::image, 1, 1, S::map_entry_1},
    {Content::image, 2, 2, S::map_entry_2},
    {Content::image, 3, 3, S::map_entry_3},
    {Content::stamped, 98, 98, S::master_block},
    {Content::image, 99, 99, S::bitmap},
    {Content::image, 110, 110, S::extents_header},
    {Content::image, 786, 786, S::catalog_header},
    {Content::leaf, 787, 787},
    {Content::image, 1462, 1462, S::desktop_first},  // "Desktop DB"
    {Content::stamped, 86698, 86698, S::master_block},
};

constexpr LayoutStep kCartridge88Steps[] = {
    {Content::zeros, 4, 101},
    {Content::zeros, 104, 117},         // bitmap sectors 2-15
    {Content::zeros, 119, 1473},        // extents tree nodes 1-1355
    {Content::zeros, 1476, 2829},       // catalog tree nodes 2-1355
    {Content::zeros, 2831, 3485},       // the desktop files and what follows them
    {Content::image, 0, 0, S::driver_descriptor},
    {Content::image, 1, 1, S::map_entry_1},
    {Content::image, 2, 2, S::map_entry_2},
    {Content::image, 3, 3, S::map_entry_3},
    {Content::stamped, 102, 102, S::master_block},
    {Content::image, 103, 103, S::bitmap},
    {Content::image, 118, 118, S::extents_header},
    {Content::image, 1474, 1474, S::catalog_header},
    {Content::leaf, 1475, 1475},
    {Content::image, 2830, 2830, S::desktop_first},  // "Desktop DB"
    {Content::image, 3486, 3486, S::cleared_tail},
    {Content::stamped, 173454, 173454, S::master_block},
};

struct LayoutPlan {
  const MediumLayout& medium;
  std::span<const LayoutStep> steps;
  ProgressRule progress;
};

const LayoutPlan kDisketteplan{kDisketteLayout, kDisketteSteps, {81, diskette_progress, false}};
const LayoutPlan kCartridge44Plan{kCartridge44Layout, kCartridge44Steps, {0, cartridge_44_progress, true}};
const LayoutPlan kCartridge88Plan{kCartridge88Layout, kCartridge88Steps, {0, cartridge_88_progress, true}};

// Fills `sector` with what `step` writes there.
void fill_sector(const MediumLayout& m, const LayoutStep& step, const char* name, std::uint8_t* sector) {
  switch (step.content) {
    case Content::boot_fill: std::memset(sector, kEmptyBootFill, kSectorSize); break;
    case Content::zeros: std::memset(sector, 0, kSectorSize); break;
    case Content::image: load_structure_image(m.type, step.image, sector); break;
    case Content::stamped:
      load_structure_image(m.type, step.image, sector);
      stamp_master_block(sector, name);
      break;
    case Content::leaf:
      if (m.partitioned) {
        desktop_leaf_cartridge(sector, name, m.type == kLayoutCartridge88 ? 88 : 44);
      } else {
        desktop_leaf_diskette(sector, name);
      }
      break;
  }
}

// Sectors of a layout gathered for one transfer: consecutive in the layout's order and
// on the disk, with the (step, sector) of each for its progress.
struct SectorBatch {
  static constexpr std::uint32_t kMaxSectors = 128;
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kMaxSectors * kSectorSize);
  std::vector<std::pair<std::size_t, std::uint32_t>> sectors;
};

int run_layout(VolumeState& vs, const LayoutPlan& plan, const char* given_name) {
  ReportState* rs = vs.report;
  ForkSelector saved_selector = rs != nullptr ? rs->fork_selector : ForkSelector::resource;
  if (rs != nullptr) rs->fork_selector = ForkSelector::percentage;

  char name[kMaxNameLength + 1];
  layout_volume_name(given_name, name);

  int shown = plan.progress.start;
  progress_report(rs, static_cast<std::uint32_t>(shown));
  auto written = [&](std::size_t step, std::uint32_t s) {
    int value = plan.progress.after_sector(step, s);
    if (value < 0 || (plan.progress.only_when_growing && value <= shown)) return;
    shown = value;
    progress_report(rs, static_cast<std::uint32_t>(value));
  };
  // Writes the gathered sectors in one transfer; when that fails, one by one, so that
  // exactly the sectors before the failing one are written. 0 or -1.
  SectorBatch batch;
  auto send = [&]() {
    const std::size_t n = batch.sectors.size();
    if (n == 0) return 0;
    const std::uint32_t first = batch.sectors.front().second;
    const bool whole = n > 1 && disk_io(vs, 0, first, static_cast<std::uint32_t>(n), batch.data.data()) ==
                                    static_cast<std::int32_t>(n * kSectorSize);
    for (std::size_t k = 0; k < n; ++k) {
      if (!whole && disk_io(vs, 0, first + static_cast<std::uint32_t>(k), 1,
                            batch.data.data() + k * kSectorSize) != static_cast<std::int32_t>(kSectorSize))
        return -1;
      written(batch.sectors[k].first, batch.sectors[k].second);
    }
    batch.sectors.clear();
    return 0;
  };
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const LayoutStep& step = plan.steps[i];
    for (std::uint32_t s = step.first; s <= step.last; ++s) {
      const std::size_t n = batch.sectors.size();
      if (n > 0 && (n == SectorBatch::kMaxSectors || s != batch.sectors.back().second + 1) && send() != 0)
        return -1;
      fill_sector(plan.medium, step, name, batch.data.data() + batch.sectors.size() * kSectorSize);
      batch.sectors.emplace_back(i, s);
    }
  }
  if (send() != 0) return -1;
  progress_report(rs, 100);
  if (rs != nullptr) rs->fork_selector = saved_selector;
  return 0;
}

}  // namespace

void layout_volume_name(const char* name, char* out) {
  char hfs[kMaxNameLength + 1];
  mac_name_from(name == nullptr ? "" : name, hfs);
  hfs[mdb::kVolumeNameMax] = '\0';
  std::strcpy(out, hfs[0] != '\0' ? hfs : kDefaultVolumeName);
}

void stamp_master_block(std::uint8_t* buffer, const char* name) {
  std::uint32_t now = mac_time_now();
  put_be32(buffer + mdb::kCreateDate, now);
  put_be32(buffer + mdb::kModifyDate, now);
  std::memset(buffer + mdb::kVolumeName, 0, mdb::kVolumeNameMax + 1);
  cstr_to_pstr(name == nullptr ? "" : name, buffer + mdb::kVolumeName, mdb::kVolumeNameMax + 1);
}

int layout_diskette(VolumeState& vs, const char* name) { return run_layout(vs, kDisketteplan, name); }
int layout_cartridge_44(VolumeState& vs, const char* name) {
  return run_layout(vs, kCartridge44Plan, name);
}
int layout_cartridge_88(VolumeState& vs, const char* name) {
  return run_layout(vs, kCartridge88Plan, name);
}

int hfs_create_volume(VolumeState& vs, int type, const char* name) {
  if (vs.report != nullptr && vs.report->sink != nullptr)
    vs.report->sink->stage_message(type == kLayoutCartridge44 || type == kLayoutCartridge88
                                       ? "Creating Mac cartridge logical structure..."
                                       : "Creating Mac diskette logical structure...");
  const char* used = name == nullptr || name[0] == '\0' ? kDefaultVolumeName : name;
  activity_reset(vs.report);
  int result = -1;
  switch (type) {
    case kLayoutDiskette: result = layout_diskette(vs, used); break;
    case kLayoutCartridge44: result = layout_cartridge_44(vs, used); break;
    case kLayoutCartridge88: result = layout_cartridge_88(vs, used); break;
    default: break;
  }
  if (result != 0) {
    message_box(vs.report, "Can not transfer system", MsgButtons::ok, MsgIcon::stop);
    return -1;
  }
  return 0;
}

}  // namespace ferry

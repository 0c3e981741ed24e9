// The sector writes of a volume laid out by the sizing rules, gathered into runs of
// consecutive sectors and written with the progress they make.
#include "format/sized_volume.h"

#include <cstring>
#include <vector>

#include "format/desktop_leaf.h"
#include "format/structure_images.h"
#include "format/volume_create.h"
#include "volume/disk_io.h"
#include "volume/hfs_format.h"
#include "volume/report.h"

namespace ferry {

namespace {

// Writes the structures of a new volume to the current drive. The layout is first turned into a
// list of sector ranges in ascending order; each sector's content is then made in a buffer that
// collects neighbouring sectors, and a full buffer or a gap in the numbers sends it to the disk.
// The same list gives the total for the percentage. The outer entry point adds the status line and
// the error box.
constexpr std::uint32_t kRunSectors = 128;

enum class Fill { zeros, image, stamped, leaf };

// Both ends are inclusive. The image counts only for the image and stamped fills; the others leave
// it at its default.
struct Write {
  std::uint32_t first;
  std::uint32_t last;
  Fill fill;
  StructureImage image = StructureImage::master_block;
};

// Every write of the layout, in order of sector number.
std::vector<Write> plan_writes(const MediumLayout& m) {
  std::vector<Write> w;
  const std::uint32_t v = m.volume_start;
  if (m.partitioned) {
    w.push_back({0, 0, Fill::image, StructureImage::driver_descriptor});
    w.push_back({1, 1, Fill::image, StructureImage::map_entry_1});
    w.push_back({2, 2, Fill::image, StructureImage::map_entry_2});
    w.push_back({3, 3, Fill::image, StructureImage::map_entry_3});
    w.push_back({4, v - 1, Fill::zeros});
  }
  w.push_back({v, v + 1, Fill::zeros});  // boot blocks
  w.push_back({m.master_block_sector(), m.master_block_sector(), Fill::stamped, StructureImage::master_block});
  const std::uint32_t bitmap = v + m.bitmap_start();
  w.push_back({bitmap, bitmap, Fill::image, StructureImage::bitmap});
  // Zeros are enough here: the trees and desktop files take under 1,200 blocks by the sizing
  // rules, and the first bitmap sector covers 4,096.
  if (m.bitmap_sectors > 1) w.push_back({bitmap + 1, bitmap + m.bitmap_sectors - 1u, Fill::zeros});
  const std::uint32_t ext = m.block_sector(m.extents_file.first);
  w.push_back({ext, ext, Fill::image, StructureImage::extents_header});
  w.push_back({ext + 1, ext + m.tree_nodes(m.extents_file) - 1, Fill::zeros});
  const std::uint32_t cat = m.block_sector(m.catalog_file.first);
  w.push_back({cat, cat, Fill::image, StructureImage::catalog_header});
  // Node 1 has to be the leaf, because the catalog header image names it as root and as first and
  // last leaf.
  w.push_back({cat + 1, cat + 1, Fill::leaf});
  // A tree of two nodes has nothing left to clear, and the range would end before it starts.
  if (m.tree_nodes(m.catalog_file) > 2)
    w.push_back({cat + 2, cat + m.tree_nodes(m.catalog_file) - 1, Fill::zeros});
  for (int i = 0; i < m.desktop_count; ++i) {
    const DesktopFileLayout& d = m.desktop[i];
    const std::uint32_t first = m.block_sector(d.blocks.first);
    const std::uint32_t sectors = d.blocks.count * m.sectors_per_block();
    std::uint32_t zeros_from = first;
    // Only the first desktop file opens with a prepared sector; "Desktop DF" is zeros throughout.
    if (i == 0) {
      w.push_back({first, first, Fill::image, StructureImage::desktop_first});
      ++zeros_from;
    }
    if (zeros_from < first + sectors) w.push_back({zeros_from, first + sectors - 1, Fill::zeros});
  }
  const std::uint32_t alt = m.alternate_master_sector();
  w.push_back({alt, alt, Fill::stamped, StructureImage::master_block});
  return w;
}

void fill(const MediumLayout& m, const Write& step, const char* name, std::uint8_t* sector) {
  switch (step.fill) {
    case Fill::zeros: std::memset(sector, 0, kSectorSize); break;
    case Fill::image: build_structure_image(m, step.image, sector); break;
    // The image carries no volume name, so it is stamped in afterwards, the same way for the
    // master block and its alternate.
    case Fill::stamped:
      build_structure_image(m, step.image, sector);
      stamp_master_block(sector, name);
      break;
    case Fill::leaf: desktop_leaf_for_layout(sector, name, m); break;
  }
}

}  // namespace

int layout_sized(VolumeState& vs, const MediumLayout& m, const char* given_name) {
  ReportState* rs = vs.report;
  const ForkSelector saved_selector = rs != nullptr ? rs->fork_selector : ForkSelector::resource;
  if (rs != nullptr) rs->fork_selector = ForkSelector::percentage;
  char name[kMaxNameLength + 1];
  layout_volume_name(given_name, name);

  const std::vector<Write> writes = plan_writes(m);
  std::uint64_t all = 0;
  // The plan always holds the boot blocks, so the total cannot be zero when the percentage divides
  // by it.
  for (const Write& w : writes) all += w.last - w.first + 1u;
  std::uint64_t done = 0;
  std::uint32_t shown = 0;
  progress_report(rs, 0);

  std::vector<std::uint8_t> run(kRunSectors * kSectorSize);
  std::uint32_t run_first = 0;
  std::uint32_t run_count = 0;
  // Writes the collected run and empties it. Anything but the full byte count from disk_io is a
  // failure, a short write included.
  auto send = [&]() {
    if (run_count == 0) return true;
    if (disk_io(vs, 0, run_first, run_count, run.data()) !=
        static_cast<std::int32_t>(run_count * kSectorSize))
      return false;
    done += run_count;
    run_count = 0;
    const std::uint32_t percent = static_cast<std::uint32_t>(done * 100 / all);
    // Reports only a rising whole number, so several runs within one per cent give one report.
    if (percent > shown) {
      shown = percent;
      progress_report(rs, percent);
    }
    return true;
  };
  for (const Write& w : writes) {
    for (std::uint32_t s = w.first; s <= w.last; ++s) {
      // A bare volume of 800 sectors fills sectors 0 to 38 as one run; the alternate master block
      // at 798 does not follow on, so that run is sent first and 798 starts a new one.
      if (run_count > 0 && (run_count == kRunSectors || s != run_first + run_count) && !send()) return -1;
      if (run_count == 0) run_first = s;
      fill(m, w, name, run.data() + std::size_t{run_count} * kSectorSize);
      ++run_count;
    }
  }
  // The loop sends a run only when another sector is waiting, so the last one, with the alternate
  // master block, is still in the buffer here.
  if (!send()) return -1;
  if (shown < 100) progress_report(rs, 100);
  if (rs != nullptr) rs->fork_selector = saved_selector;
  return 0;
}

int hfs_create_sized_volume(VolumeState& vs, const MediumLayout& m, const char* name) {
  // The partition map decides too: a device image of 2,880 sectors gets the cartridge wording.
  if (vs.report != nullptr && vs.report->sink != nullptr)
    vs.report->sink->stage_message(m.medium_sectors <= 2880 && !m.partitioned
                                       ? "Creating Mac diskette logical structure..."
                                       : "Creating Mac cartridge logical structure...");
  activity_reset(vs.report);
  // Runs sent before a failed write stay on the medium; nothing is rolled back.
  if (layout_sized(vs, m, name) != 0) {
    message_box(vs.report, "Can not transfer system", MsgButtons::ok, MsgIcon::stop);
    return -1;
  }
  return 0;
}

}  // namespace ferry

// ferry IMAGE info [-v]: the volume's name, total sectors and free sectors, through the
// engine's typed interface;
// with -v a second line with the block size, the allocation blocks, where the volume
// lies and what holds it.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "engine/volume.h"
#include "host/drives.h"
#include "volume/image_disk.h"

namespace ferry {

namespace {

constexpr std::uint16_t kProbeDrive = kFirstCartridgeDrive;

// What holds the sectors: a raw image or device, a DiskCopy 4.2 image, or one inside a
// MacBinary file.
std::string container_of(const std::string& path) {
  struct stat st {};
  const bool device = ::stat(path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
  ImageDisk probe;
  probe.map_drive(kProbeDrive, path, ImageAccess::read_only);
  std::optional<DiskCopyImage> dc = probe.diskcopy(kProbeDrive);
  if (dc) return dc->macbinary ? "container MacBinary-wrapped DiskCopy 4.2" : "container DiskCopy 4.2";
  return device ? "container raw device" : "container raw";
}

// The engine's failure as ferry shows it: the volume's own report as it is, any other
// failure after "ferry: ". An image replaced under the run has said so already.
int show_failure(CliContext& ctx, const engine::Error& e) {
  if (e.fault == engine::Fault::replaced) return kExitFailure;
  if (e.fault == engine::Fault::busy)
    return ctx.fail(e.message + "; nothing was done (--wait waits until it is free)");
  if (e.code != 0) {
    std::fprintf(stderr, "%s\n", e.message.c_str());
    return kExitFailure;
  }
  return ctx.fail(e.message);
}

int run_info(CliContext& ctx, bool verbose) {
  engine::OpenOptions open;
  open.partition = ctx.options.partition;
  open.wait = ctx.options.wait;
  // Warnings on the way (a DiskCopy checksum that does not match) go to standard error.
  open.on_message = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  auto volume = engine::Volume::open(ctx.options.image, open);
  if (!volume) return show_failure(ctx, volume.error());
  const engine::Result<engine::VolumeInfo> info = (*volume)->info();
  if (!info) return show_failure(ctx, info.error());
  std::printf("%s\t%u\t%u\n", ctx.shown(info->name).c_str(), static_cast<unsigned>(info->total_sectors),
              static_cast<unsigned>(info->free_sectors));
  if (!verbose) return kExitOk;
  std::string where = info->partition_start > 0
                          ? "partition " + std::to_string(ctx.options.partition) + " from sector " +
                                std::to_string(info->partition_start)
                          : "bare volume from sector 0";
  std::printf("block size %u\t%u allocation blocks\t%s\t%s%s\n", static_cast<unsigned>(info->block_size),
              static_cast<unsigned>(info->allocation_blocks), where.c_str(),
              container_of(ctx.options.image).c_str(),
              info->wraps_hfs_plus
                  ? "\tan HFS wrapper: the real volume is HFS Plus inside, which ferry does not read"
                  : "");
  return kExitOk;
}

}  // namespace

void add_info_verb(CLI::App& app, CliContext& ctx) {
  auto verbose = std::make_shared<bool>(false);
  CLI::App* sub = app.add_subcommand(
      "info", "print one line: the volume name, a tab, its size in 512-byte sectors, a tab, "
              "its free sectors; with -v a second line: the allocation block size, the number "
              "of allocation blocks, the partition and its first sector (or a bare volume), "
              "the container (raw, DiskCopy 4.2, MacBinary-wrapped DiskCopy 4.2), and whether "
              "the volume is an HFS wrapper around an HFS Plus volume");
  sub->add_flag("-v,--verbose", *verbose, "add the second line");
  sub->callback([&ctx, verbose] { ctx.exit_code = run_info(ctx, *verbose); });
}

}  // namespace ferry

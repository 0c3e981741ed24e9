// ferry IMAGE info [-v]: the volume's name, total sectors and free sectors, through the
// engine's typed interface;
// with -v a second line with the block size, the allocation blocks, where the volume
// lies and what holds it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "engine/volume.h"

namespace ferry {

namespace {

// What holds the sectors, as the second line names it.
const char* container_text(engine::Volume::Container c) {
  switch (c) {
    case engine::Volume::Container::macbinary_diskcopy: return "container MacBinary-wrapped DiskCopy 4.2";
    case engine::Volume::Container::diskcopy: return "container DiskCopy 4.2";
    case engine::Volume::Container::device: return "container raw device";
    case engine::Volume::Container::raw: break;
  }
  return "container raw";
}

int run_info(CliContext& ctx, bool verbose) {
  // Warnings on the way (a DiskCopy checksum that does not match) go to standard error.
  if (int status = ctx.open_volume(OpenMode::read_only)) return status;
  const engine::Result<engine::VolumeInfo> info = ctx.mac().info();
  if (!info) return ctx.report(info.error());
  std::printf("%s\t%u\t%u\n", ctx.shown(info->name).c_str(), static_cast<unsigned>(info->total_sectors),
              static_cast<unsigned>(info->free_sectors));
  if (!verbose) return kExitOk;
  std::string where = info->partition_start > 0
                          ? "partition " + std::to_string(ctx.options.partition) + " from sector " +
                                std::to_string(info->partition_start)
                          : "bare volume from sector 0";
  std::printf("block size %u\t%u allocation blocks\t%s\t%s%s\n", static_cast<unsigned>(info->block_size),
              static_cast<unsigned>(info->allocation_blocks), where.c_str(),
              container_text(ctx.mac().container()),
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

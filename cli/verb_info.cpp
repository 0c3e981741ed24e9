// ferry IMAGE info [-v]: the volume's name, total sectors and free sectors (command v);
// with -v a second line with the block size, the allocation blocks, where the volume
// lies and what holds it.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "volume/bytes.h"
#include "volume/foreign_medium.h"
#include "volume/hfs_format.h"
#include "volume/image_disk.h"

namespace ferry {

namespace {

constexpr std::uint16_t kProbeDrive = 0x80;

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

int run_info(CliContext& ctx, bool verbose) {
  if (int status = ctx.open(OpenMode::read_only)) return status;
  CommandArgs v;
  const std::int16_t r = ctx.command('v', v);
  if (r < 0) return ctx.report_failure('v', r);
  std::printf("%s\t%u\t%u\n", ctx.shown(v.name).c_str(), static_cast<unsigned>(v.value1),
              static_cast<unsigned>(v.value2));
  if (!verbose) return kExitOk;
  const VolumeState& vs = ctx.volume();
  std::string where = vs.partition_start > 0
                          ? "partition " + std::to_string(ctx.options.partition) + " from sector " +
                                std::to_string(vs.partition_start)
                          : "bare volume from sector 0";
  std::printf("block size %u\t%u allocation blocks\t%s\t%s%s\n", static_cast<unsigned>(vs.block_size),
              static_cast<unsigned>(be16(vs.mdb.data() + mdb::kTotalBlocks)), where.c_str(),
              container_of(ctx.options.image).c_str(),
              hfs_wraps_hfs_plus(vs)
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

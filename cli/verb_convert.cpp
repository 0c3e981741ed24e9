// ferry IMAGE convert --to volume|device|diskcopy|raw OUT [--driver-from IMAGE]: writes
// the image's volume in another container: a device image's HFS partition out as a bare
// volume, a bare volume into a device image (partition map, and drivers from another
// device image), a raw diskette into a DiskCopy 4.2 image and a DiskCopy image back to
// raw sectors. OUT is written into a temporary file beside it and renamed into place, so
// that it is written completely or not at all.
#include <CLI/CLI.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "engine/volume.h"

namespace ferry {

namespace {

struct ConvertOptions {
  std::string to;
  std::string out;
  std::string driver_from;
};

int run_convert(CliContext& ctx, const ConvertOptions& opts) {
  const std::string& path = ctx.options.image;
  struct stat in {}, out {};
  if (::stat(path.c_str(), &in) != 0) return ctx.fail(path + ": " + std::strerror(errno));
  if (::stat(opts.out.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    return ctx.fail(opts.out + ": is the image itself; give another file", kExitUsage);
  if (!opts.driver_from.empty() && opts.to != "device")
    return ctx.fail("--driver-from goes with --to device", kExitUsage);
  engine::ConvertRequest request;
  request.to = opts.to == "device"     ? engine::ImageKind::device
               : opts.to == "diskcopy" ? engine::ImageKind::diskcopy
               : opts.to == "raw"      ? engine::ImageKind::raw
                                       : engine::ImageKind::bare_volume;
  request.out = opts.out;
  request.driver_from = opts.driver_from;
  request.partition = ctx.options.partition;
  const engine::Result<std::string> made = engine::convert(path, request);
  if (!made) return ctx.fail(made.error().message, made.error().fault == engine::Fault::usage ? kExitUsage : kExitFailure);
  std::printf("%s: %s\n", opts.out.c_str(), made->c_str());
  return kExitOk;
}

}  // namespace

void add_convert_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<ConvertOptions>();
  CLI::App* sub = app.add_subcommand(
      "convert",
      "write the image's HFS volume into OUT in another container, IMAGE unchanged: --to volume "
      "takes a device image's HFS partition (see --partition) out as a bare volume; --to device "
      "puts a bare volume into a device image (driver descriptor map, Apple partition map, the "
      "volume in partition 1; with --driver-from the driver partitions of another device image, "
      "without it no driver: emulators mount it, a real Mac needs one); --to diskcopy makes a raw "
      "400K, 800K or 1.44 MB diskette a DiskCopy 4.2 image; --to raw gives a DiskCopy image's "
      "sectors. OUT is written completely or not at all");
  sub->add_option("--to", opts->to, "volume, device, diskcopy or raw")
      ->required()
      ->check(CLI::IsMember({"volume", "device", "diskcopy", "raw"}));
  sub->add_option("OUT", opts->out, "the file to write (replaced when it exists)")->required();
  sub->add_option("--driver-from", opts->driver_from,
                  "a device image whose Apple_Driver partitions and descriptor map entries are "
                  "copied (with --to device)");
  sub->callback([&ctx, opts] { ctx.exit_code = run_convert(ctx, *opts); });
}

}  // namespace ferry

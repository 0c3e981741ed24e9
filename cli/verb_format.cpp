// ferry IMAGE format [--medium floppy|44mb|88mb] [--name NAME]: lays a new Mac volume on
// the image through the same format operation as the window's format dialog, making the
// image at the medium's size first when it is missing or smaller.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_context.h"
#include "cli/console_report.h"
#include "format/format_disk.h"
#include "format/medium_layout.h"
#include "format/volume_create.h"
#include "volume/image_disk.h"
#include "volume/report.h"

namespace ferry {

namespace {

constexpr std::uint16_t kDisketteDrive = 0;
constexpr std::uint16_t kCartridgeDrive = 0x80;

struct MediumChoice {
  const char* label;       // as the summary names it
  std::uint32_t sectors;
  std::uint16_t drive;
};

const MediumChoice kFloppy{"1.44 MB diskette", kDisketteSectors, kDisketteDrive};
const MediumChoice kCart44{"44 MB cartridge", kCartridge44Sectors, kCartridgeDrive};
const MediumChoice kCart88{"88 MB cartridge", kCartridge88Sectors, kCartridgeDrive};

struct FormatOptions {
  std::string medium;  // empty: from the image's size
  std::string name;
};

// What the image holds now: whether it exists, its size, whether it is a device.
struct ImageFacts {
  bool exists = false;
  bool device = false;
  std::uint64_t bytes = 0;
};

std::optional<ImageFacts> look_at(CliContext& ctx, const std::string& path) {
  ImageFacts f;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return f;
    ctx.fail(path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    ctx.fail(path + ": is a folder, not a disk image");
    return std::nullopt;
  }
  f.exists = true;
  f.device = S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
  if (f.device) {
    // A device tells its size through the drive.
    ImageDisk probe;
    probe.map_drive(kCartridgeDrive, path, ImageAccess::read_only);
    f.bytes = std::uint64_t{probe.sector_count(kCartridgeDrive)} * 512;
  } else {
    f.bytes = static_cast<std::uint64_t>(st.st_size);
  }
  return f;
}

// The medium an existing image's size says; a size no medium has is formatted on the
// cartridge drive, where the format refuses it with its own message. Anything up to a
// diskette's size is a diskette, which the physical format brings to its full size.
MediumChoice medium_of_size(std::uint64_t bytes) {
  const std::uint64_t sectors = bytes / 512;
  if (sectors == kCartridge44Sectors) return kCart44;
  if (sectors == kCartridge88Sectors) return kCart88;
  if (bytes <= std::uint64_t{kDisketteSectors} * 512) return kFloppy;
  return MediumChoice{"cartridge", static_cast<std::uint32_t>(sectors), kCartridgeDrive};
}

// Creates the image or extends it to the medium's size. A diskette image is only
// created: its physical format writes every track.
int prepare_image(CliContext& ctx, const std::string& path, const ImageFacts& facts,
                  const MediumChoice& medium) {
  if (facts.device) return kExitOk;
  const std::uint64_t wanted = medium.drive == kDisketteDrive ? 0 : std::uint64_t{medium.sectors} * 512;
  if (facts.exists && facts.bytes >= wanted) return kExitOk;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return ctx.fail(path + ": " + std::strerror(errno));
  int rc = wanted > facts.bytes ? ::ftruncate(fd, static_cast<off_t>(wanted)) : 0;
  int saved = errno;
  ::close(fd);
  if (rc != 0) return ctx.fail(path + ": " + std::strerror(saved));
  return kExitOk;
}

int run_format(CliContext& ctx, const FormatOptions& opts) {
  const std::string& path = ctx.options.image;
  std::optional<ImageFacts> facts = look_at(ctx, path);
  if (!facts) return kExitFailure;

  static const std::map<std::string, MediumChoice> kByName = {
      {"floppy", kFloppy}, {"44mb", kCart44}, {"88mb", kCart88}};
  MediumChoice medium = kFloppy;
  if (!opts.medium.empty()) {
    medium = kByName.at(opts.medium);
    const std::uint64_t size = std::uint64_t{medium.sectors} * 512;
    if (facts->exists && !facts->device && facts->bytes > size) {
      return ctx.fail(path + ": is " + std::to_string(facts->bytes) + " bytes, larger than a " +
                      medium.label + " (" + std::to_string(size) +
                      " bytes); it is not cut down, give another image");
    }
  } else if (facts->exists) {
    medium = medium_of_size(facts->bytes);
  }

  std::optional<std::string> name = ctx.to_mac(opts.name);
  if (!name) return kExitUsage;
  if (int status = prepare_image(ctx, path, *facts, medium)) return status;

  ImageDisk disk;
  ConsoleSink sink;
  ReportState rs;
  rs.sink = &sink;
  VolumeState vs;
  vs.disk = &disk;
  vs.report = &rs;
  vs.drive = medium.drive;
  disk.map_drive(medium.drive, path, ImageAccess::read_write);

  const int result = format_with_label(vs, name->c_str());
  sink.finish_progress();
  if (disk.sync() != 0) return ctx.fail(path + ": the new volume could not be written out");
  if (result != 0) return kExitFailure;
  // The name as the volume got it.
  char given[kMaxNameLength + 1];
  layout_volume_name(name->substr(0, kFormatLabelMax).c_str(), given);
  std::printf("%s: new %s \"%s\"\n", path.c_str(), medium.label, ctx.from_mac(given).c_str());
  return kExitOk;
}

}  // namespace

void add_format_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<FormatOptions>();
  CLI::App* sub = app.add_subcommand(
      "format",
      "lay a new, empty Mac volume on the image (all data on it is lost): a 1.44 MB diskette, "
      "or a 44 MB or 88 MB cartridge with an Apple partition map. A missing image is made at "
      "the medium's size; an existing one is formatted as the medium its size says");
  sub->add_option("--medium", opts->medium, "floppy, 44mb or 88mb (default: from the image's size, "
                                            "floppy for a new image)")
      ->check(CLI::IsMember({"floppy", "44mb", "88mb"}));
  sub->add_option("--name", opts->name,
                  "the volume name (default \"Untitled\"); the first 26 characters are used, "
                  "':' becomes '_'");
  sub->callback([&ctx, opts] { ctx.exit_code = run_format(ctx, *opts); });
}

}  // namespace ferry

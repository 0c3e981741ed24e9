// ferry IMAGE format [--medium floppy|44mb|88mb] [--name NAME] [--diskcopy]: lays a new
// Mac volume on the image through the same format operation as the window's format
// dialog, making the image at the medium's size first when it is missing or smaller (or,
// with --diskcopy, a new DiskCopy 4.2 file). An existing DiskCopy image keeps its size.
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
#include "volume/diskcopy_image.h"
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
  bool diskcopy = false;  // write a new DiskCopy 4.2 file
};

// What the image holds now: whether it exists, its size, whether it is a device, and
// the sectors of a DiskCopy image.
struct ImageFacts {
  bool exists = false;
  bool device = false;
  std::uint64_t bytes = 0;
  std::optional<std::uint32_t> diskcopy_sectors;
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
  // A device tells its size through the drive, and so does a DiskCopy image.
  ImageDisk probe;
  probe.map_drive(kCartridgeDrive, path, ImageAccess::read_only);
  if (f.device) {
    f.bytes = std::uint64_t{probe.sector_count(kCartridgeDrive)} * 512;
  } else {
    f.bytes = static_cast<std::uint64_t>(st.st_size);
    if (probe.diskcopy(kCartridgeDrive)) f.diskcopy_sectors = probe.sector_count(kCartridgeDrive);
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

// The medium of an existing DiskCopy image, by its sector count; nullopt for a count
// no medium has (a DiskCopy image cannot be resized to one).
std::optional<MediumChoice> medium_of_diskcopy(std::uint32_t sectors) {
  if (sectors == kDisketteSectors) return kFloppy;
  if (sectors == kCartridge44Sectors) return kCart44;
  if (sectors == kCartridge88Sectors) return kCart88;
  return std::nullopt;
}

// Creates the image or extends it to the medium's size. A diskette image is only
// created: its physical format writes every track. A DiskCopy image keeps its size.
int prepare_image(CliContext& ctx, const std::string& path, const ImageFacts& facts,
                  const MediumChoice& medium) {
  if (facts.device || facts.diskcopy_sectors) return kExitOk;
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

// The refusal of an image larger than the medium: it is not cut down.
int refuse_larger(CliContext& ctx, std::uint64_t bytes, const char* label, std::uint64_t size) {
  return ctx.fail(ctx.options.image + ": is " + std::to_string(bytes) + " bytes, larger than a " +
                  label + " (" + std::to_string(size) +
                  " bytes); it is not cut down, give another image");
}

// The medium to format: the one asked for, else the one the image's size (or a DiskCopy
// image's sector count) says. Returns 0, or the exit status after a message.
int choose_medium(CliContext& ctx, const FormatOptions& opts, const ImageFacts& facts,
                  MediumChoice& medium) {
  static const std::map<std::string, MediumChoice> kByName = {
      {"floppy", kFloppy}, {"44mb", kCart44}, {"88mb", kCart88}};
  const std::string& path = ctx.options.image;
  medium = kFloppy;
  if (opts.diskcopy) {
    if (!opts.medium.empty() && opts.medium != "floppy")
      return ctx.fail("--diskcopy makes 1.44 MB diskette images only", kExitUsage);
    if (facts.device) return ctx.fail(path + ": a device cannot be made a DiskCopy image");
    const std::uint64_t size = diskcopy::kHeaderSize + std::uint64_t{kDisketteSectors} * 512;
    if (facts.exists && !facts.diskcopy_sectors && facts.bytes > size)
      return refuse_larger(ctx, facts.bytes, "DiskCopy 4.2 diskette image", size);
    return kExitOk;
  }
  if (!opts.medium.empty()) {
    medium = kByName.at(opts.medium);
    const std::uint64_t size = std::uint64_t{medium.sectors} * 512;
    if (facts.diskcopy_sectors && *facts.diskcopy_sectors != medium.sectors) {
      return ctx.fail(path + ": is a DiskCopy image of " + std::to_string(*facts.diskcopy_sectors) +
                      " sectors, not a " + medium.label + " (" + std::to_string(medium.sectors) +
                      " sectors); a DiskCopy image keeps its size");
    }
    if (facts.exists && !facts.device && !facts.diskcopy_sectors && facts.bytes > size)
      return refuse_larger(ctx, facts.bytes, medium.label, size);
  } else if (facts.diskcopy_sectors) {
    std::optional<MediumChoice> held = medium_of_diskcopy(*facts.diskcopy_sectors);
    if (!held) {
      return ctx.fail(path + ": is a DiskCopy image of " + std::to_string(*facts.diskcopy_sectors) +
                      " sectors, which is no medium ferry formats (a 1.44 MB diskette of " +
                      std::to_string(kDisketteSectors) + " sectors, a 44 MB or 88 MB cartridge)");
    }
    medium = *held;
  } else if (facts.exists) {
    medium = medium_of_size(facts.bytes);
  }
  return kExitOk;
}

int run_format(CliContext& ctx, const FormatOptions& opts) {
  const std::string& path = ctx.options.image;
  // An existing image is locked before it is looked at, a new one once it is made.
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  if (existed)
    if (int status = ctx.lock_image(path, OpenMode::read_write)) return status;
  std::optional<ImageFacts> facts = look_at(ctx, path);
  if (!facts) return kExitFailure;
  MediumChoice medium = kFloppy;
  if (int status = choose_medium(ctx, opts, *facts, medium)) return status;

  std::optional<std::string> name = ctx.to_mac(opts.name);
  if (!name) return kExitUsage;
  // The name as the volume gets it.
  char given[kMaxNameLength + 1];
  layout_volume_name(name->substr(0, kFormatLabelMax).c_str(), given);
  const bool diskcopy = opts.diskcopy || facts->diskcopy_sectors.has_value();
  if (opts.diskcopy) {
    // A new DiskCopy file named as the volume; the format then writes every sector of it.
    if (diskcopy_create(path, given, kDisketteSectors) != 0)
      return ctx.fail(path + ": the DiskCopy image could not be made: " + std::strerror(errno));
  } else if (int status = prepare_image(ctx, path, *facts, medium)) {
    return status;
  }
  if (!existed)
    if (int status = ctx.lock_image(path, OpenMode::read_write)) return status;

  ImageDisk disk;
  // The format is one command: the image is looked at once, not for every sector.
  disk.look_on_request(true);
  disk.begin_batch();
  ConsoleSink sink;
  ReportState rs;
  rs.sink = &sink;
  disk.set_report(&rs);
  VolumeState vs;
  vs.disk = &disk;
  vs.report = &rs;
  vs.drive = medium.drive;
  disk.map_drive(medium.drive, path, ImageAccess::read_write);

  const int result = format_with_label(vs, name->c_str());
  sink.finish_progress();
  if (disk.sync() != 0) return ctx.fail(path + ": the new volume could not be written out");
  if (result != 0) return kExitFailure;
  std::printf("%s: new %s%s \"%s\"\n", path.c_str(), medium.label,
              diskcopy ? " (DiskCopy 4.2 image)" : "", ctx.from_mac(given).c_str());
  return kExitOk;
}

}  // namespace

void add_format_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<FormatOptions>();
  CLI::App* sub = app.add_subcommand(
      "format",
      "lay a new, empty Mac volume on the image (all data on it is lost): a 1.44 MB diskette, "
      "or a 44 MB or 88 MB cartridge with an Apple partition map. A missing image is made at "
      "the medium's size; an existing one is formatted as the medium its size says (a "
      "DiskCopy 4.2 image: its sector count); with --diskcopy a new DiskCopy 4.2 diskette image");
  sub->add_option("--medium", opts->medium, "floppy, 44mb or 88mb (default: from the image's size, "
                                            "floppy for a new image)")
      ->check(CLI::IsMember({"floppy", "44mb", "88mb"}));
  sub->add_option("--name", opts->name,
                  "the volume name (default \"Untitled\"); the first 26 characters are used, "
                  "':' becomes '_'");
  sub->add_flag("--diskcopy", opts->diskcopy,
                "write the new 1.44 MB diskette volume as a new DiskCopy 4.2 image file, "
                "replacing IMAGE (without it, an existing DiskCopy image is formatted in place "
                "and stays one)");
  sub->callback([&ctx, opts] { ctx.exit_code = run_format(ctx, *opts); });
}

}  // namespace ferry

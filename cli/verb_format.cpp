// ferry IMAGE format [--medium floppy|44mb|88mb | --size SIZE] [--device]
// [--driver-from IMAGE] [--name NAME] [--diskcopy]: lays a new Mac volume on the image through the same format operation as
// the window's format dialog, making the image at the size asked first when it is missing
// or smaller (or, with --diskcopy, a new DiskCopy 4.2 file). Without a size an existing
// image is formatted at its own size; a DiskCopy image keeps its size.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_context.h"
#include "cli/console_report.h"
#include "engine/image_hold.h"
#include "engine/volume.h"

namespace ferry {

namespace {

using engine::kCartridge44Sectors;
using engine::kCartridge88Sectors;
using engine::kDisketteSectors;

struct MediumChoice {
  std::string label;       // as the summary names it
  std::uint32_t sectors;
  bool diskette;           // in the diskette drive (A:), else the cartridge drive
};

MediumChoice fixed_medium(const std::string& name) {
  if (name == "44mb") return {"44 MB cartridge", kCartridge44Sectors, false};
  if (name == "88mb") return {"88 MB cartridge", kCartridge88Sectors, false};
  return {"1.44 MB diskette", kDisketteSectors, true};
}

struct FormatOptions {
  std::string medium;  // empty: from --size or the image's size
  std::string size;    // empty: from --medium or the image's size
  bool device = false;
  std::string driver_from;  // a device image whose drivers the new one gets
  std::string name;
  bool diskcopy = false;  // write a new DiskCopy 4.2 file
};

using engine::ImageFacts;

std::optional<ImageFacts> look_at(CliContext& ctx, const std::string& path) {
  engine::Result<ImageFacts> facts = engine::look_at_image(path);
  if (!facts) {
    ctx.fail(facts.error().message);
    return std::nullopt;
  }
  return *facts;
}

// "400K", "20M", "2G" (multiples of 1024) or a bare number of bytes, into bytes.
std::optional<std::uint64_t> parse_size(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0 || digits > 15) return std::nullopt;
  std::uint64_t value = std::stoull(text.substr(0, digits));
  const std::string unit = text.substr(digits);
  std::uint64_t scale = 1;
  if (unit == "K" || unit == "k") scale = 1024;
  else if (unit == "M" || unit == "m") scale = 1024 * 1024;
  else if (unit == "G" || unit == "g") scale = 1024ull * 1024 * 1024;
  else if (!unit.empty()) return std::nullopt;
  return value * scale;
}

// How the summary names a medium of `sectors` sectors.
std::string size_words(std::uint64_t sectors) {
  const std::uint64_t bytes = sectors * 512;
  char text[64];
  if (bytes % (1024ull * 1024 * 1024) == 0) {
    std::snprintf(text, sizeof text, "%lluG", static_cast<unsigned long long>(bytes >> 30));
  } else if (bytes % (1024 * 1024) == 0 && bytes >= 4 * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%lluM", static_cast<unsigned long long>(bytes >> 20));
  } else if (bytes % 1024 == 0) {
    std::snprintf(text, sizeof text, "%lluK", static_cast<unsigned long long>(bytes >> 10));
  } else {
    std::snprintf(text, sizeof text, "%llu-sector", static_cast<unsigned long long>(sectors));
  }
  return text;
}

// The medium for `sectors` sectors: the three fixed media by their names, every other
// size on the cartridge drive, where the format lays it out by its size.
MediumChoice medium_of_sectors(std::uint64_t sectors, bool device) {
  if (sectors == kDisketteSectors && !device) return fixed_medium("floppy");
  if (sectors == kCartridge44Sectors) return fixed_medium("44mb");
  if (sectors == kCartridge88Sectors) return fixed_medium("88mb");
  const bool diskette = !device && (sectors == 800 || sectors == 1600);
  return {size_words(sectors) + (device ? " device image" : diskette ? " diskette" : " volume"),
          static_cast<std::uint32_t>(sectors), false};
}

// Creates the image or extends it to the medium's size. A new diskette image is only
// created: its physical format writes every track (a smaller one is extended first, or
// the format would lay a volume of the size it has). A DiskCopy image keeps its size.
int prepare_image(CliContext& ctx, const std::string& path, const ImageFacts& facts,
                  const MediumChoice& medium) {
  if (facts.device || facts.diskcopy_sectors) return kExitOk;
  const std::uint64_t wanted =
      medium.diskette && !facts.exists ? 0 : std::uint64_t{medium.sectors} * 512;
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
int refuse_larger(CliContext& ctx, std::uint64_t bytes, const std::string& label, std::uint64_t size) {
  return ctx.fail(ctx.options.image + ": is " + std::to_string(bytes) + " bytes, larger than a " +
                  label + " (" + std::to_string(size) +
                  " bytes); it is not cut down, give another image");
}

// The sectors to format: --medium's, --size's, else the image's own (a DiskCopy image's
// sector count), else a 1.44 MB diskette for a new image. Returns 0, or the exit status
// after a message.
int choose_sectors(CliContext& ctx, const FormatOptions& opts, const ImageFacts& facts,
                   std::uint64_t& sectors, bool& explicit_size) {
  const std::string& path = ctx.options.image;
  explicit_size = true;
  if (!opts.medium.empty() && !opts.size.empty())
    return ctx.fail("--medium and --size name the size twice; give one", kExitUsage);
  if (!opts.medium.empty()) {
    sectors = fixed_medium(opts.medium).sectors;
  } else if (!opts.size.empty()) {
    std::optional<std::uint64_t> bytes = parse_size(opts.size);
    if (!bytes) {
      return ctx.fail("--size " + opts.size + ": give a size as 400K, 800K, 1440K, 20M, 2G (K, M "
                      "and G are 1024 multiples) or a number of bytes", kExitUsage);
    }
    if (*bytes % 512 != 0) {
      return ctx.fail("--size " + opts.size + ": " + std::to_string(*bytes) +
                      " bytes is not a whole number of 512-byte sectors", kExitUsage);
    }
    sectors = *bytes / 512;
  } else {
    explicit_size = false;
    if (facts.diskcopy_sectors) {
      sectors = *facts.diskcopy_sectors;
    } else if (facts.exists) {
      if (facts.bytes % 512 != 0) {
        return ctx.fail(path + ": is " + std::to_string(facts.bytes) +
                        " bytes, not a whole number of 512-byte sectors; give --size");
      }
      sectors = facts.bytes / 512;
    } else if (opts.device) {
      return ctx.fail("--device on a new image needs --size (or --medium)", kExitUsage);
    } else {
      sectors = kDisketteSectors;
    }
  }
  if (opts.diskcopy && sectors != 800 && sectors != 1600 && sectors != kDisketteSectors)
    return ctx.fail("--diskcopy makes 400K, 800K and 1.44 MB diskette images only", kExitUsage);
  if (opts.diskcopy && opts.device)
    return ctx.fail("--diskcopy makes diskette images, which have no partition map", kExitUsage);
  return kExitOk;
}

// Whether the engine can lay a volume on `sectors` sectors; the refusal names the size.
int check_size(CliContext& ctx, std::uint64_t sectors, bool device, std::uint32_t device_start) {
  const engine::SizeFit verdict = engine::volume_size_fit(sectors, device, device_start);
  if (verdict == engine::SizeFit::fits) return kExitOk;
  return ctx.fail(ctx.options.image + ": " + std::to_string(sectors * 512) + " bytes (" +
                  std::to_string(sectors) + " sectors) is " +
                  (verdict == engine::SizeFit::too_small ? "too small" : "too large") +
                  " for a Mac volume" + (device ? " with a partition map" : "") +
                  "; ferry makes volumes " + engine::volume_size_limits() +
                  (device ? ", after the map's " + std::to_string(device_start) + " sectors" : "") +
                  "; the image is left as it was");
}

int check_fits(CliContext& ctx, const FormatOptions& opts, const ImageFacts& facts,
               const MediumChoice& medium, std::uint64_t sectors, bool explicit_size) {
  const std::string& path = ctx.options.image;
  if (opts.diskcopy) {
    if (facts.device) return ctx.fail(path + ": a device cannot be made a DiskCopy image");
    const std::uint64_t size = engine::kDiskCopyHeaderBytes + sectors * 512;
    if (facts.exists && !facts.diskcopy_sectors && facts.bytes > size)
      return refuse_larger(ctx, facts.bytes, "DiskCopy 4.2 image of " + medium.label, size);
    return kExitOk;
  }
  if (!explicit_size) return kExitOk;
  if (facts.diskcopy_sectors && *facts.diskcopy_sectors != sectors) {
    return ctx.fail(path + ": is a DiskCopy image of " + std::to_string(*facts.diskcopy_sectors) +
                    " sectors, not a " + medium.label + " (" + std::to_string(sectors) +
                    " sectors); a DiskCopy image keeps its size");
  }
  if (facts.device && facts.bytes != sectors * 512) {
    return ctx.fail(path + ": the device holds " + std::to_string(facts.bytes / 512) +
                    " sectors, not " + std::to_string(sectors) + "; leave out the size");
  }
  if (facts.exists && !facts.device && !facts.diskcopy_sectors && facts.bytes > sectors * 512)
    return refuse_larger(ctx, facts.bytes, medium.label, sectors * 512);
  return kExitOk;
}

int run_format(CliContext& ctx, const FormatOptions& opts) {
  const std::string& path = ctx.options.image;
  // An existing image is locked before it is looked at, a new one once it is made; the
  // lock is held until the format has ended.
  engine::ImageHold hold;
  const auto lock = [&] {
    const engine::Status held = hold.acquire(path, engine::Access::read_write, ctx.options.wait);
    return held ? kExitOk : ctx.report(held.error());
  };
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  if (existed)
    if (int status = lock()) return status;
  std::optional<ImageFacts> facts = look_at(ctx, path);
  if (!facts) return kExitFailure;
  std::uint64_t sectors = 0;
  bool explicit_size = false;
  if (int status = choose_sectors(ctx, opts, *facts, sectors, explicit_size)) return status;
  // An image that has a partition map keeps one unless a size is given without --device.
  const bool device = opts.device || !opts.driver_from.empty() ||
                      (!explicit_size && facts->partition_map && !opts.diskcopy);
  // The drivers are read before anything is written.
  if (!opts.driver_from.empty()) {
    if (opts.diskcopy) return ctx.fail("--driver-from makes device images, not DiskCopy images", kExitUsage);
    if (sectors == kCartridge44Sectors || sectors == kCartridge88Sectors)
      return ctx.fail("the 44 MB and 88 MB cartridges keep their own layout, which has no driver "
                      "partition; --driver-from goes with other sizes");
  }
  const engine::Result<engine::DriverFacts> drivers = engine::read_drivers_of(opts.driver_from);
  if (!drivers) return ctx.fail(drivers.error().message);
  const bool with_drivers = drivers->partitions > 0;
  const std::uint32_t device_start = drivers->volume_start;
  if (int status = check_size(ctx, sectors, device, device_start)) return status;
  MediumChoice medium = medium_of_sectors(sectors, device);
  // A DiskCopy image is never a physical diskette: its 1.44 MB is formatted as a diskette
  // in drive A: like any 2,880 sectors, other sizes on the cartridge drive.
  if (int status = check_fits(ctx, opts, *facts, medium, sectors, explicit_size)) return status;

  std::optional<std::string> name = ctx.to_mac(opts.name);
  if (!name) return kExitUsage;
  // The name as the volume gets it.
  const std::string given = engine::new_volume_name(*name);
  const bool diskcopy = opts.diskcopy || facts->diskcopy_sectors.has_value();
  if (opts.diskcopy) {
    // A new DiskCopy file named as the volume; the format then writes every sector of it.
    if (engine::Status made = engine::create_diskcopy(path, given, medium.sectors); !made)
      return ctx.fail(path + ": the DiskCopy image could not be made: " + made.error().message);
  } else if (int status = prepare_image(ctx, path, *facts, medium)) {
    return status;
  }
  if (!existed)
    if (int status = lock()) return status;

  ConsoleSink console;
  engine::SizedFormat request;
  request.sectors = static_cast<std::uint32_t>(sectors);
  request.diskette = medium.diskette;
  request.device = device;
  request.device_start = device_start;
  request.driver_from = opts.driver_from;
  request.name = *name;
  request.on_message = [&console](const std::string& text) { console.show(text); };
  request.progress = [&console](int percent) { console.show_progress(percent); };
  const engine::Status formatted = engine::format_sized(path, request);
  console.finish_progress();
  if (!formatted) {
    if (!formatted.error().message.empty()) ctx.fail(formatted.error().message);
    return kExitFailure;
  }
  std::printf("%s: new %s%s \"%s\"\n", path.c_str(), medium.label.c_str(),
              diskcopy ? " (DiskCopy 4.2 image)" : "", ctx.from_mac(given).c_str());
  if (with_drivers) {
    std::printf("%s: %zu driver partition(s) from %s before the volume, which starts at sector %u\n",
                path.c_str(), drivers->partitions, opts.driver_from.c_str(),
                static_cast<unsigned>(device_start));
  } else if (device && sectors != kCartridge44Sectors && sectors != kCartridge88Sectors) {
    std::printf("%s: Apple partition map with the volume in partition 1 and no driver "
                "partition: emulators that patch the driver mount it, a real Mac (or a SCSI "
                "emulator card) needs a driver partition\n",
                path.c_str());
  }
  return kExitOk;
}

}  // namespace

void add_format_verb(CLI::App& app, CliContext& ctx) {
  auto opts = std::make_shared<FormatOptions>();
  CLI::App* sub = app.add_subcommand(
      "format",
      "lay a new, empty Mac HFS volume on the image (all data on it is lost). The size is "
      "--medium's or --size's, else the image's own (a DiskCopy 4.2 image: its sector count), "
      "else a 1.44 MB diskette for a new image; an image is never cut down, and without a "
      "size never grown: a size no volume can have is refused with the image left as it was. "
      "A 1.44 MB diskette and the 44 MB and 88 MB cartridges (with their Apple partition map) "
      "get their fixed layouts; any other size from 400K to 4G a volume laid out by its size "
      "(bare from sector 0, or with --device inside a partition map); an image that has a "
      "partition map keeps one. Classic Mac OS mounts volumes over 2G from System 7.5 on");
  sub->add_option("--medium", opts->medium, "floppy, 44mb or 88mb")
      ->check(CLI::IsMember({"floppy", "44mb", "88mb"}));
  sub->add_option("--size", opts->size,
                  "the image's size: 400K, 800K, 1440K, 20M, 2G... (K, M, G are 1024 multiples; a "
                  "bare number is bytes, a multiple of 512)");
  sub->add_flag("--device", opts->device,
                "a device image for emulators and SCSI emulator cards: a driver descriptor map in "
                "sector 0, an Apple partition map (the map, the Apple_HFS partition, Apple_Free for "
                "the rest) and the volume in partition 1, as on the cartridges. No driver ships "
                "with ferry: emulators that patch the driver mount it, a real Mac needs a driver "
                "partition");
  sub->add_option("--driver-from", opts->driver_from,
                  "a device image (with --device, implied) whose Apple_Driver partitions and driver "
                  "descriptor entries are copied, moved to their new place before the volume, so "
                  "that a real Mac boots or mounts the disk");
  sub->add_option("--name", opts->name,
                  "the volume name (default \"Untitled\"); the first 26 characters are used, "
                  "':' becomes '_'");
  sub->add_flag("--diskcopy", opts->diskcopy,
                "write the new diskette volume (400K, 800K or 1.44 MB) as a new DiskCopy 4.2 "
                "image file, replacing IMAGE (without it, an existing DiskCopy image is formatted "
                "in place and stays one)");
  sub->callback([&ctx, opts] { ctx.exit_code = run_format(ctx, *opts); });
}

}  // namespace ferry

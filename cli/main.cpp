// ferry: the command-line twin of the window. It drives the engine through the command
// interface only, as the window does.
//
//   ferry [--partition N] [--raw-names] [--wait] IMAGE VERB [ARGS...]
//
// Adding a verb: write cli/verb_<name>.cpp defining
//
//   void add_<name>_verb(CLI::App& app, CliContext& ctx);
//
// which adds a subcommand to `app` whose callback opens the image through ctx
// (ctx.open_volume(OpenMode::read_only) for a verb that only reads), does the work and sets
// ctx.exit_code (kExitOk, kExitFailure after a message, kExitUsage). Then add one line
// FERRY_VERB(<name>) to cli/verb_list.h. Callbacks run only after the whole command
// line parsed; a usage error never reaches them.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <utility>

#include "cli/cli_context.h"

namespace ferry {
#define FERRY_VERB(name) void add_##name##_verb(CLI::App& app, CliContext& ctx);
#include "cli/verb_list.h"
#undef FERRY_VERB
}  // namespace ferry

namespace {

constexpr const char* kDescription =
    "ferry reads and writes classic Macintosh HFS volumes held in disk images or raw "
    "devices: 400K, 800K and 1.44 MB diskettes, SCSI cartridges and hard-disk images of "
    "any size up to 4G, bare or with an Apple partition map.";

constexpr const char* kFooter =
    "An image of exactly 2,880 sectors (1.44 MB) is a diskette in drive A:; any other\n"
    "size is a cartridge: its first Apple_HFS partition (see --partition), or a bare\n"
    "volume from sector 0 when it has no partition map. A medium that holds no HFS\n"
    "volume is named for what it holds (MFS, HFS Plus, HFSX, a map without an HFS\n"
    "partition, ISO 9660). format makes volumes from 400K to 4G (see format --help);\n"
    "convert moves a volume between bare, device, DiskCopy and raw images.\n"
    "A DiskCopy 4.2 image (also one inside a MacBinary file) is known by its header,\n"
    "whatever its name: its data sectors are the image; a data checksum that does not\n"
    "match is a warning; the checksum is stored anew after every change. MacBinary\n"
    "files move whole Mac files: get -m writes them, put -m reads them (I and II);\n"
    "so do AppleDouble (get -d: NAME and ._NAME) and AppleSingle (get -s: NAME.as),\n"
    "which put knows by their magic numbers. get -r and put -r copy folder trees.\n"
    "Host files carry the full Mac name in UTF-8, a '/' of it as ':' (get --dos-names\n"
    "gives the window's 8.3 names); text (-t) is UTF-8 with LF line ends on the host.\n"
    "ls -l adds type, creator, Finder flags (letters: i invisible, l locked, a alias,\n"
    "b bundle, s system, n inited, t stationery, c custom icon, d on the desk) and the\n"
    "creation and modification dates, the Mac's local time as 2026-12-24T10:15:00;\n"
    "attr sets them. A locked file refuses rm, put over it and mv (\"file is locked\");\n"
    "rm -f and put -f go ahead.\n"
    "Mac paths name directories from the root, separated by ':' (Games:Old); the empty\n"
    "path and ':' are the root. Names are shown and typed in UTF-8 and converted to the\n"
    "volume's Mac Roman unless --raw-names is given; a Mac name holds at most 31\n"
    "characters and no NUL, and a longer one is refused. In names shown and typed, a\n"
    "backslash is written \\\\, a tab \\t, a line feed \\n, a return \\r (as in \"Icon\\r\")\n"
    "and other control characters \\xHH; --raw-names passes them as bytes.\n"
    "While a verb runs the image is locked, as hfsutils locks it: shared for info, ls,\n"
    "get and check, exclusive for the verbs that write. An image another program holds\n"
    "(another ferry, the window, an hfsutils command) is refused with exit status 1 and\n"
    "nothing done, unless --wait is given; an image replaced or changed by another\n"
    "program while a verb runs gets nothing more written.\n"
    "Exit status: 0 success, 1 the volume or the image reported a failure (the message\n"
    "is on standard error), 2 the command line was wrong.";

bool is_verb(const CLI::App& app, const char* word) {
  for (const CLI::App* sub : app.get_subcommands({}))
    if (sub->get_name() == word) return true;
  return false;
}

// The word in the verb's place (the first word after IMAGE) when it names no verb, else
// null: "ferry disk.img frob" is an unknown verb rather than a missing one.
const char* unknown_verb(const CLI::App& app, int argc, char** argv) {
  bool image_seen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--partition") {
      ++i;
      continue;
    }
    if (!word.empty() && word[0] == '-') continue;
    if (!image_seen) {
      image_seen = true;
      continue;
    }
    return is_verb(app, argv[i]) ? nullptr : argv[i];
  }
  return nullptr;
}

// The error, the usage line and the verbs, on standard error.
void print_usage_error(const CLI::App& app, const std::string& error) {
  std::string verbs;
  for (const CLI::App* sub : app.get_subcommands({})) verbs += " " + sub->get_name();
  std::fprintf(stderr,
               "ferry: %s\n"
               "Usage: ferry [--partition N] [--raw-names] [--wait] IMAGE VERB [ARGS...]\n"
               "Verbs:%s\n"
               "Run \"ferry --help\" or \"ferry IMAGE VERB --help\" for more.\n",
               error.c_str(), verbs.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ferry;
  CLI::App app{kDescription, "ferry"};
  app.footer(kFooter);
  app.fallthrough();
  app.require_subcommand(1);

  CliContext ctx;
  app.add_option("--partition", ctx.options.partition,
                 "which Apple_HFS partition of a cartridge image to use, from 1 (default 1)")
      ->check(CLI::Range(1, 32767));
  app.add_flag("--raw-names", ctx.options.raw_names,
               "pass names as the volume's bytes, without Mac Roman <-> UTF-8 conversion");
  app.add_flag("--wait", ctx.options.wait,
               "when another program holds the image, wait until it is free instead of failing");
  app.add_option("IMAGE", ctx.options.image, "the disk image or raw device")->required();

#define FERRY_VERB(name) add_##name##_verb(app, ctx);
#include "cli/verb_list.h"
#undef FERRY_VERB

  // The verb may also come first: "ferry VERB IMAGE ..." is "ferry IMAGE VERB ...".
  if (argc >= 3 && argv[2][0] != '-' && is_verb(app, argv[1]) && !is_verb(app, argv[2]))
    std::swap(argv[1], argv[2]);

  try {
    // put's host paths (a shell's expansion of 20,000 names) stay in argv: CLI11 sees
    // each run of them as one word, and put reads them from argv.
    app.parse(ctx.argument_runs.fold(app, "put", argc, argv));
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const char* word = unknown_verb(app, argc, argv);
    print_usage_error(app, word ? "unknown verb \"" + std::string(word) + "\"" : std::string(e.what()));
    return kExitUsage;
  }
  return ctx.exit_code;
}

// What ferry put (also put -m) needs beside verb_support.h: the settings the window would
// use (without its questions) and the room a batch needs, counted before it is copied.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/verb_support.h"
#include "engine/import.h"
#include "engine/options.h"

namespace ferry {

// The built-in settings, or with `read_options` those of the window's options file, with
// the command line's rules on top: names are made without asking and existing files are
// replaced.
Settings verb_settings(bool read_options = false);

// The directories of a batch's fit items for Mac folder paths below one directory: an
// existing folder's own ID, and for a folder the batch is still to make an ID no entry
// of the catalog holds yet (the same for the same path).
class FitFolders {
 public:
  FitFolders(CliContext& ctx, std::uint32_t base) : ctx_(ctx), base_(base) {}
  // The ID for folder `below` (names as the volume spells them; empty: the base).
  std::uint32_t id_of(const std::vector<std::string>& below);
  // Whether `below` is to be made by the batch (no folder of that path is there).
  bool made(const std::vector<std::string>& below) { return id_of(below) >= first_made_; }

 private:
  CliContext& ctx_;
  std::uint32_t base_;
  std::uint32_t first_made_ = 0;  // set from the volume's next catalog ID on first use
  std::uint32_t next_made_ = 0;
  std::map<std::vector<std::string>, std::uint32_t> ids_;
};

// When the current directory cannot take `items` (copy_fit), in their order: the message,
// naming the host file path_of(i) of the first item that does not fit, and kExitFailure;
// else 0.
int refuse_unfit(CliContext& ctx, const std::vector<FitItem>& items,
                 const std::function<std::string(std::size_t)>& path_of);
// The same for items handed over one at a time (fill the item, true; false after the
// last), so that a large batch is never held whole.
int refuse_unfit(CliContext& ctx, const std::function<bool(FitItem&)>& next,
                 const std::function<std::string(std::size_t)>& path_of);

}  // namespace ferry

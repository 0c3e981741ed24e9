// Helpers of ferry put: the verbs' settings and the room of a batch.
#include "cli/put_support.h"

#include <algorithm>
#include <optional>

#include "engine/options.h"

namespace ferry {

Settings verb_settings(bool read_options) {
  Settings s;
  if (read_options) options_read(s, options_default_path());
  // These three come after the options file is read, so that they win over whatever it holds.
  s.AutoNaming = 1;
  s.ConfirmReplace = 0;
  s.LongHostNames = 0;  // the verbs name host files by their own options
  return s;
}

// Works from the base downwards by recursion: the parent's ID is found first, then the last name
// is looked up in it. Each prefix of the path lands in ids_, so folders that share a parent get
// the same parent ID.
std::uint32_t FitFolders::id_of(const std::vector<std::string>& below) {
  if (below.empty()) return base_;
  // Zero means that the numbering has not started. The max below keeps the start above zero even
  // when the next catalog ID cannot be read, so this runs once.
  if (first_made_ == 0) {
    // Above every ID the catalog holds or hands out next: no record is keyed by it.
    const engine::Result<std::uint32_t> id = ctx_.mac().next_catalog_id();
    const std::uint32_t next = id ? *id : 0;
    first_made_ = next_made_ = std::max<std::uint32_t>(next, 0x10000000);
  }
  if (auto it = ids_.find(below); it != ids_.end()) return it->second;
  const std::uint32_t parent = id_of({below.begin(), below.end() - 1});
  std::uint32_t id = 0;
  // A parent that is itself still to be made has nothing on the volume to look up. With a next
  // catalog ID of 50, a new folder A gets 0x10000000 and B inside it 0x10000001.
  if (parent >= first_made_) {
    id = next_made_++;
  } else {
    const std::optional<std::uint32_t> found = ctx_.mac().directory_id(parent, below.back());
    id = found ? *found : next_made_++;
  }
  ids_.emplace(below, id);
  return id;
}

int refuse_unfit(CliContext& ctx, const std::vector<FitItem>& items,
                 const std::function<std::string(std::size_t)>& path_of) {
  std::size_t at = 0;
  // Hands the vector out one item a call, which lets the streaming overload below do the counting
  // for both.
  const auto next = [&items, &at](FitItem& item) {
    if (at == items.size()) return false;
    item = items[at++];
    return true;
  };
  return refuse_unfit(ctx, next, [&](std::size_t i) { return i < items.size() ? path_of(i) : std::string(); });
}

int refuse_unfit(CliContext& ctx, const std::function<bool(FitItem&)>& next,
                 const std::function<std::string(std::size_t)>& path_of) {
  const engine::Result<CopyFit> room = ctx.mac().import_room(ctx.current_directory_id(), next);
  if (!room) return ctx.report(room.error());
  const CopyFit& fit = *room;
  if (fit.fits()) return kExitOk;
  // kAll stands for no single item, so it must not reach path_of as an index; the path then stays
  // empty.
  const std::string path = fit.first_unfit != CopyFit::kAll ? path_of(fit.first_unfit) : std::string();
  return ctx.fail("Insufficient disk space. " + path + " and the files before it need " +
                  std::to_string(fit.needed_blocks) + " allocation blocks of " +
                  std::to_string(fit.block_size) + " bytes, " + std::to_string(fit.free_blocks) +
                  " are free; nothing was copied");
}

}  // namespace ferry

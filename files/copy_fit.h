// Room on the Mac volume for a batch of copies to it, counted as the fork writer uses
// the volume: every fork in whole allocation blocks, a new file's catalog record with
// what the catalog tree may need to grow for it, and the blocks of a fork being
// replaced given back only after its copy (the new fork is written beside the old one,
// which goes only once the new one is whole). `ferry put` and the window's copy ask
// this before anything changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/side_files.h"
#include "volume/volume_state.h"

namespace ferry {

// One host file of the batch.
struct FitItem {
  std::string mac_name;                 // the Mac file it goes into, as the copy names it
  ForkSelector selector = ForkSelector::data;  // data, resource, or Finder information (no blocks)
  std::uint64_t bytes = 0;              // the host file's size
  // The Mac directory it goes into; 0: the batch's. An ID no directory has yet stands
  // for a folder the batch makes (every file of it is new).
  std::uint32_t dir_id = 0;
  // A folder the batch makes, named mac_name in dir_id: its directory and thread records
  // (no blocks); nothing when a folder of that name is there.
  bool folder = false;
};

struct CopyFit {
  static constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  std::uint32_t free_blocks = 0;    // free allocation blocks before the batch, holes included
  std::uint32_t block_size = 0;
  std::uint64_t needed_blocks = 0;  // most blocks the batch holds at once beyond those free
  std::size_t first_unfit = kAll;   // the first item for which the room runs out
  bool fits() const { return first_unfit == kAll; }
};

// Allocation blocks a fork of `bytes` takes.
std::uint64_t fork_blocks(std::uint64_t bytes, std::uint32_t block_size);

// Allocation blocks the catalog tree may need to grow by to take `new_records` new file
// records of `record_bytes` in all (each with its offset entry), counted as if they
// filled leaves two thirds full, with one index entry per new leaf and the free nodes a
// split holds for the way up to a new root. 0 when its free nodes suffice.
std::uint64_t catalog_growth_blocks(VolumeState& vs, std::uint32_t new_records,
                                    std::uint64_t record_bytes);

// The room for `batch`, copied in its order into directory dir_id of the mounted
// volume (or each item's own directory): a file not in the directory (nor made by an
// earlier item) is a new record; a fork it replaces gives its blocks back after the
// item's own blocks are taken; a folder made takes its two records.
CopyFit copy_fit(VolumeState& vs, std::uint32_t dir_id, const std::vector<FitItem>& batch);

// Hands over the items of a batch one at a time, in their order: fills `item` (every
// field) and returns true, or returns false after the last.
using FitItemSource = std::function<bool(FitItem& item)>;

// The same for a batch handed over an item at a time, so that a large batch is never
// held whole; first_unfit counts the items in the order they came.
CopyFit copy_fit(VolumeState& vs, std::uint32_t dir_id, const FitItemSource& next);

}  // namespace ferry

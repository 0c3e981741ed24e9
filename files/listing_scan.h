// A directory scanned for a name as the listing lists it: the entries of the current
// directory from position 1 on, as command l delivers them, without one command per
// entry and with the leaves read once for many scans.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "volume/volume_state.h"

namespace ferry {

// One record of a catalog leaf as the listing (command l) judges it.
struct LeafEntry {
  bool sound = false;        // its bounds, its key and a first data byte are in order
  std::uint32_t parent = 0;  // the parent ID of its key
  bool directory = false;    // a directory record; any other type lists as a file
  bool complete = false;     // its data holds the sizes its kind lists
  std::uint32_t size1 = 0;   // valence, or data-fork length
  std::uint8_t length = 0;   // of the name, up to its first NUL
  char name[32] = {};        // the key's name as the listing delivers it
};

// A catalog node as the listing walks it: whether it is a leaf the listing reads, its
// forward link and its records.
struct LeafDigest {
  bool leaf = false;
  std::uint32_t forward = 0;
  std::vector<LeafEntry> entries;
  // The parent ID of every record when all are sound, complete and of one directory
  // (else 0), and one bit per name (A-Z folded, hashed): a scan for a name whose bit is
  // clear passes such a leaf whole.
  std::uint32_t one_parent = 0;
  std::uint64_t name_bits = 0;
};

// Catalog nodes by number, as the scans of one volume have read them. They hold while
// the volume's generation stays the one they were read at: any change to the volume
// (a node written or dropped, a remount, a release) makes the next scan start afresh,
// and so does a scan of another VolumeState.
struct ListingDigests {
  const VolumeState* volume = nullptr;
  std::uint64_t generation = 0;
  std::unordered_map<std::uint32_t, LeafDigest> leaves;
};

// What a scan found: the first entry in listing order whose name equals the wanted
// name with A-Z folded.
struct ScanHit {
  bool directory = false;
  std::uint32_t size1 = 0;  // valence, or data-fork length
};

// Runs the pre-check of the command interface once, then walks the current directory's
// entries exactly as positions 1, 2, ... of command l would give them, and stops at the
// first whose name equals `wanted` (A-Z folded). The leaves are read through `digests`,
// which keeps them for the next scan of the same volume. Returns 1 with `hit`, or 0 when
// no entry matches before the listing would end or fail.
int listing_find_name(VolumeState& vs, ListingDigests& digests, const std::string& wanted, ScanHit& hit);

}  // namespace ferry

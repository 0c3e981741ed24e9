// Catalog records as the file operations handle them: looking one up and copying it out
// with its bounds checked, writing its data back in place, and the bookkeeping that
// follows a new or removed entry (directory valences, the master block's counts).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "volume/volume_state.h"

namespace ferry {

// A catalog leaf record copied out of its node.
struct CatalogRecord {
  std::uint32_t node = 0;
  int index = -1;
  std::array<std::uint8_t, 38> key{};    // key length byte first
  std::array<std::uint8_t, 102> data{};  // the record data, zero beyond its size
  std::size_t data_size = 0;             // bytes of data the node holds for it
};

// Looks up (parent, name) with record type `type` at leaf level and copies the record.
// The record must lie wholly inside a sane node and hold the type's full data size.
// Returns 1 found, 0 not found, -2 a record of another type, -1 failure (also malformed).
int catalog_find(VolumeState& vs, std::uint32_t parent, const char* name, std::uint8_t type,
                 CatalogRecord& out);

// Looks (parent, name, type) up again and replaces the first `size` bytes of its data
// with `data`, writing the node back through the cache. Returns 0, or -1 (not found,
// malformed, or the stored record is shorter than `size`).
int catalog_store(VolumeState& vs, std::uint32_t parent, const char* name, std::uint8_t type,
                  const std::uint8_t* data, std::size_t size);

// The name of a catalog key as a NUL-terminated string (dest needs 32 bytes).
void catalog_key_name(const std::uint8_t* key, char* dest);

// Builds a leaf key (parent, name) as insertion takes it: key length 6 + name length.
// name is at most 31 characters. Returns the key's total size.
std::size_t catalog_build_key(std::uint32_t parent, const char* name, std::uint8_t* key);

// Adds `delta` (+1 or -1) to the valence of directory `dir_id` in its catalog record and,
// when it is the current directory, in the CurrentDirectory copy, and makes its
// modification date now. A valence never goes below 0. Returns 0, or -1 when the
// directory's thread or record is not found.
int directory_adjust_valence(VolumeState& vs, std::uint32_t dir_id, int delta);
// Makes the modification date of directory `dir_id` now, for an entry of it replaced in
// place (its valence stays). Returns 0, or -1 as directory_adjust_valence.
int directory_touch(VolumeState& vs, std::uint32_t dir_id);

// Adjusts the master block copy for a file (or directory) entered into or removed from
// directory `parent`: the volume's count, and the root's count when parent is the root.
void volume_count_files(VolumeState& vs, std::uint32_t parent, int delta);
void volume_count_directories(VolumeState& vs, std::uint32_t parent, int delta);

// A catalog node ID for a new file or directory: the volume's next ID, skipping every
// value that a thread record already claims; the counter is left past the ID taken.
// Returns 0 with id set, or -1 when the catalog cannot be searched.
int catalog_take_id(VolumeState& vs, std::uint32_t& id);

// Whether a listing leaves the entry `name` of directory `parent` out as one of the
// Finder's desktop files: "Desktop", "Desktop DB" or "Desktop DF" (without regard to
// ASCII case) in the root. Elsewhere these are names like any other.
bool is_desktop_entry(std::uint32_t parent, const char* name);

// The Finder's desktop files, whose type and creator are never changed and which are
// never deleted: in the root, "Desktop" with file ID 16 and type FNDR, "Desktop DF" with
// ID 16 and type DTFL, "Desktop DB" with ID 17 and type BTFL (names without regard to
// ASCII case). `file` is a file record as catalog_find copies it.
bool is_protected_file(const CatalogRecord& file);

}  // namespace ferry

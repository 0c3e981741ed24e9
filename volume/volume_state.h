// The state record of one drive and its mounted volume. Every engine operation takes it
// explicitly, so that a test can hold several volumes at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/cache.h"

namespace ferry {

class DiskServices;
struct ReportState;
class HostFs;

// A run of allocation blocks of a tree file.
struct ExtentRun {
  std::uint32_t first_block = 0;
  std::uint32_t block_count = 0;
};

// Geometry as the parameter query reports it.
struct DriveGeometry {
  std::uint8_t drive_type = 0;          // 4 = 1.44 MB diskette drive
  std::uint16_t sectors_per_track = 18;
  std::uint16_t heads = 2;
};

// The three disk state marks that the window tests before it acts.
struct DiskMarks {
  bool no_disk = false;      // the last check found no medium
  bool mac_volume = false;   // the last listing of the Mac side succeeded, or a format completed
  bool write_protect = false;  // the last write probe of a changed diskette failed
};

// Copies of the current directory's records, taken whenever it is set.
struct CurrentDirectory {
  std::array<std::uint8_t, 38> thread_key{};    // (own ID, empty name)
  std::array<std::uint8_t, 102> thread_data{};  // offset 10 parent ID, 14 name
  std::array<std::uint8_t, 38> dir_key{};       // (parent ID, name)
  std::array<std::uint8_t, 102> dir_data{};     // offset 4 valence, 6 ID
};

// Position of the last listing entry delivered, so that the next position continues
// from there. Invalidated by any change to the volume or to the current directory.
struct ListCursor {
  bool valid = false;
  std::uint32_t dir_id = 0;
  std::int32_t position = 0;   // listing position delivered last
  std::uint32_t node = 0;      // leaf holding it
  std::int32_t index = 0;      // its record index there
  std::uint64_t generation = 0;  // VolumeState::generation when it was taken
};

// One catalog search and its answer (btree/search.cpp), good while the catalog's count
// of changes (VolumeState::catalog_changes) stays the one it was made at: a batch looks
// the same key up several times between two changes of the catalog's keys (the checks
// before a deletion, then the deletion itself).
struct SearchMemo {
  bool valid = false;
  std::uint64_t changes = 0;
  std::uint32_t parent = 0;
  int level = 0;
  std::uint8_t type = 0;
  std::uint8_t length = 0;
  std::array<char, 32> name{};  // the name exactly as it was searched for
  int result = 0;
  std::uint32_t node = 0;
  int index = -1;
};

// Where the sectors that hold a volume were measured: its partition entry, or the
// medium itself (a bare volume, or a partition cut short by the medium's end).
enum class ContainerKind { unknown, partition, medium };

// What container_sectors holds while nothing bounds the volume.
inline constexpr std::uint32_t kNoContainerBound = 0xFFFFFFFFu;

struct VolumeState {
  // Services this volume is reached through (not owned).
  DiskServices* disk = nullptr;
  ReportState* report = nullptr;   // may be null: nothing is reported
  HostFs* host = nullptr;          // the DOS side, for the copy commands

  std::uint16_t drive = 0;             // BIOS drive: 0 A:, 1 B:, 0x80-0x86 cartridges
  std::uint16_t partition_number = 1;  // which Apple_HFS partition, from 1
  std::uint32_t partition_start = 0;
  // The sectors from partition_start that hold the volume, as the mount found them: the
  // partition entry's length, or what the medium holds from there when that is less or
  // there is no map. Every transfer of the volume stays inside (volume/volume_io.h).
  std::uint32_t container_sectors = kNoContainerBound;
  ContainerKind container = ContainerKind::unknown;
  std::uint16_t write_protected = 1;
  std::uint16_t remount_needed = 1;
  DriveGeometry geometry;
  DiskMarks marks;
  // What the last mount that found no HFS volume found instead, in words for the user
  // (an MFS or HFS Plus volume, a map without HFS partition...); empty when it found
  // nothing it knows, and after a mount that succeeded.
  std::string foreign_medium;

  std::array<std::uint8_t, 512> mdb{};   // master directory block copy, disk byte order
  std::uint32_t block_size = 0;          // allocation block size in bytes
  std::uint16_t sectors_per_block = 0;

  std::vector<ExtentRun> extents_file_runs;  // where the extents tree file lies
  std::vector<ExtentRun> catalog_file_runs;  // where the catalog tree file lies
  std::array<BlockCache, 3> caches;          // by tree code: extents, catalog, bitmap

  CurrentDirectory current;
  std::array<std::uint8_t, 512> node_buffer{};  // shared node buffer of the tree operations
  ListCursor list_cursor;

  // Increments on every change to the volume made through the engine (tree or bitmap
  // writes, master block changes, remount); caches derived from the volume compare it.
  std::uint64_t generation = 0;
  // Increments on every write of a catalog node through the cache and on every mount and
  // release: what a catalog search answers can change only then. A write that keeps
  // every key and record type where it was (a record's data changed in place) lets the
  // searches made before it stand (cat_search_answers_hold).
  std::uint64_t catalog_changes = 0;
  // The last catalog searches, the next to be replaced at search_memo_next.
  std::array<SearchMemo, 4> search_memo{};
  std::size_t search_memo_next = 0;

  // By tree code (extents, catalog): every node below this one is in use in the node
  // map, as the last search for a free node found (lowered when one is freed).
  std::array<std::uint32_t, 2> nodes_used_below{};

  // A batch of changing commands whose changes reach the disk together, at its end
  // (volume_batch_end) or when the cache gets crowded, instead of after every command.
  struct Batch {
    bool open = false;
    // A deletion gave up records and nodes since the last flush (freed allocation
    // blocks the bitmap's cache tells itself): a change that may take them again waits
    // for a flush first, so that no record the disk still holds sees its blocks or its
    // node written over, and no node both loses and gains records in one flush.
    bool frees_unwritten = false;
    // Changes of the batch were dropped unwritten (the volume was released): its end
    // reports a failure.
    bool lost = false;
  } batch;
  // When not 0, every cache list holds at most this many entries (the shape of a mount
  // otherwise): a small cache that makes a batch flush often.
  std::uint16_t cache_per_list_limit = 0;

  // Where the last flush wrote the master block and what it wrote, so that a flush with
  // nothing new for the disk can be left out (volume_flush_pending).
  struct WrittenMasterBlock {
    bool valid = false;
    std::uint16_t drive = 0;
    std::uint32_t partition_start = 0;
    std::array<std::uint8_t, 512> bytes{};
  } mdb_written;
  // Set by a flush that changes the volume's layout (its geometry, the tree files' sizes
  // and first extents) or cannot tell whether it did, until the alternate master block
  // near the volume's end agrees with the master block copy again.
  bool alternate_due = false;

  // Fork data written inside a batch and held back to go to the disk in one transfer
  // with the data written after it on the following sectors: sectors from `first`.
  // Every other transfer of the volume writes it first (volume/volume_io.h), so that
  // it reaches the disk before any record that names its blocks.
  struct HeldData {
    std::uint16_t drive = 0;  // the drive it goes to, whichever is selected by then
    std::uint32_t first = 0;
    std::vector<std::uint8_t> bytes;
  } held;
};

}  // namespace ferry

// The operations on a mounted volume with typed arguments, each in the frame every
// command of the volume runs in. The Volume handle calls them; the letter interface
// (volume_command) unpacks its arguments into the same frame and the same bodies.
//
// The frame: before the body the change line is tested and the volume mounted again when
// the medium changed (a failure releases it); inside a batch, an operation that may take
// blocks or nodes first waits until the frees before it are on the disk; after a change
// the flush that is due, and a listing starts afresh.
//
// Results are those of the command interface: 1 an item, 0 success, negative an ERR_
// code (volume/result_codes.h).
#pragma once

#include <cstdint>
#include <string>

#include "volume/fork_selector.h"
#include "volume/result_codes.h"
#include "volume/volume_state.h"

namespace ferry::engine {

// How an operation touches the volume.
struct Frame {
  bool precheck = true;       // the change line and the remount first
  bool takes_space = false;   // may take blocks or nodes (a directory made, a copy to the Mac)
  bool changes = false;       // writes the volume: flushed after, the listing starts afresh
  bool frees = false;         // gives records up (a deletion)
  std::int16_t failure = 0;   // the result of a change whose writes could not be made
};

inline constexpr Frame kUnframed{false, false, false, false, ERR_TRANSFER};  // mount, unmount, partitions
inline constexpr Frame kReading{true, false, false, false, ERR_TRANSFER};
inline constexpr Frame kMaking{true, true, true, false, ERR_MKDIR};       // a directory made
inline constexpr Frame kFilling{true, true, true, false, ERR_TRANSFER};   // a copy to the Mac
inline constexpr Frame kFreeing{true, false, true, true, ERR_DELETE};     // a deletion

// Before the body: 0 to go on, else the result to return. `mounted`, when given, says
// whether a mount took place (1) or not (0).
std::int16_t frame_begin(VolumeState& vs, const Frame& frame, std::int16_t* mounted);
// After the body, with its result: the result to return.
std::int16_t frame_end(VolumeState& vs, const Frame& frame, std::int16_t result);

template <class Body>
std::int16_t framed(VolumeState& vs, const Frame& frame, Body&& body, std::int16_t* mounted = nullptr) {
  if (const std::int16_t r = frame_begin(vs, frame, mounted); r < 0) return r;
  return frame_end(vs, frame, body());
}

// ---- The bodies, without the frame ------------------------------------------------
// They take the letter interface's arguments: out-arguments may be null, a name
// out-buffer holds 33 bytes.

// The index-th Apple_HFS partition of the drive (from 1): its name, first sector and
// sectors; with `select` the one the next mount takes when found (else the first).
// 1 found, 0 not found, -1 a read failure.
std::int16_t find_partition(VolumeState& vs, bool select, std::uint32_t* start, char* name,
                            std::int32_t* sectors, std::int32_t index);
// The volume released, the first partition selected for the next mount. 0.
std::int16_t unmount(VolumeState& vs);
// Makes the directory of record (parent, name) current. 0, or ERR_CHDIR.
std::int16_t change_directory(VolumeState& vs, std::uint32_t parent, const char* name);
// The root, or the current directory's parent, made current. 0, or ERR_CHDIR.
std::int16_t change_to_root(VolumeState& vs);
std::int16_t change_to_parent(VolumeState& vs);
// The current directory: its parent's ID, its name, its own ID. 0.
std::int16_t describe_directory(const VolumeState& vs, std::uint32_t* parent, char* name,
                                std::uint32_t* id);
// The volume's name and its total and free sectors (at most INT32_MAX). 0.
std::int16_t describe_volume(const VolumeState& vs, char* name, std::int32_t* total_sectors,
                             std::int32_t* free_sectors);

// ---- The operations, in their frames, with typed arguments ------------------------

struct PartitionFound {
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t sectors = 0;
};

struct DirectoryHere {
  std::uint32_t parent = 0;  // its parent's ID
  std::string name;
  std::uint32_t id = 0;      // its own ID
};

struct VolumeHere {
  std::string name;
  std::uint32_t total_sectors = 0;
  std::uint32_t free_sectors = 0;
};

// One entry of the current directory.
struct Listed {
  bool directory = false;
  std::uint32_t parent = 0;
  std::string name;
  std::uint32_t size1 = 0;  // a directory's valence, a file's data length
  std::uint32_t size2 = 0;  // 0, a file's resource length
};

// The pre-check alone: the volume mounted when it was not.
std::int16_t op_check(VolumeState& vs);
std::int16_t op_partition(VolumeState& vs, std::int32_t index, bool select, PartitionFound& out);
std::int16_t op_root(VolumeState& vs);
std::int16_t op_enter(VolumeState& vs, std::uint32_t parent, const std::string& name);
std::int16_t op_directory_here(VolumeState& vs, DirectoryHere& out);
std::int16_t op_volume_here(VolumeState& vs, VolumeHere& out);
// The index-th entry (from 1) of the current directory: 1 an entry, 0 past the end,
// ERR_LIST.
std::int16_t op_list(VolumeState& vs, std::int32_t index, Listed& out);
// A directory made in the current one: 0, ERR_MKDIR.
std::int16_t op_make_directory(VolumeState& vs, const std::string& name);
// File (parent, name) deleted: 1, 0 a desktop file kept, ERR_DELETE.
std::int16_t op_delete_file(VolumeState& vs, std::uint32_t parent, const std::string& name);
// Empty directory (parent, name) removed: 1, ERR_DELETE.
std::int16_t op_remove_directory(VolumeState& vs, std::uint32_t parent, const std::string& name);
// One part (a fork selector) of Mac file (dir, mac_name) into host file host_name of the
// host side's current directory; `text` converts the data fork.
std::int16_t op_copy_to_host(VolumeState& vs, bool text, ForkSelector part, std::uint32_t dir,
                             const std::string& mac_name, const std::string& host_name);
// Host file `source` (a full DOS path) into one part of Mac file mac_name of the current
// directory. Part 3 takes the type from `source`, the creator from `creator`.
std::int16_t op_copy_to_mac(VolumeState& vs, bool text, ForkSelector part, const std::string& mac_name,
                            const std::string& source, const std::string& creator = {});

}  // namespace ferry::engine

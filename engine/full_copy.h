// The rules of a copy between the volume and the host that every front end follows: the
// full Mac copy (a Mac file as three side files on the host) and the default-Finder step
// (the type and creator a file copied to the Mac gets after its fork). The Volume handle
// copies through these (ferry's get -f through Volume::export_full_copy, which hands each
// side file to the front end's writer); so does the window's copy dialog, on its own
// VolumeState.
//
// The full Mac copy moves the parts of a Mac file in the order kFullCopyParts: the data
// fork into NAME.m~, the resource fork into NAME.m~r, the 8 bytes of type and creator
// into NAME.m~f (side_file_name). Going back, a host file feeds the part its name says by
// its last ".m~" (side_file_selector), into the Mac file named by what stands before it
// (side_file_mac_name).
//
// What a part's copy counts its progress against (the report state's fork selector and
// entry lengths) and the batch's bytes done are set here from the request: a caller sets
// nothing in the report state before a copy, apart from a batch's total (batch_total)
// and the bytes of the files before this one (batch_done), which it keeps.
//
// Shape, for a front end:
//   ToHostCopy c;  c.text = ...; c.full = true; c.dir_id = dir; c.mac_name = name;
//                  c.host_name = base; c.data_length = ...; c.resource_length = ...;
//   std::int16_t r = copy_to_host_parts(vs, c);
//   ToMacCopy m;   m.text = ...; m.mac_name = name;
//                  m.parts = {{side_file_selector(file), dos_path, size}};
//                  m.finder = FinderStep::defaults(settings, state);  // or ::codes(t, c)
//   std::int16_t r = copy_to_mac_parts(vs, m);
// Results are those of the copy commands: 0 or 1 done, negative an ERR_ code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/finder_defaults.h"
#include "files/side_files.h"
#include "volume/volume_state.h"

namespace ferry::engine {

// The parts of a full Mac copy, in the order they are copied: the forks before the
// type and creator, so that those are the last word on the Mac.
inline constexpr std::array<ForkSelector, 3> kFullCopyParts{ForkSelector::data, ForkSelector::resource,
                                                            ForkSelector::finder_file};

// What a caller hears of a copy as it goes. Every hook may be empty.
struct CopyHooks {
  // Before each part's copy, with its fork selector.
  std::function<void(ForkSelector part)> before;
  // After each part's copy, with its result; false stops the copy there. Without the
  // hook a copy to the host goes on after a failure, a copy to the Mac stops.
  std::function<bool(ForkSelector part, std::int16_t result)> after;
  // Before the default-Finder step of a copy to the Mac, when it has something to do.
  std::function<void()> finder_starts;
  // After that step, with its result; false stops the copy there (without the hook the
  // copy goes on whatever the step gave).
  std::function<bool(std::int16_t result)> finder_done;
};

// A Mac file (or one part of it) to the host.
struct ToHostCopy {
  bool text = false;          // the data fork with the text conversion (CR to CR LF)
  bool full = false;          // the full Mac copy: the three side files
  ForkSelector part = ForkSelector::data;  // without `full`, the one part copied
  std::uint32_t dir_id = 0;   // the Mac file: its directory and name
  std::string mac_name;
  // In the host side's current directory: the host file, or with `full` the side files'
  // base name.
  std::string host_name;
  // The Mac file's fork sizes: what each fork's progress counts against, and what the
  // batch's bytes done (if there is a batch) grow by after each fork.
  std::uint32_t data_length = 0;
  std::uint32_t resource_length = 0;
  CopyHooks hooks;
  // Copies one part in place of the copy command, for a front end that writes its host
  // files itself: answers as the command does (0 or 1 done, negative a failure).
  std::function<std::int16_t(ForkSelector part, const std::string& host_name)> copy_part;
};

// Copies the parts `copy` names. With `full` every part is tried, whatever became of the
// one before, unless the user asked to stop (cancel_requested) or the `after` hook says
// stop. Returns the first failure, or else the last part's result. The report state's
// batch_done is back at the value it had when the copy returns.
std::int16_t copy_to_host_parts(VolumeState& vs, const ToHostCopy& copy);

// One host file of a copy to the Mac.
struct ToMacPart {
  ForkSelector part = ForkSelector::data;  // what it feeds: a fork or the type and creator
  std::string dos_path;             // the host file, as the host side opens it
  std::uint64_t length = 0;         // its size, what its progress counts against
};

// The default-Finder step: what a Mac file gets as type and creator after each fork
// copied into it. Nothing: it keeps what it has, and a new file the volume layer's
// default.
struct FinderStep {
  // Given codes, set as they are (an unset one is kept).
  std::optional<std::array<std::uint8_t, 4>> type, creator;
  // The window's default Finder: the finder file or the finder array's row, when the
  // options make it active (default_finder_active). Both set, or neither.
  const Settings* settings = nullptr;
  const DefaultFinderState* state = nullptr;

  static FinderStep none() { return {}; }
  static FinderStep codes(std::optional<std::array<std::uint8_t, 4>> type,
                          std::optional<std::array<std::uint8_t, 4>> creator) {
    FinderStep f;
    f.type = type;
    f.creator = creator;
    return f;
  }
  static FinderStep defaults(const Settings& settings, const DefaultFinderState& state) {
    FinderStep f;
    f.settings = &settings;
    f.state = &state;
    return f;
  }
};

// True when the step has something to do.
bool finder_step_active(const FinderStep& step);

// The default-Finder step on Mac file `mac_name` of the current directory. 0 when done
// or there is nothing to do, else the failure (negative).
std::int16_t apply_finder_step(VolumeState& vs, const std::string& mac_name, const FinderStep& step);

// Host files into Mac file `mac_name` of the current directory, made or replaced.
struct ToMacCopy {
  bool text = false;           // the data fork with the text conversion (CR LF to CR)
  std::string mac_name;
  std::vector<ToMacPart> parts;  // copied in this order
  FinderStep finder;           // after each fork (not after the type and creator)
  CopyHooks hooks;
};

// Copies each part in turn, then (after a fork) applies the default-Finder step.
// Returns the first failure (the copy stops there), else the last part's result.
std::int16_t copy_to_mac_parts(VolumeState& vs, const ToMacCopy& copy);

}  // namespace ferry::engine

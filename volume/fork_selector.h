// Which part of a Mac file one copy moves. Its values are those of the mode argument of
// the copy letters of the command interface (P p Q q); the report state keeps the
// selector of the transfer under way for the progress display.
#pragma once

#include <cstdint>

namespace ferry {

enum class ForkSelector : std::int16_t {
  resource = 0,
  data = 1,
  finder_file = 2,  // the Finder type and creator, through a side file or a finder file
  finder_text = 3,  // copy to the Mac: type and creator given as text
  // The progress display only: a format's steps counted in per cent.
  percentage = 3,
};

// The mode argument of the command interface for a selector, and the selector a mode
// names (a mode outside 0 to 3 names none of them, and every switch passes it by).
constexpr std::int16_t fork_mode(ForkSelector selector) { return static_cast<std::int16_t>(selector); }
constexpr ForkSelector fork_selector_of(std::int16_t mode) { return static_cast<ForkSelector>(mode); }

}  // namespace ferry

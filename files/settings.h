// The program's settings, as the options file keeps them.
#pragma once

#include <cstdint>
#include <string>

namespace ferry {

struct Settings {
  std::string DefaultFinder;           // path of the finder file
  std::int16_t ConfirmDelete = 1;
  std::int16_t ConfirmReplace = 1;
  std::int16_t CopyFinder = 0;         // 0 none, 1 finder file, 2 finder array
  std::int16_t FullMacCopy = 1;
  std::int16_t AutoNaming = 1;
  std::int16_t AutoReset = 0;
  std::int16_t BreakOnErr = 1;
  std::int16_t nIndex = -1;            // finder-array row r stored as 3r + 2
  std::int16_t CheckSum = 4;
  // 1: the window shows host names as they are and copies with whole names (a Mac name
  // kept on the host with '/' as ':', a host name kept on the Mac); 0: lower-cased host
  // names and 8.3 names. Kept after CheckSum and outside it, so that a file written
  // without it still passes its check sum; such a file means 0. The window starts with
  // 1 before it reads the file.
  std::int16_t LongHostNames = 0;
};

}  // namespace ferry

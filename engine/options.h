// The user's options as the engine applies them: the Settings record, the options file
// (options_default_path, options_read, options_write, options_reset, options_text), and
// the default Finder a copy to the Mac gives its files (DefaultFinderState, the finder
// array's rows, the finder file, default_finder_active).
#pragma once

#include "files/finder_defaults.h"
#include "files/options.h"
#include "files/settings.h"

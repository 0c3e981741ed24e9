// The options file ZUVEZ.OPT: ten "Key = value" lines in CR LF text with a check sum,
// and after them the LongHostNames line, which the check sum leaves out; read into
// Settings and written from them.
#pragma once

#include <cstdint>
#include <string>

#include "files/settings.h"

namespace ferry {

inline constexpr const char* kOptionsFileName = "ZUVEZ.OPT";

// Where the options file lives: $XDG_CONFIG_HOME/ferrydisk/ZUVEZ.OPT, or
// $HOME/.config/ferrydisk/ZUVEZ.OPT when XDG_CONFIG_HOME is unset or not absolute;
// "ZUVEZ.OPT" in the working directory when neither is known.
std::string options_default_path();

// The 16-bit sum of the eight numeric settings (CheckSum excluded) and the length of
// the DefaultFinder path.
std::int16_t options_check_sum(const Settings& s);

// The settings a wrong check sum falls back to. BreakOnErr keeps its value.
void options_reset(Settings& s);

// Reads the options file at path into s, line by line: keys compared without regard to
// ASCII case, other keys ignored, lines without a key skipped. A CheckSum line is tested
// against the values read so far; when it differs the settings are reset and reading
// stops. A file without a LongHostNames line sets it to 0. Returns 0 when the file was
// read (a reset included), -1 when it could not be
// opened (s unchanged: a missing file means the values in memory).
int options_read(Settings& s, const std::string& path);

// The ten lines of the file for s and the LongHostNames line, CR LF ended, with the
// check sum as stored in s.
std::string options_text(const Settings& s);

// Computes the check sum into s and writes the file at path (its folder is made when
// missing; the old file is replaced only once the new one is complete). 0 or -1.
int options_write(Settings& s, const std::string& path);

}  // namespace ferry

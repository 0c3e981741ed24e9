// Mac names on a line of text: control characters (a Mac name may hold a return, as
// "Icon\r" does) and the backslash are written as escapes, so that a name can neither
// break a line nor a tab-separated field, and a printed name typed back names the same
// entry.
#pragma once

#include <string>

namespace ferry {

// "\\" for a backslash, "\t" "\n" "\r" for tab, line feed and return, "\xHH" for any
// other byte below 0x20 and for 0x7F; every other byte unchanged.
std::string escape_name(const std::string& name);
// The reverse: the escapes above become their bytes; a backslash before anything else
// stays a backslash.
std::string unescape_name(const std::string& typed);

}  // namespace ferry

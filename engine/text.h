// The text rules a front end shares with the engine: the volume's names and text in Mac
// Roman and their UTF-8 spelling on the host (mac_roman_to_utf8, utf8_to_mac_roman,
// utf8_to_mac_roman_or), and the ASCII case and formatting helpers the listings use
// (lower_ascii, upper_ascii, equal_nocase, text_printf).
#pragma once

#include "files/mac_roman.h"
#include "files/text_util.h"

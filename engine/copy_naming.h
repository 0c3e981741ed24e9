// The rules of a copy's names and room: how a Mac name becomes a host name and back
// (Naming with its NameEntry, the probe of a host name, BatchNames of one batch), the
// side files of the full Mac copy (side_file_name, side_file_selector, side_file_mac_name
// and the fork selector ForkSelector), and whether a copy to the Mac fits the volume
// (copy_fit over FitItems).
#pragma once

#include "files/copy_fit.h"
#include "files/name_mapping.h"
#include "files/side_files.h"

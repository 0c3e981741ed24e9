// What a front end needs beside engine/volume.h to copy host files in: the MacBinary
// header and its checks, the room of a batch (FitItem, CopyFit), the fork selector and
// the side file names, the checks of a Mac name, the AppleSingle and AppleDouble header
// (AppleFileParts, apple_file_read), the host file's text as the Mac holds it
// (host_text_to_mac, dos_to_mac_text), the type and creator of a name's extension
// (type_by_extension), a host name as a Mac name (mac_name_of), and the default-Finder
// step (FinderStep). Front ends include this header rather than the files and volume
// layers'.
#pragma once

#include "engine/full_copy.h"
#include "engine/volume.h"
#include "files/apple_file.h"
#include "files/copy_fit.h"
#include "files/extension_types.h"
#include "files/host_names.h"
#include "files/host_text.h"
#include "files/macbinary.h"
#include "files/side_files.h"
#include "files/text_convert.h"
#include "volume/hfs_names.h"

// What a front end needs beside engine/volume.h to copy host files in: the MacBinary
// header and its checks, the room of a batch (FitItem, CopyFit), the fork selector and
// the side file names, and the checks of a Mac name. Front ends include this header
// rather than the files and volume layers'.
#pragma once

#include "engine/volume.h"
#include "files/copy_fit.h"
#include "files/macbinary.h"
#include "files/side_files.h"
#include "volume/hfs_names.h"

// The DOS side's changes to its directory tree: removing a directory, deleting a file and
// making a directory, each on the full DOS path it is given, with the one message of the
// operation when the host refuses, whatever its reason.
#pragma once

#include <string>

#include "host/host_fs.h"
#include "volume/report.h"

namespace ferry {

// Removes the directory at dos_path. 0, or -1 after "Can not remove a non-empty directory.".
int dos_remove_directory(HostFs& host, ReportState* rs, const std::string& dos_path);
// Deletes the file at dos_path. 0, or -1 after "Can not delete a write-protected file.".
int dos_delete_file(HostFs& host, ReportState* rs, const std::string& dos_path);
// Makes the directory dos_path. 0, or -1 after "Directory creation error.".
int dos_make_directory(HostFs& host, ReportState* rs, const std::string& dos_path);

}  // namespace ferry

// The operations on the host side of the window (its DOS drives): making and removing a
// directory and deleting a file, with the messages a front end shows for them
// (dos_make_directory, dos_remove_directory, dos_delete_file).
#pragma once

#include "files/dos_operations.h"

// Whether a host file is a disk image the Mac drive can take, judged by its content: a
// raw diskette (exactly 2,880 sectors), a DiskCopy 4.2 file (alone or in a MacBinary
// wrapper), an Apple partition map in sector 1, or an HFS master block in sector 2 (a
// bare volume). The window uses it to tell a dropped image from a file to copy.
#pragma once

#include <string>

namespace ferry {

enum class ImageKind {
  none,           // no disk image, or the file cannot be read
  diskette,       // raw sectors, exactly 2,880 of them
  diskcopy,       // a DiskCopy 4.2 header
  partition_map,  // "PM" (or the older "TS") in sector 1
  hfs_volume,     // "BD" at the start of sector 2
};

// What the regular file at `path` holds; a directory, a device or a file that cannot be
// opened is none. Reads at most the first three sectors.
ImageKind recognise_image_file(const std::string& path);

// A few words for the kind, for messages: "a 1.44 MB diskette image", "a DiskCopy 4.2
// image", "a partitioned disk image", "an HFS volume image"; empty for none.
const char* image_kind_text(ImageKind kind);

}  // namespace ferry

// What the engine says of image files as a front end meets them: what a file holds (a
// diskette's sectors, a DiskCopy image, a partitioned medium, a bare HFS volume), and the
// locks that keep two programs off one image.
#pragma once

#include "volume/image_lock.h"
#include "volume/image_recognition.h"

namespace ferry::engine {

using ferry::ImageKind;
using ferry::recognise_image_file;

using ferry::ImageLock;
using ferry::LockKind;
using ferry::LockResult;

}  // namespace ferry::engine

// An image opened for a format: the format is one command, so the image is looked at once
// (not for every sector) in one batch of the image back end, and what the format shows
// goes to the sink given.
#pragma once

#include <cstdint>
#include <string>

#include "volume/image_disk.h"
#include "volume/report.h"
#include "volume/volume_state.h"

namespace ferry::engine {

struct FormatTarget {
  // Image `path` in drive `drive`, read and written.
  FormatTarget(const std::string& path, std::uint16_t drive, ReportSink& sink) {
    disk.look_on_request(true);
    disk.begin_batch();
    report.sink = &sink;
    disk.set_report(&report);
    vs.disk = &disk;
    vs.report = &report;
    vs.drive = drive;
    disk.map_drive(vs.drive, path, ImageAccess::read_write);
  }
  FormatTarget(const FormatTarget&) = delete;
  FormatTarget& operator=(const FormatTarget&) = delete;

  ImageDisk disk;
  ReportState report;
  VolumeState vs;
};

}  // namespace ferry::engine

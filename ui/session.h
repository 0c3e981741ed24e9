// One run of the window: the drives and their images from the command line, the disk
// services, the host side, the volume state, the report sink and the UI state, wired
// together.
//
//   ferrydisk [IMAGE] [--drive a=IMAGE] [--drive b=IMAGE] [--drive 0x80=IMAGE ...]
//
// A bare IMAGE goes into drive A: when it holds 2,880 sectors (or does not exist yet),
// otherwise into the first cartridge drive 0x80. Drives A: and B: always exist; one
// without an image has no medium in it. Without any argument, drive A: holds the user's
// default diskette (see disk_images.h).
#pragma once

#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/drive_session.h"
#include "ui/qt_report_sink.h"
#include "ui/ui_state.h"

namespace ferry {

// BIOS drive number to image path.
using DriveImages = std::map<std::uint16_t, std::string>;

// The drive images named by the arguments (the program name excluded); nullopt with
// a message in *error when an argument is not understood.
std::optional<DriveImages> parse_drive_arguments(const QStringList& args, std::string* error);
// The drive a bare image goes into.
std::uint16_t drive_for_image(const std::string& path);
// The drive named by "a", "b" or a number ("0x80" to "0x86", "0", "1"); -1 otherwise.
int parse_drive_name(const QString& name);

inline constexpr const char* kUsage =
    "usage: ferrydisk [IMAGE] [--drive a=IMAGE] [--drive b=IMAGE] [--drive 0x80=IMAGE ...]";

struct Session {
  explicit Session(const DriveImages& images, std::map<char, std::string> dos_drives = {});
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  engine::DriveSession drives;
  UiState ui{drives.report()};
  QtReportSink sink{&ui.report};
};

}  // namespace ferry

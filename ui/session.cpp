// Command line and wiring of one run.
#include "ui/session.h"

#include <sys/stat.h>

#include "engine/drives.h"
#include "engine/options.h"

namespace ferry {

namespace {
constexpr std::uint64_t kSectorBytes = 512;
}  // namespace

int parse_drive_name(const QString& name) {
  const QString n = name.trimmed().toLower();
  if (n == QLatin1String("a") || n == QLatin1String("a:")) return 0;
  if (n == QLatin1String("b") || n == QLatin1String("b:")) return 1;
  bool ok = false;
  const int v = n.toInt(&ok, 0);
  if (!ok) return -1;
  if (v == 0 || v == 1 || (v >= kFirstCartridgeDrive && v <= kLastCartridgeDrive)) return v;
  return -1;
}

std::uint16_t drive_for_image(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  if (!S_ISREG(st.st_mode)) return kFirstCartridgeDrive;
  const std::uint64_t sectors = static_cast<std::uint64_t>(st.st_size) / kSectorBytes;
  return sectors == engine::DriveSession::kDisketteSectors ? 0 : kFirstCartridgeDrive;
}

std::optional<DriveImages> parse_drive_arguments(const QStringList& args, std::string* error) {
  DriveImages images;
  auto fail = [&](const QString& why) -> std::optional<DriveImages> {
    if (error) *error = why.toStdString();
    return std::nullopt;
  };
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    QString mapping;
    if (a == QLatin1String("--drive")) {
      if (i + 1 >= args.size()) return fail(QStringLiteral("--drive needs DRIVE=IMAGE"));
      mapping = args[++i];
    } else if (a.startsWith(QLatin1String("--drive="))) {
      mapping = a.mid(8);
    } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
      return fail(QStringLiteral("unknown option: %1").arg(a));
    } else {
      const std::string path = a.toStdString();
      const std::uint16_t drive = drive_for_image(path);
      if (images.count(drive)) return fail(QStringLiteral("more than one image for one drive"));
      images[drive] = path;
      continue;
    }
    const qsizetype eq = mapping.indexOf(QLatin1Char('='));
    const int drive = eq > 0 ? parse_drive_name(mapping.left(eq)) : -1;
    if (drive < 0 || eq + 1 >= mapping.size()) return fail(QStringLiteral("bad drive image: %1").arg(mapping));
    images[static_cast<std::uint16_t>(drive)] = mapping.mid(eq + 1).toStdString();
  }
  return images;
}

Session::Session(const DriveImages& images, std::map<char, std::string> dos_drives)
    : drives(std::move(dos_drives)) {
  // Warnings about a medium (a DiskCopy image whose checksum does not match) are shown
  // when its drive is mapped, so the sink goes in first.
  ui.report.sink = &sink;
  // The two diskette drives are always there; without an image they hold no medium.
  drives.attach_image(0, std::string());
  drives.attach_image(1, std::string());
  for (const auto& [drive, path] : images) drives.attach_image(drive, path);

  ui.drives = &drives;
  ui.vs = &drives.volume();
  ui.host = &drives.host();
  ui.sink = &sink;
  ui.options_path = options_default_path();
}

}  // namespace ferry

// Drags out of the file lists and drops onto them.
#include "ui/drag_drop.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QStorageInfo>
#include <QPointer>
#include <QUrl>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "engine/drives.h"
#include "engine/images.h"
#include "host/host_paths.h"
#include "ui/copy_action.h"
#include "ui/disk_images.h"
#include "ui/frame_window.h"
#include "ui/list_box.h"
#include "ui/pane_actions.h"
#include "ui/panes/panes.h"

namespace ferry {

namespace {

constexpr int kCopied = 1;  // the copy dialog handed files over

QString side_name(Side s) { return s == Side::mac ? QStringLiteral("Mac") : QStringLiteral("DOS"); }

QString files_count(qsizetype n) {
  return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n);
}

QString drive_name(const VolumeState& vs) {
  if (is_cartridge_drive(vs.drive)) return QStringLiteral("cartridge drive 0x%1").arg(vs.drive, 0, 16);
  return QStringLiteral("drive %1:").arg(vs.drive == 1 ? 'B' : 'A');
}

QString base_name(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// The DOS path of a dropped host path: its folder's links resolved, its own name kept
// (a dropped link is copied under the link's name).
std::optional<std::string> dos_path_of_dropped(const HostFs& host, const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  char real[PATH_MAX];
  if (name.empty() || ::realpath(folder.c_str(), real) == nullptr) return std::nullopt;
  const std::string real_folder = real;
  return dos_path_of_real(host, (real_folder == "/" ? "" : real_folder) + "/" + name);
}

}  // namespace

DragDrop::DragDrop(UiState& ui, FrameWindow* window) : QObject(window), ui_(ui), window_(window) {
  for (int id : {kIdMacFiles, kIdDosFiles}) {
    ListBox* list = window->list(id);
    if (!list) continue;
    const Side side = side_of(id);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->setDropIndicatorShown(false);
    list->setDefaultDropAction(Qt::CopyAction);
    list->set_drop_filter([this, side](const QMimeData* m) { return accepts(side, m); });
    connect(list, &ListBox::drag_started, this, [this](int i) { start_drag(i); });
    // A drop is read at once and carried out after the drag has ended, so that neither
    // the drag's source nor a file manager waits for the copy.
    connect(list, &ListBox::dropped, this, [this, side](int, const QMimeData* m) {
      if (std::optional<Drop> d = read_drop(side, m))
        QMetaObject::invokeMethod(this, [this, drop = *d] { carry_out(drop); }, Qt::QueuedConnection);
    });
  }
}

DragDrop::~DragDrop() = default;

QString DragDrop::drag_folder() const { return folder_ ? folder_->path() : QString(); }

void DragDrop::say(const QString& text) {
  if (window_ && window_->client()) window_->client()->set_notice(text);
}

// ---- Reading a drop --------------------------------------------------------------------

std::optional<DragDrop::Lines> DragDrop::dragged_lines(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(QString::fromLatin1(kLinesMimeType))) return std::nullopt;
  QByteArray payload = mime->data(QString::fromLatin1(kLinesMimeType));
  QDataStream in(&payload, QIODevice::ReadOnly);
  qint64 pid = 0;
  qint32 side = -1;
  QStringList lines;
  in >> pid >> side >> lines;
  // Lines of another run name files of its own lists, not of these.
  if (in.status() != QDataStream::Ok || pid != QCoreApplication::applicationPid() || (side != 0 && side != 1))
    return std::nullopt;
  return Lines{static_cast<Side>(side), lines};
}

std::optional<DragDrop::Drop> DragDrop::read_drop(Side target, const QMimeData* mime) const {
  if (!mime || !ui_.ready || ui_.help_mode || ui_.minimized) return std::nullopt;
  Drop d;
  d.target = target;
  if (mime->hasFormat(QString::fromLatin1(kLinesMimeType))) {
    d.lines = dragged_lines(mime);
    // Lines go to the other side only; their own side, and another run's, take none.
    if (!d.lines || d.lines->side == target) return std::nullopt;
    return d;
  }
  if (target != Side::mac) return std::nullopt;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) d.files.push_back(url.toLocalFile().toStdString());
  if (d.files.empty()) return std::nullopt;
  return d;
}

bool DragDrop::accepts(Side target, const QMimeData* mime) const {
  return read_drop(target, mime).has_value();
}

void DragDrop::drop(Side target, const QMimeData* mime) {
  if (std::optional<Drop> d = read_drop(target, mime)) carry_out(*d);
}

void DragDrop::carry_out(const Drop& d) {
  if (!ui_.ready || ui_.help_mode || ui_.minimized) return;
  if (d.lines)
    drop_lines(*d.lines);
  else
    drop_files(d.files);
}

// ---- Carrying a drop out ---------------------------------------------------------------

void DragDrop::drop_lines(const Lines& l) {
  // The copy takes the lines the drag carried: they become the source list's selection.
  ListBox* list = window_->list(files_id(l.side));
  if (!list) return;
  list->clearSelection();
  qsizetype found = 0;
  for (int i = 0; i < list->count(); ++i) {
    if (!l.lines.contains(list->text(i))) continue;
    list->set_selected(i, true);
    ++found;
  }
  const Side to = l.side == Side::mac ? Side::dos : Side::mac;
  const QString from_to =
      QStringLiteral("from the %1 side to the %2 side").arg(side_name(l.side), side_name(to));
  if (found == 0) {
    say(QStringLiteral("Drop: the dragged lines are no longer listed; nothing copied %1.").arg(from_to));
    return;
  }
  const int r = copy_from(ui_, l.side);
  if (r == kCopied)
    say(QStringLiteral("Drop: %1 copied %2.").arg(files_count(found), from_to));
  else
    say(QStringLiteral("Drop: nothing copied %1.").arg(from_to));
}

void DragDrop::put_image(const std::string& path, const char* kind) {
  const QString name = base_name(path), what = QString::fromLatin1(kind);
  const bool in = insert_image(ui_, path);
  const QString drive = drive_name(*ui_.vs);
  say(in ? QStringLiteral("Drop: %1, %2, is now in %3.").arg(name, what, drive)
         : QStringLiteral("Drop: %1, %2, could not go into %3.").arg(name, what, drive));
}

void DragDrop::drop_files(const std::vector<std::string>& paths) {
  // One disk image alone goes into the drive; in company it is left out, so that a drop
  // of several files never changes the diskette under the others.
  if (paths.size() == 1) {
    const engine::ImageKind kind = engine::recognise_image_file(paths.front());
    if (kind != engine::ImageKind::none) return put_image(paths.front(), image_kind_text(kind));
  }
  std::vector<std::string> dos_paths;
  QStringList images, elsewhere;
  for (const std::string& path : paths) {
    const QString name = base_name(path);
    if (paths.size() > 1 && engine::recognise_image_file(path) != engine::ImageKind::none) {
      images << name;
      continue;
    }
    const std::optional<std::string> dos = dos_path_of_dropped(*ui_.host, path);
    // A name with a tab or a line end cannot stand in a file-list line.
    if (!dos || name.contains(QLatin1Char('\t')) || name.contains(QLatin1Char('\n'))) {
      elsewhere << name;
      continue;
    }
    dos_paths.push_back(*dos);
  }
  QString text;
  if (!dos_paths.empty()) {
    const int r = copy_from(ui_, Side::dos, dos_paths);
    text = r == kCopied ? QStringLiteral("Drop: %1 copied to the Mac.").arg(files_count(dos_paths.size()))
                        : QStringLiteral("Drop: nothing copied to the Mac.");
  } else {
    text = QStringLiteral("Drop: nothing copied to the Mac.");
  }
  if (!images.isEmpty())
    text += QStringLiteral(" Left out, being disk images (drop one alone to put it into the drive): %1.")
                .arg(images.join(QStringLiteral(", ")));
  if (!elsewhere.isEmpty())
    text += QStringLiteral(" Left out, no DOS path names them: %1.")
                .arg(elsewhere.join(QStringLiteral(", ")));
  say(text);
}

// ---- Drags out of the lists ------------------------------------------------------------

std::unique_ptr<QMimeData> DragDrop::drag_data(Side s) {
  ListBox* list = window_->list(files_id(s));
  if (!list) return nullptr;
  QStringList lines;
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i) {
    if (!list->selected(i)) continue;
    lines << list->text(i);
    rows.push_back(i);
  }
  if (lines.isEmpty()) return nullptr;

  auto mime = std::make_unique<QMimeData>();
  QByteArray payload;
  {
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << static_cast<qint64>(QCoreApplication::applicationPid()) << static_cast<qint32>(s) << lines;
  }
  mime->setData(QString::fromLatin1(kLinesMimeType), payload);
  const QStringList files = s == Side::mac ? copy_out(rows) : host_files_of(lines);
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  if (!urls.isEmpty()) mime->setUrls(urls);
  return mime;
}

QStringList DragDrop::host_files_of(const QStringList& lines) const {
  QStringList out;
  for (const QString& line : lines) {
    const LineEntry e = pane_read_line(line.toStdString(), false);
    if (e.drive || e.name == "..") continue;
    if (std::optional<std::string> host = ui_.host->resolve(dos_absolute(ui_.panes, e.name)))
      out << QString::fromStdString(*host);
  }
  return out;
}

QStringList DragDrop::copy_out(const std::vector<int>& rows) {
  folder_.reset();
  const QString base = folder_base_.isEmpty() ? QDir::tempPath() : folder_base_;
  auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/ferrydisk-drag-XXXXXX"));
  const std::optional<std::string> dos =
      folder->isValid() ? dos_path_of(*ui_.host, folder->path().toStdString()) : std::nullopt;
  if (!dos) {
    say(QStringLiteral("Drag: no folder on a DOS drive for the copies in %1; the drag carries no files.")
            .arg(base));
    return {};
  }

  // The copy action writes into the host side's current directory: for this copy it is
  // the folder, with the folder's free space; then the DOS side's own again.
  HostFs& host = *ui_.host;
  const char letter = dos->front();
  const std::string letter_directory = host.current_directory(letter);
  const std::uint64_t dos_free = ui_.panes.dos_free;
  int r = 0;
  if (host.set_drive(letter) == 0 && host.change_directory(*dos) == 0) {
    const qint64 free = QStorageInfo(folder->path()).bytesAvailable();  // -1 when unknown
    ui_.panes.dos_free = free > 0 ? static_cast<std::uint64_t>(free) : 0;
    r = copy_from(ui_, Side::mac);
  }
  host.change_directory(std::string(1, letter) + ":" + letter_directory);
  const char pane_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(ui_.panes.dos_drive)));
  host.set_drive(pane_drive);
  host.change_directory(std::string(1, pane_drive) + ":" + ui_.panes.dos_path);
  if (r != kCopied) ui_.panes.dos_free = dos_free;  // a copy refreshed the DOS side itself

  // The drag goes on with the lines it started with, whatever AutoReset did.
  if (ListBox* list = window_->list(kIdMacFiles)) {
    list->clearSelection();
    for (int row : rows) list->set_selected(row, true);
  }

  QStringList files;
  const QDir::Filters everything = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden;
  for (const QFileInfo& f : QDir(folder->path()).entryInfoList(everything, QDir::Name))
    files << f.absoluteFilePath();
  say(files.isEmpty()
          ? QStringLiteral("Drag: nothing was copied out; the drag carries no files.")
          : QStringLiteral("Drag: %1 copied out to %2.").arg(files_count(files.size()), folder->path()));
  folder_ = std::move(folder);
  return files;
}

void DragDrop::start_drag(int list_id) {
  if (!ui_.ready || ui_.help_mode || ui_.minimized) return;
  ListBox* list = window_->list(list_id);
  std::unique_ptr<QMimeData> mime = drag_data(side_of(list_id));
  if (!list || !mime) return;
  QPointer<QDrag> drag = new QDrag(list);
  drag->setMimeData(mime.release());
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  // Dropped into this window, the lines are copied afresh: the copies made for a file
  // manager are of no more use.
  if (drag && drag->target() != nullptr) folder_.reset();
}

}  // namespace ferry

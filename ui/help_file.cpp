// Reading the help file.
#include "ui/help_file.h"

#include <QFile>
#include <QRegularExpression>

namespace ferry {

namespace {
// Turns help text into topics and a topic into HTML. load_help_file decodes the file's bytes as
// UTF-8 and hands them to parse_help_file, whose result is searched with find; help_topic_html
// then renders one topic, sending its text through inline_html for escaping and links.
// help_file_path only builds a string and does not look at the disk.
constexpr int kMaxHelpDirectory = 116;
}

// The pointer leads into topics, so it holds only until that vector changes; of topics with the
// same context the first wins.
const HelpTopic* HelpFile::find(std::uint32_t context) const {
  for (const HelpTopic& t : topics)
    if (t.context == context) return &t;
  return nullptr;
}

HelpFile parse_help_file(const QString& text) {
  HelpFile file;
  HelpTopic* current = nullptr;
  bool skipping = true;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    QString line = raw;
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1String("@ "))) {
      const QString head = line.mid(2).trimmed();
      const qsizetype blank = head.indexOf(QLatin1Char(' '));
      bool ok = false;
      // Base 0 takes the base from the prefix: "@ 0x2000 Copying" gives 8192 with the title
      // "Copying".
      const std::uint32_t context = head.left(blank < 0 ? head.size() : blank).toUInt(&ok, 0);
      // A bad heading drops its lines too, instead of adding them to the topic before.
      skipping = !ok;
      if (ok) {
        file.topics.push_back(HelpTopic{context, blank < 0 ? QString() : head.mid(blank + 1).trimmed(), {}});
        // push_back may move the topics, so the pointer is taken anew after each one.
        current = &file.topics.back();
      }
      continue;
    }
    if (!skipping && current) current->lines.push_back(line);
  }
  // Trailing blank lines of each topic carry nothing.
  for (HelpTopic& t : file.topics)
    while (!t.lines.isEmpty() && t.lines.back().trimmed().isEmpty()) t.lines.removeLast();
  return file;
}

std::optional<HelpFile> load_help_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return parse_help_file(QString::fromUtf8(f.readAll()));
}

namespace {

QString inline_html(const QString& text) {
  static const QRegularExpression link(QStringLiteral("\\{(0[xX][0-9A-Fa-f]+|[0-9]+) ([^}]*)\\}"));
  QString out;
  qsizetype at = 0;
  auto it = link.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += text.mid(at, m.capturedStart() - at).toHtmlEscaped();
    // Both arguments go in at once, so a "%1" inside a label stays as it is.
    out += QStringLiteral("<a href=\"help:%1\">%2</a>").arg(m.captured(1), m.captured(2).toHtmlEscaped());
    at = m.capturedEnd();
  }
  out += text.mid(at).toHtmlEscaped();
  return out;
}

}  // namespace

QString help_topic_html(const HelpTopic& t) {
  QString html = QStringLiteral("<h2>%1</h2>").arg(t.title.toHtmlEscaped());
  QString paragraph;
  bool in_list = false;
  auto flush = [&] {
    // The text was already escaped by inline_html.
    if (!paragraph.isEmpty()) html += QStringLiteral("<p>%1</p>").arg(paragraph);
    paragraph.clear();
  };
  for (const QString& line : t.lines) {
    if (line.startsWith(QLatin1String("* "))) {
      flush();
      if (!in_list) html += QStringLiteral("<ul>");
      in_list = true;
      html += QStringLiteral("<li>%1</li>").arg(inline_html(line.mid(2)));
      continue;
    }
    // A blank line ends the list too, so items on either side of it land in separate lists.
    if (in_list) {
      html += QStringLiteral("</ul>");
      in_list = false;
    }
    if (line.trimmed().isEmpty()) {
      flush();
    } else {
      if (!paragraph.isEmpty()) paragraph += QLatin1Char(' ');
      paragraph += inline_html(line.trimmed());
    }
  }
  flush();
  if (in_list) html += QStringLiteral("</ul>");
  return html;
}

QString help_file_path(const QString& program_path) {
  const qsizetype cut = program_path.lastIndexOf(QLatin1Char('/'));
  const QString dir = cut < 0 ? QString() : program_path.left(cut + 1);
  if (dir.size() > kMaxHelpDirectory) return dir + QLatin1Char('?');
  return dir + QStringLiteral("zuvez.hlp");
}

}  // namespace ferry

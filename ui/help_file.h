// The help file zuvez.hlp: topics keyed by context numbers.
//
// Format (UTF-8 text): lines before the first topic and lines starting with "#" are
// comments. A topic starts with a line "@ CONTEXT TITLE", CONTEXT a number in C notation
// (0x2000 or 8192); the lines up to the next topic are its text. In the text a blank line
// separates paragraphs, a line starting with "* " is a list item, and "{CONTEXT label}"
// is a link to another topic. Context 0 is the index, 0xFFFF the help on using help.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace ferry {

inline constexpr std::uint32_t kHelpIndexContext = 0;
inline constexpr std::uint32_t kHelpOnHelpContext = 0xFFFF;

struct HelpTopic {
  std::uint32_t context = 0;
  QString title;
  QStringList lines;
};

struct HelpFile {
  std::vector<HelpTopic> topics;
  const HelpTopic* find(std::uint32_t context) const;
};

// Parses help text; topics with a malformed heading line are skipped.
HelpFile parse_help_file(const QString& text);
// Reads and parses the file; nullopt when it cannot be read.
std::optional<HelpFile> load_help_file(const QString& path);
// A topic as HTML for the help window (links as "help:CONTEXT").
QString help_topic_html(const HelpTopic& t);

// The help file's path: the program's folder (everything up to its last "/") and
// "zuvez.hlp"; "?" instead of the name when that folder part, separator included, is
// longer than 116 characters (every help request then fails).
QString help_file_path(const QString& program_path);

}  // namespace ferry

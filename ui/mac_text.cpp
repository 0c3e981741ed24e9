// Mac Roman through the text codecs of Qt (ICU's "macintosh"), Latin-1 when a build
// lacks it (every byte still round-trips).
#include "ui/mac_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ferry {

namespace {

constexpr const char* kMacRoman = "macintosh";
constexpr char kUnmapped = '_';

}  // namespace

QString mac_text(const std::string& mac_roman) {
  QStringDecoder decode(kMacRoman);
  const QByteArray bytes = QByteArray::fromStdString(mac_roman);
  if (!decode.isValid()) return QString::fromLatin1(bytes);
  return decode.decode(bytes);
}

std::string mac_bytes(const QString& text) {
  QStringEncoder encode(kMacRoman);
  if (!encode.isValid()) return text.toLatin1().toStdString();
  // One character at a time, so that a character Mac Roman lacks is known and replaced.
  std::string out;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QStringEncoder one(kMacRoman, QStringConverter::Flag::Stateless);
    const QByteArray b = one.encode(text.mid(i, n));
    if (one.hasError() || b.size() != 1 || (b[0] == '?' && text[i] != QLatin1Char('?')))
      out += kUnmapped;
    else
      out += b[0];
    i += n;
  }
  return out;
}

std::string mac_from_utf8(const std::string& utf8) { return mac_bytes(QString::fromStdString(utf8)); }

std::string utf8_from_mac(const std::string& mac_roman) { return mac_text(mac_roman).toStdString(); }

std::string drop_broken_utf8(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool whole = len > 0 && i + len <= name.size();
    for (std::size_t k = 1; whole && k < len; ++k)
      whole = (static_cast<unsigned char>(name[i + k]) >> 6) == 0x2;
    if (whole) out.append(name, i, len);
    i += whole ? len : 1;
  }
  return out;
}

}  // namespace ferry

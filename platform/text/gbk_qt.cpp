#include "platform/text/gbk_qt.h"

#include "platform/text/gbk.h"

namespace plat {

QString gbk_to_qstring(std::string_view gbk) {
  std::string utf8 = gbk_decode(gbk);
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string qstring_to_gbk(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return gbk_encode(std::string_view(utf8.constData(), size_t(utf8.size())));
}

QString gbk_bytes_to_qstring(const QByteArray& gbk) {
  return gbk_to_qstring(std::string_view(gbk.constData(), size_t(gbk.size())));
}

QByteArray qstring_to_gbk_bytes(const QString& text) {
  std::string gbk = qstring_to_gbk(text);
  return QByteArray(gbk.data(), qsizetype(gbk.size()));
}

}  // namespace plat

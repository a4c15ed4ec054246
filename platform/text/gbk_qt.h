#pragma once
// GBK bytes to and from QString, and UTF-8 source literals as QString, for UI
// code.
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace plat {

// A UTF-8 literal of the source (the Chinese texts) as a QString.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QString gbk_to_qstring(std::string_view gbk);
std::string qstring_to_gbk(const QString& text);

// The same for QByteArray, as Qt's own I/O classes hand it out.
QString gbk_bytes_to_qstring(const QByteArray& gbk);
QByteArray qstring_to_gbk_bytes(const QString& text);

}  // namespace plat

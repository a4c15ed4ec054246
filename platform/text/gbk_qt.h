#pragma once
// GBK bytes to and from QString, for UI code.
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace plat {

QString gbk_to_qstring(std::string_view gbk);
std::string qstring_to_gbk(const QString& text);

// The same for QByteArray, as Qt's own I/O classes hand it out.
QString gbk_bytes_to_qstring(const QByteArray& gbk);
QByteArray qstring_to_gbk_bytes(const QString& text);

}  // namespace plat

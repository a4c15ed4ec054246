#include "commwin/str_convert.h"

#include <limits>

namespace commwin {

EConvertError::EConvertError(const QString& text)
    : plat::Exception("'" + text.toStdString() + "' is not a valid integer value") {}

int StrToInt(const QString& text) {
  bool ok = false;
  const long long v = text.toLongLong(&ok, 10);
  if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw EConvertError(text);
  return int(v);
}

int StrToBaud(const QString& text) {
  const int v = StrToInt(text);
  if (v <= 0) throw EConvertError(text);
  return v;
}

int StrToSocketPort(const QString& text) {
  const int v = StrToInt(text);
  if (v < 1 || v > 65535) throw EConvertError(text);
  return v;
}

}  // namespace commwin

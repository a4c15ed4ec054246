#include "commwin/str_convert.h"

#include <limits>

#include "platform/text/gbk_qt.h"

namespace commwin {

using plat::U;

const NumberField kBaudField{"波特率", 1, std::numeric_limits<int>::max()};
const NumberField kSocketPortField{"端口", 1, 65535};
const NumberField kComPortField{"串口号", 1, 256, "COM"};

EConvertError::EConvertError(const QString& message) : plat::Exception(message.toStdString()) {}

namespace {

QString range_text(const NumberField& f) {
  const QString p = U(f.prefix);
  if (f.max == std::numeric_limits<int>::max())
    return U("请输入不小于") + p + QString::number(f.min) + U("的整数");
  return U("请输入") + p + QString::number(f.min) + U("到") + p + QString::number(f.max) +
         U("之间的整数");
}

}  // namespace

int CheckedNumber(const QString& typed, const NumberField& field) {
  const QString text = typed.trimmed();
  const QString name = U(field.name);
  if (text.isEmpty()) throw EConvertError(name + U("为空，") + range_text(field) + U("。"));
  const QString prefix = U(field.prefix);
  QString digits = text;
  bool ok = prefix.isEmpty() || text.startsWith(prefix, Qt::CaseInsensitive);
  if (ok) digits = text.mid(prefix.size());
  ok = ok && !digits.isEmpty() && !digits.contains(QLatin1Char(' '));
  const long long v = ok ? digits.toLongLong(&ok, 10) : 0;
  const QString quoted = name + U("“") + text + U("”");
  if (!ok) throw EConvertError(quoted + U("不是有效的数字，") + range_text(field) + U("。"));
  if (v < field.min || v > field.max)
    throw EConvertError(quoted + U("超出范围，") + range_text(field) + U("。"));
  return int(v);
}

bool IsValidNumber(const QString& text, const NumberField& field) {
  try {
    CheckedNumber(text, field);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

int StrToBaud(const QString& text) { return CheckedNumber(text, kBaudField); }
int StrToSocketPort(const QString& text) { return CheckedNumber(text, kSocketPortField); }

}  // namespace commwin

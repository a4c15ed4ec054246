#pragma once
// Number conversions of texts the user typed, with the platform's conversion
// error for a text that is not one.
#include <QString>

#include "platform/base/exception.h"

namespace commwin {

class EConvertError : public plat::Exception {
 public:
  explicit EConvertError(const QString& text);
};

// A decimal integer that fits 32 bits (an optional sign, no blanks inside);
// EConvertError otherwise.
int StrToInt(const QString& text);
// A baud rate: a number of 1 and above (0 would hang up the line).
int StrToBaud(const QString& text);
// A TCP or UDP port number, 1 to 65535.
int StrToSocketPort(const QString& text);

}  // namespace commwin

#pragma once
// Number checks of texts the user typed: a field's value within its range, or
// a conversion error whose message names the field, the text and the range.
#include <QString>

#include "platform/base/exception.h"

namespace commwin {

class EConvertError : public plat::Exception {
 public:
  explicit EConvertError(const QString& message);
};

// A field that takes a whole number from min to max; prefix is text the
// field's value starts with ("COM" of a port box) and is not part of the number.
struct NumberField {
  const char* name;  // as its label reads, without the colon
  int min;
  int max;
  const char* prefix = "";
};

extern const NumberField kBaudField;        // 1 and above
extern const NumberField kSocketPortField;  // 1 to 65535
extern const NumberField kComPortField;     // COM1 to COM256

// The number of a trimmed text; EConvertError with a message for the user
// when it is empty, not a number or out of the field's range.
int CheckedNumber(const QString& text, const NumberField& field);
// Whether CheckedNumber takes the text.
bool IsValidNumber(const QString& text, const NumberField& field);

int StrToBaud(const QString& text);
int StrToSocketPort(const QString& text);

}  // namespace commwin

#pragma once
// Colours on screen (system colours taken from the application palette) and
// fonts: a font is a name, a size in points, a colour and a style.
#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/color.h"

namespace plat {

// System colours resolve through the application palette; clNone and clDefault
// give an invalid QColor.
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);

enum FontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct FontSpec {
  QString Name;  // empty: the application's default family
  int Size = 0;  // points; 0: the application's default size
  TColor Color = clWindowText;
  uint8_t Style = 0;  // FontStyle bits

  QFont ToQFont(const QFont& base = QFont()) const;
  static FontSpec FromQFont(const QFont& f, TColor color = clWindowText);
  bool operator==(const FontSpec& o) const = default;
};

// Width and height of the primary screen; unchanged without one.
void PrimaryScreenSize(int* width, int* height);

// The fixed-pitch font used by the data views.
QFont MonospaceFont(int point_size = 10);

}  // namespace plat

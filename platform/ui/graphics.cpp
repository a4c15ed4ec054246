#include "platform/ui/graphics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QScreen>
#include <cstdio>

#include "platform/base/component.h"

namespace plat {

namespace {

QColor system_color(int index) {
  const QPalette pal = QApplication::palette();
  switch (index) {
    case 1: case 12: return pal.color(QPalette::Window).darker(110);
    case 2: case 13: return pal.color(QPalette::Highlight);
    case 3: return pal.color(QPalette::Inactive, QPalette::Highlight);
    case 4: return pal.color(QPalette::Window);
    case 5: return pal.color(QPalette::Base);
    case 6: case 21: return pal.color(QPalette::Shadow);
    case 7: case 8: return pal.color(QPalette::Text);
    case 9: case 14: return pal.color(QPalette::HighlightedText);
    case 10: case 11: case 15: case 0: return pal.color(QPalette::Button);
    case 16: return pal.color(QPalette::Dark);
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: return pal.color(QPalette::ButtonText);
    case 19: return pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: return pal.color(QPalette::Light);
    case 22: return pal.color(QPalette::Midlight);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    default: return pal.color(QPalette::Window);
  }
}

}  // namespace

QColor ToQColor(TColor c) {
  if (c == clNone || c == clDefault) return QColor();
  const uint32_t u = uint32_t(c);
  // 0x80000000 was the system-colour mark of older platform versions.
  if ((u & 0xFF000000u) == 0xFF000000u || (u & 0xFF000000u) == 0x80000000u)
    return system_color(int(u & 0xFF));
  return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

TColor FromQColor(const QColor& c) {
  if (!c.isValid()) return clNone;
  return RGBColor(c.red(), c.green(), c.blue());
}

QFont FontSpec::ToQFont(const QFont& base) const {
  QFont f = base;
  if (!Name.isEmpty()) f.setFamily(Name);
  if (Size > 0) f.setPointSize(Size);
  f.setBold(Style & fsBold);
  f.setItalic(Style & fsItalic);
  f.setUnderline(Style & fsUnderline);
  f.setStrikeOut(Style & fsStrikeOut);
  return f;
}

FontSpec FontSpec::FromQFont(const QFont& f, TColor color) {
  FontSpec s;
  s.Name = f.family();
  s.Size = f.pointSize() > 0 ? f.pointSize() : 0;
  s.Color = color;
  s.Style = uint8_t((f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) |
                    (f.underline() ? fsUnderline : 0) | (f.strikeOut() ? fsStrikeOut : 0));
  return s;
}

void PrimaryScreenSize(int* width, int* height) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = screen->geometry().size();
    *width = size.width();
    *height = size.height();
  }
}

QFont MonospaceFont(int point_size) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  if (point_size > 0) f.setPointSize(point_size);
  return f;
}

}  // namespace plat

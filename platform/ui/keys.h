#pragma once
// Keys in the system's terms: the platform's virtual-key codes, the Shift set of
// mouse and key events, and menu shortcuts (a key code plus modifier bits).
#include <QKeySequence>
#include <QString>
#include <Qt>
#include <cstdint>

class QKeyEvent;

namespace plat {

// Shift set: the platform's modifier bits.
using ShiftState = uint8_t;
constexpr ShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                     ssDouble = 64;

enum MouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

ShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);

// Virtual-key codes of the platform.
namespace vk {
constexpr uint16_t Back = 8, Tab = 9, Clear = 12, Return = 13, Shift = 16, Control = 17, Menu = 18,
                   Pause = 19, Capital = 20, Escape = 27, Space = 32, Prior = 33, Next = 34,
                   End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Print = 42,
                   Snapshot = 44, Insert = 45, Delete = 46, Help = 47, Numpad0 = 0x60,
                   Multiply = 0x6A, Add = 0x6B, Separator = 0x6C, Subtract = 0x6D, Decimal = 0x6E,
                   Divide = 0x6F, F1 = 0x70, F12 = 0x7B, F24 = 0x87, NumLock = 0x90, Scroll = 0x91;
}  // namespace vk

// The virtual-key code of a Qt key event (0 when it has none).
uint16_t VirtualKeyOf(const QKeyEvent& e);
uint16_t VirtualKeyOf(int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier);
// The Qt key of a virtual-key code (0 when there is none).
int QtKeyOf(uint16_t vk_code);

// Menu shortcuts: a virtual-key code with these modifier bits.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

// "Ctrl+F", "F3", "Shift+Ctrl+Enter" (the platform's names "Enter", "Esc", "Ins",
// "Del", "PgUp", "PgDn" and Qt's are both understood); 0 for an empty or unknown text.
TShortCut TextToShortCut(const QString& text);
QString ShortCutToText(TShortCut sc);
QKeySequence ToKeySequence(TShortCut sc);

}  // namespace plat

#include "platform/ui/keys.h"

#include <QKeyEvent>

namespace plat {

namespace {

struct KeyPair {
  int qt;
  uint16_t vk;
};

const KeyPair kKeys[] = {
    {Qt::Key_Backspace, vk::Back},  {Qt::Key_Tab, vk::Tab},         {Qt::Key_Backtab, vk::Tab},
    {Qt::Key_Clear, vk::Clear},     {Qt::Key_Return, vk::Return},   {Qt::Key_Enter, vk::Return},
    {Qt::Key_Shift, vk::Shift},     {Qt::Key_Control, vk::Control}, {Qt::Key_Alt, vk::Menu},
    {Qt::Key_Pause, vk::Pause},     {Qt::Key_CapsLock, vk::Capital}, {Qt::Key_Escape, vk::Escape},
    {Qt::Key_Space, vk::Space},     {Qt::Key_PageUp, vk::Prior},    {Qt::Key_PageDown, vk::Next},
    {Qt::Key_End, vk::End},         {Qt::Key_Home, vk::Home},       {Qt::Key_Left, vk::Left},
    {Qt::Key_Up, vk::Up},           {Qt::Key_Right, vk::Right},     {Qt::Key_Down, vk::Down},
    {Qt::Key_Print, vk::Snapshot},  {Qt::Key_Insert, vk::Insert},   {Qt::Key_Delete, vk::Delete},
    {Qt::Key_Help, vk::Help},       {Qt::Key_NumLock, vk::NumLock}, {Qt::Key_ScrollLock, vk::Scroll},
    {Qt::Key_Semicolon, 0xBA},      {Qt::Key_Colon, 0xBA},          {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},           {Qt::Key_Comma, 0xBC},          {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},          {Qt::Key_Underscore, 0xBD},     {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},        {Qt::Key_Slash, 0xBF},          {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},      {Qt::Key_AsciiTilde, 0xC0},     {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},      {Qt::Key_Backslash, 0xDC},      {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD},   {Qt::Key_BraceRight, 0xDD},     {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},       {Qt::Key_Exclam, '1'},          {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},      {Qt::Key_Dollar, '4'},          {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},     {Qt::Key_Ampersand, '7'},       {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},       {Qt::Key_ParenRight, '0'},
};

const KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, vk::Multiply}, {Qt::Key_Plus, vk::Add},    {Qt::Key_Minus, vk::Subtract},
    {Qt::Key_Period, vk::Decimal},    {Qt::Key_Slash, vk::Divide}, {Qt::Key_Comma, vk::Separator},
};

struct KeyName {
  const char* name;
  uint16_t vk;
};

// The platform's names first: they are the ones written back.
const KeyName kNames[] = {
    {"BkSp", vk::Back},   {"Tab", vk::Tab},     {"Enter", vk::Return}, {"Esc", vk::Escape},
    {"Space", vk::Space}, {"PgUp", vk::Prior},  {"PgDn", vk::Next},    {"End", vk::End},
    {"Home", vk::Home},   {"Left", vk::Left},   {"Up", vk::Up},        {"Right", vk::Right},
    {"Down", vk::Down},   {"Ins", vk::Insert},  {"Del", vk::Delete},   {"Backspace", vk::Back},
    {"Return", vk::Return}, {"Escape", vk::Escape}, {"PageUp", vk::Prior}, {"PageDown", vk::Next},
    {"Insert", vk::Insert}, {"Delete", vk::Delete}, {"Pause", vk::Pause},
};

}  // namespace

ShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  ShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= ssShift;
  if (mods & Qt::AltModifier) s |= ssAlt;
  if (mods & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

uint16_t VirtualKeyOf(int key, Qt::KeyboardModifiers mods) {
  if (mods & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint16_t(vk::Numpad0 + (key - Qt::Key_0));
    for (const KeyPair& k : kKeypad)
      if (k.qt == key) return k.vk;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return uint16_t('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return uint16_t('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint16_t(vk::F1 + (key - Qt::Key_F1));
  for (const KeyPair& k : kKeys)
    if (k.qt == key) return k.vk;
  return 0;
}

uint16_t VirtualKeyOf(const QKeyEvent& e) { return VirtualKeyOf(e.key(), e.modifiers()); }

int QtKeyOf(uint16_t v) {
  if (v >= 'A' && v <= 'Z') return Qt::Key_A + (v - 'A');
  if (v >= '0' && v <= '9') return Qt::Key_0 + (v - '0');
  if (v >= vk::F1 && v <= vk::F24) return Qt::Key_F1 + (v - vk::F1);
  if (v >= vk::Numpad0 && v <= vk::Numpad0 + 9) return Qt::Key_0 + (v - vk::Numpad0);
  for (const KeyPair& k : kKeypad)
    if (k.vk == v) return k.qt;
  for (const KeyPair& k : kKeys)
    if (k.vk == v) return k.qt;
  return 0;
}

TShortCut TextToShortCut(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return 0;
  TShortCut mods = 0;
  for (;;) {
    if (t.startsWith("Shift+", Qt::CaseInsensitive)) {
      mods |= scShift;
      t = t.mid(6);
    } else if (t.startsWith("Ctrl+", Qt::CaseInsensitive)) {
      mods |= scCtrl;
      t = t.mid(5);
    } else if (t.startsWith("Alt+", Qt::CaseInsensitive)) {
      mods |= scAlt;
      t = t.mid(4);
    } else {
      break;
    }
  }
  if (t.isEmpty()) return 0;
  for (const KeyName& n : kNames)
    if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) return TShortCut(mods | n.vk);
  QKeySequence seq(t, QKeySequence::PortableText);
  if (seq.isEmpty()) return 0;
  const QKeyCombination kc = seq[0];
  const uint16_t v = VirtualKeyOf(int(kc.key()), Qt::NoModifier);
  if (!v) return 0;
  return TShortCut(mods | v);
}

QString ShortCutToText(TShortCut sc) {
  const uint16_t v = sc & 0x0FFF;
  if (!v) return QString();
  QString key;
  for (const KeyName& n : kNames)
    if (n.vk == v) {
      key = QLatin1String(n.name);
      break;
    }
  if (key.isEmpty()) {
    const int q = QtKeyOf(v);
    if (!q) return QString();
    key = QKeySequence(q).toString(QKeySequence::PortableText);
  }
  QString out;
  if (sc & scShift) out += "Shift+";
  if (sc & scCtrl) out += "Ctrl+";
  if (sc & scAlt) out += "Alt+";
  return out + key;
}

QKeySequence ToKeySequence(TShortCut sc) {
  const int q = QtKeyOf(sc & 0x0FFF);
  if (!q) return QKeySequence();
  Qt::KeyboardModifiers m;
  if (sc & scShift) m |= Qt::ShiftModifier;
  if (sc & scCtrl) m |= Qt::ControlModifier;
  if (sc & scAlt) m |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(m, Qt::Key(q)));
}

}  // namespace plat

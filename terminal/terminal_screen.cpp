#include "terminal/terminal_screen.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// The one code point of a UTF-8 text, or -1 when it holds another count.
long single_code_point(const std::string& s) {
  if (s.empty()) return -1;
  auto b = [&](size_t i) { return uint8_t(s[i]); };
  size_t len = b(0) < 0x80 ? 1 : b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
  if (s.size() != len) return -1;
  long cp = len == 1 ? b(0) : len == 2 ? (b(0) & 0x1F) : len == 3 ? (b(0) & 0x0F) : (b(0) & 0x07);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  return cp;
}

constexpr long kKeptFirst = 0xF780, kKeptLast = 0xF87F;  // undecodable bytes

}  // namespace

// ---------------------------------------------------------------------------
// GBK text in cells

bool TLinkGbkWriter::IsPair(uint8_t lead, uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return false;
  const char bytes[2] = {char(lead), char(trail)};
  long cp = single_code_point(plat::gbk_decode(std::string_view(bytes, 2)));
  return cp >= 0 && !(cp >= kKeptFirst && cp <= kKeptLast);
}

void TLinkGbkWriter::Write(TLinkTerminalBuffer& buffer, uint8_t b) {
  if (b < 0x80 && !decoder_.pending()) {
    buffer.WriteChar(b);
    return;
  }
  const bool hadLead = decoder_.pending();
  std::string out = decoder_.push(&b, 1);
  if (decoder_.pending()) {  // b is a lead byte; its partner decides
    if (hadLead) buffer.WriteChar(lead_);
    lead_ = b;
    return;
  }
  if (!hadLead) {
    buffer.WriteChar(b);
    return;
  }
  long cp = single_code_point(out);
  if (cp < 0 || (cp >= kKeptFirst && cp <= kKeptLast)) {
    // Not one character: the lead byte stands alone and b starts afresh.
    buffer.WriteChar(lead_);
    Write(buffer, b);
    return;
  }
  // Both cells on one row: a character that would start in the last column
  // moves to the next row first.
  if (!buffer.PendingWrap() && buffer.UseAutoWrap() && buffer.CursorBufferCol() == buffer.ColCount() - 1)
    buffer.WriteChar(buffer.GetDefChar());
  buffer.WriteChar(lead_);
  buffer.WriteChar(b);
}

void TLinkGbkWriter::Flush(TLinkTerminalBuffer& buffer) {
  if (!decoder_.pending()) return;
  decoder_.flush();
  buffer.WriteChar(lead_);
}

// ---------------------------------------------------------------------------
// Command parameters

const TLinkEmuCommandParamsItem* TLinkEmuCommandParams::Find(const std::string& name, int position) const {
  for (const auto& item : items_)
    if (item.Name == name) return &item;
  if (position >= 0 && position < Count()) return &items_[size_t(position)];
  return nullptr;
}

bool TLinkEmuCommandParams::GetBool(const std::string& name, int position, bool def) const {
  const auto* item = Find(name, position);
  if (!item) return def;
  std::string v = lower(item->Value);
  if (v == "t" || v == "true" || v == "1" || v == "on" || v == "yes") return true;
  if (v == "f" || v == "false" || v == "0" || v == "off" || v == "no") return false;
  return def;
}

int TLinkEmuCommandParams::GetInt(const std::string& name, int position, int def) const {
  const auto* item = Find(name, position);
  if (!item || item->Value.empty()) return def;
  char* end = nullptr;
  long v = std::strtol(item->Value.c_str(), &end, 10);
  if (!end || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return def;
  return int(v);
}

std::string TLinkEmuCommandParams::GetString(const std::string& name, int position,
                                             const std::string& def) const {
  const auto* item = Find(name, position);
  return item ? item->Value : def;
}

// ---------------------------------------------------------------------------
// TLinkTerminalScreen

TLinkTerminalScreen::TLinkTerminalScreen() = default;

TLinkTerminalScreen::~TLinkTerminalScreen() = default;

bool TLinkTerminalScreen::NeedsRepaint() {
  if (fullRepaint_) return true;
  const bool moved = buffer_.HasCursorMoved();
  return buffer_.HasDisplayChanged() || moved;
}

void TLinkTerminalScreen::FillScreenWithE() {
  uint8_t def = buffer_.GetDefChar();
  buffer_.SetDefChar('E');
  buffer_.ClearScreen();
  buffer_.SetDefChar(def);
}

void TLinkTerminalScreen::SaveCursor() {
  saved_.attrs = buffer_.GetCharAttrs();
  saved_.back = buffer_.GetBackColor();
  saved_.charSet = buffer_.GetCharSet();
  saved_.col = buffer_.GetCursorCol();
  saved_.fore = buffer_.GetForeColor();
  saved_.row = buffer_.GetCursorRow();
}

void TLinkTerminalScreen::RestoreCursor() {
  buffer_.SetCharAttrs(saved_.attrs);
  buffer_.SetBackColor(saved_.back);
  buffer_.SetCharSet(saved_.charSet);
  buffer_.SetCursorCol(saved_.col);
  buffer_.SetForeColor(saved_.fore);
  buffer_.SetCursorRow(saved_.row);
}

void TLinkTerminalScreen::deviceAttributes(int type) {
  if (type == 0)
    reply(rkDeviceAttributes, "\033[?1;0c");
  else if (type == 52)
    reply(rkDeviceAttributes, "\033/Z");
}

void TLinkTerminalScreen::deviceStatus(int type) {
  if (type == 5) {
    reply(rkDeviceStatus, "\033[0n");
  } else if (type == 6) {
    char text[48];
    std::snprintf(text, sizeof text, "\033[%d;%dR", buffer_.GetCursorRow(), buffer_.GetCursorCol());
    reply(rkDeviceStatus, text);
  }
}

void TLinkTerminalScreen::ExecuteCommands() {
  // A command may add to the list (through a nested OnProcessChar); run what is there now.
  const int n = Commands.Count();
  for (int i = 0; i < n && i < Commands.Count(); ++i) {
    TLinkEmuCommandListItem item = Commands.Items(i);
    ExecuteCommand(item);
  }
}

void TLinkTerminalScreen::ExecuteCommand(const TLinkEmuCommandListItem& item) {
  TLinkTerminalBuffer& b = buffer_;
  const TLinkEmuCommandParams& p = item.Params;
  auto attrs = [&](uint8_t a) { b.SetCharAttrs(a); };
  const uint8_t cur = b.GetCharAttrs();
  auto group = [&](TLinkEmuCommand first, uint8_t flag) -> bool {
    int k = int(item.Command) - int(first);
    if (k < 0 || k > 3) return false;
    switch (k) {
      case 0: attrs(uint8_t(cur | flag)); break;   // ecAdd…
      case 1: attrs(flag); break;                   // …Only
      case 2: attrs(uint8_t(cur & ~flag)); break;   // ecRemove…
      default: attrs(uint8_t(cur ^ flag)); break;   // ecInvert…
    }
    return true;
  };
  switch (item.Command) {
    case ecNone: return;
    case ecBell: bell(); return;
    case ecBackspace: b.DoBackspace(); return;
    case ecTabHorz: b.DoHorzTab(); return;
    case ecLF: b.DoLineFeed(); return;
    case ecCR: b.DoCarriageReturn(); return;
    case ecBackTabHorz: b.DoBackHorzTab(); return;
    case ecCursorDown: b.MoveCursorDown(p.GetBool("Scroll", 0, false)); return;
    case ecCursorUp: b.MoveCursorUp(p.GetBool("Scroll", 0, false)); return;
    case ecCursorLeft: b.MoveCursorLeft(p.GetBool("Wrap", 0, false), p.GetBool("Scroll", 1, false)); return;
    case ecCursorRight: b.MoveCursorRight(p.GetBool("Wrap", 0, false), p.GetBool("Scroll", 1, false)); return;
    case ecCursorPos: b.SetCursorPosition(p.GetInt("Row", 0, 1), p.GetInt("Col", 1, 1)); return;
    case ecDeleteChars: b.DeleteChars(p.GetInt("Count", 0, 1)); return;
    case ecDeleteLines: b.DeleteLines(p.GetInt("Count", 0, 1)); return;
    case ecInsertChars: b.InsertChars(p.GetInt("Count", 0, 1)); return;
    case ecInsertLines: b.InsertLines(p.GetInt("Count", 0, 1)); return;
    case ecEraseChars: b.EraseChars(p.GetInt("Count", 0, 1)); return;
    case ecEraseAll: b.ClearAllRows(); return;
    case ecEraseFromBOW: b.EraseFromBOW(); return;
    case ecEraseFromBOL: b.EraseFromBOL(); return;
    case ecEraseLine: b.EraseLine(); return;
    case ecEraseScreen: b.ClearScreen(); return;
    case ecEraseToEOL: b.EraseToEOL(); return;
    case ecEraseToEOW: b.EraseToEOW(); return;
    case ecSetHorzTabStop: b.SetHorzTabStop(); return;
    case ecClearHorzTabStop: b.ClearHorzTabStop(); return;
    case ecClearAllHorzTabStops: b.ClearAllHorzTabStops(); return;
    case ecSetVertTabStop: b.SetVertTabStop(); return;
    case ecClearVertTabStop: b.ClearVertTabStop(); return;
    case ecClearAllVertTabStops: b.ClearAllVertTabStops(); return;
    case ecTabVert: b.DoVertTab(); return;
    case ecBackTabVert: b.DoBackVertTab(); return;
    case ecSetScrollRegion: b.SetScrollRegion(p.GetInt("Top", 0, 1), p.GetInt("Bottom", 1, 1)); return;
    case ecBackColor: {
      uint32_t c = uint32_t(p.GetInt("Color", 0, 0));
      b.SetBackColor(c);
      if (p.GetBool("Persistent", 1, true) && OnBackColor) OnBackColor(c);
      return;
    }
    case ecForeColor: {
      uint32_t c = uint32_t(p.GetInt("Color", 0, 0xC0C0C0));
      b.SetForeColor(c);
      if (p.GetBool("Persistent", 1, true) && OnFontColor) OnFontColor(c);
      return;
    }
    case ecColor: {
      uint32_t fore = uint32_t(p.GetInt("Fore", 0, 0xC0C0C0));
      uint32_t back = uint32_t(p.GetInt("Back", 1, 0));
      b.SetForeColor(fore);
      b.SetBackColor(back);
      if (p.GetBool("Persistent", 2, true)) {
        if (OnFontColor) OnFontColor(fore);
        if (OnBackColor) OnBackColor(back);
      }
      return;
    }
    case ecAbsAddress: b.SetUseAbsAddress(true); return;
    case ecNoAbsAddress: b.SetUseAbsAddress(false); return;
    case ecAutoWrap: b.SetUseAutoWrap(true); return;
    case ecNoAutoWrap: b.SetUseAutoWrap(false); return;
    case ecAutoWrapDelay: b.SetUseAutoWrapDelay(true); return;
    case ecNoAutoWrapDelay: b.SetUseAutoWrapDelay(false); return;
    case ecInsertMode: b.SetUseInsertMode(true); return;
    case ecNoInsertMode: b.SetUseInsertMode(false); return;
    case ecNewLineMode: b.SetUseNewLineMode(true); return;
    case ecNoNewLineMode: b.SetUseNewLineMode(false); return;
    case ecScrollRegion: b.SetUseScrollRegion(true); return;
    case ecNoScrollRegion: b.SetUseScrollRegion(false); return;
    case ecSetCharAttr: {
      static const char* const names[] = {"Bold", "Underline", "Strikethrough", "Blink",
                                           "Reverse", "Invisible", "Selected"};
      uint8_t a = 0;
      for (int i = 0; i < 7; ++i)
        if (p.GetBool(names[i], i, false)) a |= uint8_t(1u << i);
      attrs(a);
      return;
    }
    // As the command set defines them: ecRemoveSelected makes the selected flag
    // the only attribute, ecSelectedOnly removes it.
    case ecAddSelected: attrs(uint8_t(cur | caSelected)); return;
    case ecRemoveSelected: attrs(caSelected); return;
    case ecSelectedOnly: attrs(uint8_t(cur & ~caSelected)); return;
    case ecInvertSelected: attrs(uint8_t(cur ^ caSelected)); return;
    case ecRemoveAllAttr: attrs(0); return;
    case ecRemoveAllAttrIgnoreSelect: attrs(uint8_t(cur & caSelected)); return;
    case ecClearAndHome: b.ClearScreen(); b.SetCursorPosition(1, 1); return;
    case ecHome: b.SetCursorPosition(1, 1); return;
    case ecCursorEOL: b.SetCursorCol(b.ColCount()); return;
    case ecCursorBOL: b.SetCursorCol(1); return;
    case ecCursorTop: b.SetCursorRow(1); return;
    case ecCursorBottom: b.SetCursorRow(b.RowCount()); return;
    case ecWriteString: b.WriteString(p.GetString("String", 0, "")); return;
    case ecSaveCursorPos: SaveCursor(); return;
    case ecRestoreCursorPos: RestoreCursor(); return;
    case ecNEL:
      b.DoLineFeed();
      if (!b.UseNewLineMode()) b.DoCarriageReturn();
      return;
    case ecReset: b.Reset(); return;
    case ecAnswerback: reply(rkAnswerback, Answerback); return;
    case ecDeviceAttributesReport: deviceAttributes(p.GetInt("Type", 0, 0)); return;
    case ecDeviceStatusReport: deviceStatus(p.GetInt("Type", 0, 5)); return;
    case ecDECALN: FillScreenWithE(); return;
    case ecCursorOff: if (OnCursorType) OnCursorType(ctNone); return;
    case ecCursorUnderline: if (OnCursorType) OnCursorType(ctUnderline); return;
    case ecCursorBlock: if (OnCursorType) OnCursorType(ctBlock); return;
    default: break;
  }
  if (group(ecAddBold, caBold) || group(ecAddUnderLine, caUnderline) ||
      group(ecAddStrikethrough, caStrikethrough) || group(ecAddBlink, caBlink) ||
      group(ecAddReverse, caReverse) || group(ecAddInvisible, caInvisible))
    return;
}

// ---------------------------------------------------------------------------
// TLinkTTYScreen

void TLinkTTYScreen::Process(const uint8_t* bytes, size_t count, TLinkCharSource source) {
  TLinkTerminalBuffer& b = Buffer();
  forEachByte(bytes, count, source, [&](uint8_t c) {
    if (c >= 32) {
      gbk_.Write(b, c);
      return;
    }
    TLinkEmuCommand cmd;
    switch (c) {
      case 7: cmd = ecBell; break;
      case 8: cmd = ecBackspace; break;
      case 9: cmd = ecTabHorz; break;
      case 10: cmd = ecLF; break;
      case 13: cmd = ecCR; break;
      default: return;  // other control bytes are ignored
    }
    gbk_.Flush(b);
    TLinkEmuCommandListItem item;
    item.Command = cmd;
    ExecuteCommand(item);
  });
}
